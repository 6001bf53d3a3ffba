#pragma once
// A large JSON document sent to a page in parts. Handed over as one text, a
// document of a few hundred megabytes is copied whole at every step of its
// way (the answer, the message between the processes, the page's text) and
// parsed while all of them are held; in parts, each step holds about one
// part and the page builds the document from parts it parses one by one.
//
// Each part is a JSON list of entries, in document order:
//   ["v",VALUE]       a value: the document, or the next item of the open list
//   ["m",KEY,VALUE]   a member of the open object
//   ["r",[VALUE,…]]   the next items of the open list, a run of them
//   ["o"] ["o",KEY]   an object opened (as a value, or as the member KEY)
//   ["a"] ["a",KEY]   a list opened, likewise
//   ["e"]             the object or list opened last closed
// A list or object whose text is longer than a part is opened and its items
// sent one by one (a list's in runs); every other value goes whole, as its
// text stands in the document, so that the page parses what it would have
// parsed of the document itself.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tessiro/result.hpp"

namespace tsr::json {

// The length a part is held to (a value whose own text is longer, a long
// string, goes alone in a part of its own).
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Sends `compact_text`, a JSON document without white space outside its
// strings (as `compact` writes it), to `send` a part at a time, in order, each
// about `limit` bytes; stops at the first failure of `send` and answers it.
// Answers the number of parts sent. A text whose lists, objects and strings
// do not close as they open, or a list or object opened that is not one,
// fails with "the document is damaged"; a value sent whole is sent as its
// text stands.
Result<std::size_t> send_in_pieces(std::string_view compact_text, std::size_t limit,
                                   const std::function<Status(std::string)>& send);

}  // namespace tsr::json
