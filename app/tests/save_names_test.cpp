#include "shell/save_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using app_lib::shell::any_case_pattern;
using app_lib::shell::with_type_extension;

// A name typed into the save dialog gets the chosen type's first extension
// unless it ends in one of that type's extensions already.
TEST(SaveDialogNames, ANameWithoutTheTypesExtensionGetsIt) {
  const std::vector<std::string> project{"tsr"};
  const std::vector<std::string> projects{"tsr", "qvz"};
  struct Case {
    const char* typed;
    const std::vector<std::string>& extensions;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/u/Documents/Tessiro/afternoon", project, "/home/u/Documents/Tessiro/afternoon.tsr"},
      {"/home/u/afternoon.tsr", project, "/home/u/afternoon.tsr"},
      {"/home/u/AFTERNOON.TSR", project, "/home/u/AFTERNOON.TSR"},
      {"/home/u/old.qvz", projects, "/home/u/old.qvz"},
      {"/home/u/my.song", project, "/home/u/my.song.tsr"},
      {"/home/u/afternoon.", project, "/home/u/afternoon.tsr"},
      {"/home/u/.tsr", project, "/home/u/.tsr.tsr"},  // a leading dot starts no extension
      {"/home/u/v1.tsr/song", project, "/home/u/v1.tsr/song.tsr"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_type_extension(c.typed, c.extensions), c.saved) << c.typed;
  EXPECT_EQ(with_type_extension("/home/u/notes", {}), "/home/u/notes");
  EXPECT_EQ(with_type_extension("/home/u/notes", {""}), "/home/u/notes");
}

// The dialogs list a type's files by a pattern that takes its extension in any
// case; the pattern's own signs in an extension stand for themselves.
TEST(SaveDialogNames, TheTypesPatternTakesItsExtensionInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"tsr", "*.[tT][sS][rR]"},
      {"TSR", "*.[tT][sS][rR]"},
      {"musicxml", "*.[mM][uU][sS][iI][cC][xX][mM][lL]"},
      {"mp3", "*.[mM][pP]3"},
      {"a*b?[c\\", "*.[aA][*][bB][?][[][cC][\\]"},
      {"", "*."},
  };
  for (const auto& [extension, pattern] : cases) EXPECT_EQ(any_case_pattern(extension), pattern) << extension;
}
