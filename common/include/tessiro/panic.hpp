#pragma once
// The one exception type: a broken internal invariant. It is not an error
// result; it passes out of the engine operations and every boundary (C
// interface, notation dispatcher, desktop commands, command-line tool) catches
// it and answers with its own fixed text.

#include <stdexcept>
#include <string>

namespace tsr {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void panic(const std::string& text) { throw Panic(text); }

}  // namespace tsr
