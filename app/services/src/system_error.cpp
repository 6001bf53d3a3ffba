#include "system_error.hpp"

#include <array>
#include <cstring>

namespace app_lib {

std::string system_error_text(int error_number) {
  std::array<char, 256> buffer{};
  // The GNU form gives a pointer to the text, which may or may not be the buffer.
  return ::strerror_r(error_number, buffer.data(), buffer.size());
}

}  // namespace app_lib
