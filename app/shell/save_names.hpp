#pragma once
// The name a save dialog's answer gets: a name typed without an extension of
// the file type chosen in the dialog gets that type's first extension, so
// that a project saved as "afternoon" is "afternoon.tsr" and shows in the
// dialogs filtered to projects; and the pattern by which those dialogs list a
// type's files, whatever the case of the extension ("drei.TSR" too).

#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell {

// `path` with "." and the first of `extensions` (without their dots) after
// it when its file name ends in none of them (in any case); unchanged when
// there is no extension to give. A name ending in a dot takes the extension
// after that dot.
std::string with_type_extension(std::string_view path, const std::vector<std::string>& extensions);

// The dialogs' file pattern of `extension` (without its dot) in any case:
// "tsr" gives "*.[tT][sS][rR]". The pattern's own signs (*, ?, [ and the
// backslash) stand for themselves in it.
std::string any_case_pattern(std::string_view extension);

}  // namespace app_lib::shell
