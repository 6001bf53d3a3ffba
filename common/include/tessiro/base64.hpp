#pragma once
// Standard Base64 (the "+/" alphabet, "=" padding), as the page's atob and
// btoa read and write it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::base64 {

std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// The bytes of a padded Base64 text; nothing when it is not one (wrong
// length, a character outside the alphabet, padding anywhere but the end).
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace tsr::base64
