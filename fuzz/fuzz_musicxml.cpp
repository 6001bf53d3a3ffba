// The MusicXML reader on arbitrary files, plain text or compressed archives
// (the reader tells them apart by the leading bytes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "musicxml_read/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)notation_core::musicxml_read::read(std::span<const std::uint8_t>(data, size));
  return 0;
}
