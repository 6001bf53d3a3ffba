#pragma once
// The score reader: one pass over the events of a part-wise MusicXML
// document, keeping what the product can use and counting what it drops.

#include <optional>
#include <string>
#include <string_view>

#include "musicxml_read/reply.hpp"
#include "tessiro/result.hpp"

namespace notation_core::musicxml_read {

// Reads a MusicXML document (UTF-8 text). A document written measure by
// measure, one that is not well-formed XML, and one without a part-wise root
// are answered with a message for the user.
tsr::Result<Reply> parse(std::string_view document);

// The value of a start tag's attribute, matched on its local name (any
// namespace prefix ignored); the first match wins. The attributes are the XML
// reader's null-terminated list of name and value pairs, values unescaped.
std::optional<std::string> attr(const char* const* attributes, std::string_view name);

// Keeps a note's spelling hint only where the key's default spelling would
// differ: "flat" where the key would not already write a flat, "sharp" where
// it would not already write a sharp. Without a key, C major is used.
void settle_spellings(Reply& reply);

}  // namespace notation_core::musicxml_read
