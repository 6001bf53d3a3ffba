#pragma once
// JSON text to a generic value.

#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace tsr::json {

// Deepest nesting of arrays and objects a document may have.
inline constexpr std::size_t kMaxDepth = 256;

// The most memory the values of a request may take once parsed (the engine's
// readers take it; the notation library's, which holds a request twice, half
// of it). A value takes some forty bytes whatever its text, so a text of a
// few hundred megabytes of small numbers would take gigabytes; the largest
// request the page makes (a melody at the engine's bound, a score at the
// notation library's) takes some hundred megabytes, and a melody of a million
// notes, which the engine refuses with its own text, some three hundred.
inline constexpr std::size_t kMaxRequestValueBytes = std::size_t{512} << 20;

// Parses one JSON document. Objects keep their members in document order,
// repeated keys included, so that record readers can refuse duplicates.
// With `max_value_bytes`, a document whose values would take more memory
// than that is refused, naming the member being read when it ran over.
Result<Value> parse(std::string_view text);
Result<Value> parse(std::string_view text, std::size_t max_value_bytes);

// Parses one JSON document into map form: objects ordered by key bytes, a
// repeated key keeping its last value.
Result<Value> parse_normalized(std::string_view text);
Result<Value> parse_normalized(std::string_view text, std::size_t max_value_bytes);

// The memory a web page's JavaScript engine takes for a document's values
// once it has parsed the document's text: a slot for every value, some
// hundred bytes for every list and object, a text's bytes and its header, and
// a key the first time it is seen (an engine keeps one copy of a key for all
// the objects that use it). A list of empty objects takes some 35 times its
// text this way, a list of numbers some four times, white space nothing.
// Every member of an object takes its slot too, however often its key was
// seen. Beside the values, the document's compacted text is held and copied
// whole on its way into the page: the reader's result, the answer carrying it
// out of the program, the page's copy of that answer and the text it parses
// are held together, each counted at the text's length.
inline constexpr std::size_t kPageSlotRoom = 8;
inline constexpr std::size_t kPageContainerRoom = 96;
inline constexpr std::size_t kPageTextRoom = 32;
inline constexpr std::size_t kHeldTextCopies = 4;

// The beginning of the message of a document whose values would take more of
// a page's memory than `compact` allows.
inline constexpr std::string_view kTooMuchRoom = "too large to read";

// Where `compact` reads a document from: each call fills the buffer with the
// next bytes and answers how many it wrote, 0 at the end, or an error.
using ChunkSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// A member of the top-level object that a document's reader keeps: its value
// whole, or (`whole` false) of an object only the members named in `only`.
struct KeptMember {
  std::string_view name;
  bool whole = true;
  std::span<const std::string_view> only = {};
};

// What a reader takes of a document: the members of its top-level object in
// `root` (every other one is dropped as it is read, never written out), and
// the keys its records use anywhere below (`known`). A member under any other
// key is one the reader does not use but keeps: it counts, with all it holds,
// into the bound of such members (CompactBounds::max_unknown).
struct DocumentShape {
  std::span<const KeptMember> root;
  std::span<const std::string_view> known;
};

// What `compact` lets a document hold: the room its values and its compacted
// text may take (as the kPage*Room figures and kHeldTextCopies count it), the
// longest text (a string or a key, in bytes as written), how many bytes its
// long texts (those of more than `long_text` characters) may take together,
// and, with a `shape`, how many bytes of compacted text the members it does
// not use may take together.
struct CompactBounds {
  std::size_t max_room;
  std::size_t max_text;
  std::size_t long_text = std::numeric_limits<std::size_t>::max();
  std::size_t max_long_texts = std::numeric_limits<std::size_t>::max();
  const DocumentShape* shape = nullptr;
  std::size_t max_unknown = std::numeric_limits<std::size_t>::max();
};

// Reads one JSON document and writes it again without white space, its
// strings and numbers standing as they read (a number's text unchanged), so
// that a page that parses the result has what it would have had from the
// document itself, less the top-level members its `shape` drops. A document past `bounds` is refused as soon as its reading
// passes them, its message beginning with kTooMuchRoom and naming the member
// being read; so is one nested deeper than kMaxDepth. The document is read a
// chunk at a time and only its result is held whole; an error of the source
// is answered as it came.
Result<std::string> compact(const ChunkSource& source, const CompactBounds& bounds);
Result<std::string> compact(std::string_view text, const CompactBounds& bounds);

}  // namespace tsr::json
