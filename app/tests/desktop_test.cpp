// The keyboard window's placement, MIDI drag-out files and techniques, the
// media controls' states, document state and folder access.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "desktop/desktop.hpp"
#include "desktop/drag_export.hpp"
#include "fake_platform.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::DesktopApp;
using app_test::FakeApp;
using app_test::invoke;

struct TempDir {
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and it makes
    // the folder with access for its owner only. The pointer it returns lies inside this string,
    // so path copies the name before the string goes away.
    std::string pattern = (fs::temp_directory_path() / "tsr-desktop-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner full rights again, in case a test changed them, so the folder can be
    // emptied. The error_code overloads matter because an exception leaving a destructor would end
    // the program.
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A file that is missing or can't be opened reads as an empty string; the wait for the opener's
// record in the folder access tests relies on this.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// text can be read back on the next line.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string answer(FakeApp& app, const std::string& name, const std::string& args) {
  const auto reply = invoke(app, name, args);
  return reply.ok() ? reply.value() : "error: " + reply.error();
}

// ---- keyboard window ----

TEST(KeyboardWindowPlace, OnlyACompleteLargeEnoughPlacementIsUsed) {
  struct Case {
    const char* text;
    bool used;
  };
  // The smallest usable size is 420 by 132, so 419 or 131.5 fails on one side alone. Coordinates
  // may be negative, and 32767 is the last value accepted in either direction. All four numbers
  // must be there as numbers: "20" in quotes is refused, while an unknown key such as "screen" is
  // ignored.
  const Case cases[] = {
      {R"({"x":10,"y":20,"width":419,"height":500})", false},
      {R"({"x":10,"y":20,"width":420,"height":132})", true},
      {R"({"x":10,"y":20,"width":900,"height":131.5})", false},
      {R"({"x":10,"y":20,"width":900})", false},
      {R"({"x":10,"y":"20","width":900,"height":200})", false},
      {R"({"x":-5,"y":20,"width":900,"height":200,"screen":2})", true},
      // Sizes and positions a window cannot take (whole numbers of its reach).
      {R"({"x":0,"y":0,"width":32767,"height":32767})", true},
      {R"({"x":-32767,"y":32767,"width":900,"height":200})", true},
      {R"({"x":0,"y":0,"width":1e9,"height":200})", false},
      {R"({"x":0,"y":0,"width":900,"height":3e9})", false},
      {R"({"x":0,"y":0,"width":1e308,"height":1e308})", false},
      {R"({"x":1e308,"y":0,"width":900,"height":200})", false},
      {R"({"x":0,"y":-3e9,"width":900,"height":200})", false},
      {R"({"x":0,"y":0,"width":900,"height":1e400})", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app_lib::keyboard_window::usable_place(c.text).has_value(), c.used) << c.text;
  // Whole numbers are written without a decimal point and the keys keep this order; the saved file
  // is compared with such a text character by character in the next test.
  EXPECT_EQ(app_lib::keyboard_window::place_json({10.5, -20, 980, 148}),
            R"({"x":10.5,"y":-20,"width":980,"height":148})");
}

TEST(KeyboardWindow, OpensOnceAtItsSavedPlaceAndSavesItWhenClosed) {
  DesktopApp d;
  TempDir config;
  // Nothing in this test creates the "tessiro" folder, so saving the placement has to do it.
  d.platform->config = (config.path / "tessiro").string();
  const fs::path file = config.path / "tessiro" / "score-keyboard-window.json";

  // Closing a window that isn't open succeeds without reaching the platform, which the empty call
  // log confirms.
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":false})"), "null");
  EXPECT_TRUE(d.platform->calls.empty());

  // No file: the default size and the system's position.
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":true})"), "null");
  // The second request must not create another window. Over both calls the log holds one "open"
  // and one "show", with the capability granted before the window opens.
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":true})"), "null");
  ASSERT_EQ(d.platform->opened.size(), 1u);
  const auto& window = d.platform->opened[0];
  EXPECT_EQ(window.label, "keyboard");
  EXPECT_EQ(window.title, "Keyboard");
  EXPECT_EQ(window.page, "index.html?surface=keyboard");
  EXPECT_EQ(window.parent, "main");
  EXPECT_EQ(window.width, 980);
  EXPECT_EQ(window.height, 148);
  EXPECT_EQ(window.min_width, 420);
  EXPECT_EQ(window.min_height, 132);
  EXPECT_FALSE(window.position.has_value());
  EXPECT_EQ(d.platform->calls,
            (std::vector<std::string>{"capability score-keyboard-window keyboard core:event:default", "open keyboard",
                                      "show keyboard"}));

  // Closing saves the placement in logical units and tells the main window.
  d.platform->window_geometry = app_lib::desktop::WindowGeometry{2, 200, 100, 1000, 400};
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":false})"), "null");
  // The geometry's first number is the scale. With 2, the physical values 200, 100, 1000 and 400
  // are saved as 100, 50, 500 and 200, so the window keeps its apparent size on a screen with
  // another scale.
  EXPECT_EQ(read_file(file), R"({"x":100,"y":50,"width":500,"height":200})");
  const auto events = d.app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "main");
  EXPECT_EQ(events[0].event, "tsr:score-keyboard-closed");

  // Reopened at the saved place; a too small placement is not used.
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":true})"), "null");
  ASSERT_EQ(d.platform->opened.size(), 2u);
  EXPECT_EQ(d.platform->opened[1].width, 500);
  ASSERT_TRUE(d.platform->opened[1].position.has_value());
  EXPECT_EQ(*d.platform->opened[1].position, (std::pair<double, double>{100, 50}));
  // Taking the window out of the fake directly, without the close command, lets the next request
  // create a window again while the test decides what the file holds.
  d.platform->windows.erase("keyboard");
  write_file(file, R"({"x":10,"y":20,"width":419,"height":500})");
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":true})"), "null");
  // The width of 419 is one below the minimum, so the placement is dropped as a whole: the size
  // goes back to the default, and the readable x and y aren't used either.
  EXPECT_EQ(d.platform->opened[2].width, 980);
  EXPECT_FALSE(d.platform->opened[2].position.has_value());

  // This removes "main" as well. The keyboard window is opened with "main" as its parent, so
  // without it the request fails.
  d.platform->windows.clear();
  EXPECT_EQ(answer(d.app, "score_keyboard_window", R"({"open":true})"), "error: the main window isn't open");
}

// ---- MIDI drag-out ----

TEST(DragExport, FileNamesAreBaseNamesOfSafeCharacters) {
  // Surrounding spaces go first, then the ending, then each run of other characters becomes one
  // hyphen and hyphens at the ends are cut. "Über/Lied!!" thus gives "ber-Lied", and no separator
  // is left that could lead out of the folder. Endings are case-sensitive, so "x.MID" keeps its
  // MID as part of the name. A name with nothing left, like "---", gets the default.
  const std::pair<const char*, const char*> cases[] = {
      {" My Song.mid ", "My-Song.mid"}, {"take.mid.midi", "take-mid.mid"}, {"a.midi.mid", "a.mid"},
      {"x.MID", "x-MID.mid"},           {"Über/Lied!!", "ber-Lied.mid"},    {"---", "Tessiro-Arrangement.mid"},
      {"", "Tessiro-Arrangement.mid"},  {"../../etc/passwd", "etc-passwd.mid"}, {"a.mid.mid", "a.mid"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(app_lib::drag_export_file_name(given), expected) << given;
}

TEST(DragExport, TheSweepRemovesOnlyMidiFilesOlderThanADay) {
  TempDir dir;
  // The sweep is given the time instead of reading the clock, so the ages below are exact to the
  // second.
  const std::time_t now = 1'800'000'000;
  struct Case {
    const char* name;
    std::time_t age;
    bool kept;
  };
  // The limit is one day of 86400 seconds: a file of exactly that age stays and one second more
  // removes it. The ending must be lower case, so "upper.MID" stays despite its age, and a file
  // dated in the future counts as new.
  const Case cases[] = {
      {"day.mid", 86400, true}, {"older.mid", 86401, false}, {"older.midi", 90000, false},
      {"upper.MID", 90000, true}, {"notes.txt", 90000, true}, {"future.mid", -60, true},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.path / c.name;
    write_file(p, "x");
    // The first entry is the access time and the second the modification time; both are set so
    // that the file's age is the same by either.
    const struct timespec times[2] = {{now - c.age, 0}, {now - c.age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  app_lib::sweep_drag_exports(dir.path, now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path / c.name), c.kept) << c.name;
}

TEST(DragExport, TheFolderMustBeAPrivateFolderOfThisUser) {
  TempDir dir;
  ASSERT_TRUE(app_lib::ensure_private_folder(dir.path / "fresh").ok());
  EXPECT_EQ(fs::status(dir.path / "fresh").permissions() & fs::perms::all, fs::perms::owner_all);
  // The second call finds the folder made by the first and must accept it, since every export uses
  // the same folder again.
  EXPECT_TRUE(app_lib::ensure_private_folder(dir.path / "fresh").ok());

  fs::create_directory(dir.path / "elsewhere");
  // A check that followed the link would find a real folder of this user. The refusal must come
  // from the link itself, as whoever made it decides where the files go.
  fs::create_directory_symlink(dir.path / "elsewhere", dir.path / "planted");
  auto planted = app_lib::ensure_private_folder(dir.path / "planted");
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(planted.error(), (dir.path / "planted").string() + " is not a folder of its own");

  fs::create_directory(dir.path / "open");
  // Set as a separate step because the umask may take bits away from the mode a folder is created
  // with.
  fs::permissions(dir.path / "open", fs::perms::all);
  auto open = app_lib::ensure_private_folder(dir.path / "open");
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error(), (dir.path / "open").string() + " is open to other users");

  // Only root may give a folder to another user, so this part is left out for everyone else. The
  // folder has mode 0700, which leaves the owner as the only reason to refuse it.
  if (::geteuid() == 0) {
    ::mkdir((dir.path / "foreign").c_str(), 0700);
    ASSERT_EQ(::chown((dir.path / "foreign").c_str(), 4242, 4242), 0);
    auto foreign = app_lib::ensure_private_folder(dir.path / "foreign");
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error(), (dir.path / "foreign").string() + " belongs to another user");
  }
}

// Points XDG_RUNTIME_DIR at a fresh folder for the length of one test. The variable belongs to the
// whole process, so the old state must come back afterwards. The destructor body runs before dir
// is destroyed, so the variable never names a folder that is already removed.
struct RuntimeDir {
  RuntimeDir() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional means
    // the variable wasn't set, which differs from being set to an empty value and is restored with
    // unsetenv.
    if (old != nullptr) saved = old;
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  }
  ~RuntimeDir() {
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  TempDir dir;
  std::optional<std::string> saved;
};

TEST(DragExport, WritesThroughNoLinkAndAnswersTheCanonicalPath) {
  RuntimeDir runtime;
  const fs::path folder = runtime.dir.path / "tessiro-drag-export";
  // Made by the same function the export uses, so the command accepts the folder and the planted
  // link is the only obstacle.
  ASSERT_TRUE(app_lib::ensure_private_folder(folder).ok());
  const fs::path victim = runtime.dir.path / "victim";
  write_file(victim, "keep");
  // The link sits at the exact name the export will use, "Song" plus ".mid". Writing through it
  // would overwrite victim, so the export has to replace the link with a file of its own.
  fs::create_symlink(victim, folder / "Song.mid");

  DesktopApp d;
  // The four numbers are the ASCII codes of "MThd", so the file's content can be compared as text.
  const auto reply = invoke(d.app, "start_midi_drag_export", R"({"fileName":"Song","midiData":[77,84,104,100]})");
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Resolved after the export, when Song.mid is a real file, because the temporary folder may
  // itself be reached through links. The command answers this path as a JSON string, hence the
  // quotes in the comparison.
  const std::string path = fs::canonical(folder / "Song.mid").string();
  EXPECT_EQ(reply.value(), "\"" + path + "\"");
  EXPECT_FALSE(fs::is_symlink(folder / "Song.mid"));
  EXPECT_EQ(read_file(folder / "Song.mid"), "MThd");
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(d.platform->calls, (std::vector<std::string>{"drag-pointer  " + path}));

  // An open folder in its place is refused before anything is written.
  fs::permissions(folder, fs::perms::all);
  // The reason given by ensure_private_folder is passed on behind the command's own prefix.
  const auto refused = invoke(d.app, "start_midi_drag_export", R"({"fileName":"Other","midiData":[1]})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to create drag export temp dir: " + folder.string() + " is open to other users");
  EXPECT_FALSE(fs::exists(folder / "Other.mid"));
}

TEST(DragExport, TechniquesRunInOrderUntilOneStarts) {
  RuntimeDir runtime;
  DesktopApp d;
  // A text in pointer_drag makes that technique fail in the fake with this message. The window
  // technique has none yet, so it succeeds as the second platform call.
  d.platform->pointer_drag = "No Tessiro window under the pointer for the MIDI drag.";
  const auto fallback = invoke(d.app, "start_midi_drag_export", R"({"fileName":"a","midiData":[1]})", "main");
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  ASSERT_EQ(d.platform->calls.size(), 2u);
  // rfind with position 0 tests only the start of the string; the rest of the entry, the file's
  // path, differs from run to run.
  EXPECT_EQ(d.platform->calls[1].rfind("drag-window main ", 0), 0u);

  d.platform->window_drag = "the window system refused to begin the drag";
  const auto failed = invoke(d.app, "start_midi_drag_export", R"({"fileName":"a","midiData":[1]})", "main");
  ASSERT_FALSE(failed.ok());
  // With every technique failing, the reasons are joined in the order they were tried. The pointer
  // message ends in its own full stop, which is why two stand before "File-promise".
  EXPECT_EQ(failed.error(),
            "Native dragFile / file-promise paths failed: Legacy dragFile path failed: No Tessiro window under the "
            "pointer for the MIDI drag.. File-promise drag also failed: file promises are not available on this "
            "system. Fallback file-URL drag also failed: Failed to start fallback native MIDI drag: the window "
            "system refused to begin the drag");
  // The file stays for a later drag.
  EXPECT_TRUE(fs::exists(runtime.dir.path / "tessiro-drag-export" / "a.mid"));
}

TEST(DragExport, AnEmptyExportWritesNothing) {
  RuntimeDir runtime;
  DesktopApp d;
  EXPECT_EQ(answer(d.app, "start_midi_drag_export", R"({"fileName":"a","midiData":[]})"),
            "error: Cannot drag an empty MIDI export.");
  // The empty data is refused before the folder is made, so a rejected export leaves nothing on
  // disk.
  EXPECT_FALSE(fs::exists(runtime.dir.path / "tessiro-drag-export"));
}

// ---- media controls ----

TEST(MediaControls, PlaybackStatesAndTimesAsTheSystemIsTold) {
  using app_lib::media::Playback;
  struct Case {
    const char* state;
    double position;
    Playback status;
    double told;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // State names are case-sensitive, and an unknown one such as "Playing" counts as stopped.
  // Stopped reports position 0 whatever was passed. For the other two states a negative or NaN
  // position becomes 0 and a huge one is capped at 1e9, so the system is given a finite time.
  const Case cases[] = {
      {"playing", 12.5, Playback::Playing, 12.5}, {"paused", 3, Playback::Paused, 3},
      {"playing", -4, Playback::Playing, 0},      {"paused", nan, Playback::Paused, 0},
      {"Playing", 12.5, Playback::Stopped, 0},    {"stopped", 9, Playback::Stopped, 0},
      {"", 9, Playback::Stopped, 0},              {"playing", 1e300, Playback::Playing, 1e9},
  };
  for (const auto& c : cases) {
    const auto p = app_lib::media::playback_of(c.state, c.position);
    EXPECT_EQ(p.status, c.status) << c.state << " " << c.position;
    EXPECT_EQ(p.position, c.told) << c.state << " " << c.position;
  }
  EXPECT_EQ(app_lib::media::seconds_or_zero(-1), 0);
  // An empty action means that the method has none for the page: Next and Seek are recognised
  // names here but lead to nothing.
  const std::pair<const char*, const char*> actions[] = {{"Play", "play"},        {"Pause", "pause"},
                                                         {"PlayPause", "toggle"}, {"Previous", "previous"},
                                                         {"Stop", "stop"},        {"Next", ""},
                                                         {"Seek", ""},            {"SetPosition", ""},
                                                         {"OpenUri", ""},         {"Raise", ""}};
  for (const auto& [method, action] : actions) EXPECT_EQ(app_lib::media::action_of(method), action) << method;
}

TEST(MediaControls, WithoutControlsTheCommandsSucceedQuietly) {
  FakeApp app;
  // Even a negative duration is no error; a page without media controls behind it must not have to
  // handle failures.
  EXPECT_EQ(answer(app, "media_set_now_playing", R"({"title":"t","artist":"a","durationSecs":-3})"), "null");
  EXPECT_EQ(answer(app, "media_set_playback", R"({"state":"playing","positionSecs":1})"), "null");
  EXPECT_EQ(answer(app, "media_clear", "{}"), "null");
}

// ---- document state and folder access ----

TEST(DocumentState, SetsTitleMarkAndRepresentedFile) {
  DesktopApp d;
  EXPECT_EQ(answer(d.app, "set_document_state", R"({"title":"Song — Tessiro","edited":true,"path":"/p/Song.tsr"})"),
            "null");
  EXPECT_EQ(d.platform->title, "Song — Tessiro");
  EXPECT_TRUE(d.platform->edited);
  EXPECT_EQ(d.platform->represented, "/p/Song.tsr");
  // A null path clears the represented file, so an untitled document doesn't keep showing the last
  // one. The final call shows that the key may also be left out.
  EXPECT_EQ(answer(d.app, "set_document_state", R"({"title":"Untitled","edited":false,"path":null})"), "null");
  EXPECT_EQ(d.platform->title, "Untitled");
  EXPECT_FALSE(d.platform->edited);
  EXPECT_EQ(d.platform->represented, "");
  EXPECT_EQ(answer(d.app, "set_document_state", R"({"title":"x","edited":false})"), "null");
}

TEST(FolderAccess, GrantsOnlyCanonicalFoldersTheUserChose) {
  DesktopApp d;
  TempDir dir;
  fs::create_directory(dir.path / "songs");
  write_file(dir.path / "file.pdf", "%PDF");
  const std::string songs = (dir.path / "songs").string();
  // Handed over in canonical form, because the command compares the resolved folder with those the
  // user chose.
  d.platform->hand_over(fs::canonical(songs).string(), true);  // a folder dialog's answer
  struct Case {
    std::string path;
    std::string answer;
  };
  // The path is resolved before it is judged, so "/tmp/../" is refused as "/", and
  // "songs/../songs/" matches the chosen folder. A choice doesn't reach upwards: the parent of
  // songs is refused as not chosen.
  const Case cases[] = {
      {"songs", "error: not a full path: songs"},
      {(dir.path / "file.pdf").string(), "error: not a folder: " + (dir.path / "file.pdf").string()},
      {(dir.path / "missing").string(), "error: not a folder: " + (dir.path / "missing").string()},
      {"/", "error: not a folder Tessiro may use: /"},
      {"/tmp/../", "error: not a folder Tessiro may use: /"},
      {dir.path.string(), "error: not a folder chosen by the user: " + dir.path.string()},
      {songs + "/../songs/", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer(d.app, "allow_user_folder", R"({"recursive":false,"path":")" + c.path + R"("})"), c.answer)
        << c.path;
  // Of the seven requests only the last is granted, under its canonical path and with the
  // recursive flag as it was sent.
  ASSERT_EQ(d.platform->granted.size(), 1u);
  EXPECT_EQ(d.platform->granted[0], (std::pair<std::string, bool>{fs::canonical(songs).string(), false}));
}

TEST(FolderAccess, OpensOnlyAllowedFilesThroughTheOpener) {
  DesktopApp d;
  TempDir dir;
  const fs::path inside = dir.path / "in";
  fs::create_directory(inside);
  write_file(inside / "score.pdf", "%PDF");
  write_file(inside / "run.sh", "#!/bin/sh");
  const fs::path record = dir.path / "opened.txt";
  const fs::path opener = dir.path / "opener";
  // Stands in for the system's opener: the script appends each argument as a line to the record,
  // which shows both whether it ran and what it was given.
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  d.platform->opener = opener.string();
  // The slash at the end of the prefix matters: without it a sibling folder whose name merely
  // starts with "in" would match too.
  d.platform->scope = [&](const std::string& p) { return p.rfind(inside.string() + "/", 0) == 0; };
  // The length check comes first because size() - 4 would wrap round for a shorter path and make
  // substr throw.
  d.platform->opener_rule = [](const std::string& p) { return p.size() > 4 && p.substr(p.size() - 4) == ".pdf"; };

  const std::string outside = (dir.path / "other.pdf").string();
  // This file was never created, yet the answer speaks of the folder: the scope is checked first,
  // so a refusal doesn't tell whether the file exists.
  EXPECT_EQ(answer(d.app, "open_user_file", R"({"path":")" + outside + R"("})"),
            "error: not in an allowed folder: " + outside);
  EXPECT_EQ(answer(d.app, "open_user_file", R"({"path":"in/score.pdf"})"), "error: not in an allowed folder: in/score.pdf");
  // The script lies inside the allowed folder and passes the scope, so this refusal comes from the
  // second rule, the one on file types.
  EXPECT_EQ(answer(d.app, "open_user_file", R"({"path":")" + (inside / "run.sh").string() + R"("})"),
            "error: not a file Tessiro opens: " + (inside / "run.sh").string());
  EXPECT_EQ(answer(d.app, "open_user_file", R"({"path":")" + (inside / "score.pdf").string() + R"("})"), "null");
  // The command answers without waiting for the opener, which runs as its own process, so the test
  // polls the record. The limit of 20 seconds only matters if the opener never writes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_file(record).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Exactly one line is expected, so none of the refused requests above may have started the
  // opener.
  EXPECT_EQ(read_file(record), fs::canonical(inside / "score.pdf").string() + "\n");
}

TEST(WindowChrome, AcceptsTheColoursAndChangesNothing) {
  FakeApp app;
  EXPECT_EQ(answer(app, "sync_window_chrome",
                   R"({"background":[1,2,3],"text":[4,5,6],"hover":[7,8,9],"disabled":[10,11,12]})"),
            "null");
  // Each colour needs three components; "hover" has two, which is enough to refuse the whole call
  // although the other colours are complete.
  const auto refused = invoke(app, "sync_window_chrome",
                              R"({"background":[1,2,3],"text":[4,5,6],"hover":[7,8],"disabled":[10,11,12]})");
  EXPECT_FALSE(refused.ok());
}

}  // namespace
