#pragma once
// Helpers of the engraving tests that send performed notes through the
// dispatcher: the notes' JSON form and the parsed reply.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "notation_core/dispatch.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace engrave_test {

using tsr::json::Value;

struct Performed {
  double pitch = 60;
  double onset = 0;
  double duration = 1;
};
using Voices = std::vector<std::vector<Performed>>;

// The "voices" list of a request: [pitch, onset, duration] per note.
inline Value voices_value(const Voices& voices) {
  Value list = Value::array();
  for (const auto& v : voices) {
    Value notes = Value::array();
    for (const Performed& n : v) {
      Value t = Value::array();
      t.push_back(Value(n.pitch));
      t.push_back(Value(n.onset));
      t.push_back(Value(n.duration));
      notes.push_back(std::move(t));
    }
    list.push_back(std::move(notes));
  }
  return list;
}

inline Value reply_of(const std::string& request) {
  auto reply = tsr::json::parse(notation_core::dispatch(request));
  if (!reply.ok()) throw std::runtime_error(reply.error());
  return reply.value();
}

}  // namespace engrave_test
