#pragma once
// The front end's key table (fixtures/front-end-keys.json): every key name it
// stores with each scale, the notation key it sends for it and the signature
// the library writes; and the alteration a signature gives a letter.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "musicxml_test_support.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace musicxml_test {

// One key of the front end's table: the stored name and scale, the notation
// key it sends, and the signature the library writes for it.
struct FrontEndKey {
  std::string name;
  std::string scale;
  tsr::json::Value key;
  std::int64_t fifths = 0;
};

inline std::vector<FrontEndKey> front_end_keys() {
  const auto table = tsr::json::parse(fixture("front-end-keys.json"));
  if (!table.ok()) throw std::runtime_error(table.error());
  std::vector<FrontEndKey> out;
  for (const tsr::json::Value& e : table.value().as_array())
    out.push_back(FrontEndKey{e.find("name")->as_string(), e.find("scale")->as_string(), *e.find("key"),
                              static_cast<std::int64_t>(e.find("fifths")->as_double())});
  return out;
}

// The alteration the signature of `fifths` gives a letter.
inline int signature_alter(char letter, std::int64_t fifths) {
  static const std::string kSharps = "FCGDAEB";
  const auto at = static_cast<std::int64_t>(kSharps.find(letter));
  if (fifths >= 0) return static_cast<int>((fifths - at + 6) / 7);
  return -static_cast<int>((-fifths - (6 - at) + 6) / 7);
}

}  // namespace musicxml_test
