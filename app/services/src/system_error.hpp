#pragma once
// The system's text for an error number, as the library's messages show it.

#include <string>

namespace app_lib {

std::string system_error_text(int error_number);

}  // namespace app_lib
