#pragma once
// Helpers of the engraving tests that send performed notes through the
// dispatcher: the notes' JSON form and the parsed reply, a seeded generator
// of test material and the pairing of warnings with the notes they name.

#include <cstddef>
#include <cstdint>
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

// The "parts" list of a multi-part request: one part a voice, named "Voice 1", "Voice 2", ...
inline Value parts_value(std::size_t voices) {
  Value list = Value::array();
  for (std::size_t v = 0; v < voices; ++v) {
    Value p = Value::object();
    p.push_member("voice", Value(static_cast<std::uint64_t>(v)));
    p.push_member("name", Value("Voice " + std::to_string(v + 1)));
    list.push_back(std::move(p));
  }
  return list;
}

// A score request as the front end makes one: rules "1.1", C major, a grid
// of quarter beats at the coarsest with triplets, the first voice the melody.
inline Value score_request(const std::string& meter, double pickup, const Voices& voices) {
  Value quantize = Value::object();
  quantize.push_member("coarsest", Value(0.25));
  quantize.push_member("triplets", Value(true));
  Value key = Value::object();
  key.push_member("tonicPc", Value(0));
  key.push_member("mode", Value("major"));
  key.push_member("tonicName", Value("C"));
  Value r = Value::object();
  r.push_member("rules", Value("1.1"));
  r.push_member("meter", Value(meter));
  r.push_member("key", std::move(key));
  r.push_member("quantize", std::move(quantize));
  r.push_member("melody", Value(0));
  if (pickup > 0) r.push_member("pickup", Value(pickup));
  r.push_member("voices", voices_value(voices));
  return r;
}

// The "chords" list of a MusicXML request: {beat, text} per chord symbol.
inline Value chords_value(const std::vector<std::pair<double, std::string>>& chords) {
  Value list = Value::array();
  for (const auto& [beat, text] : chords) {
    Value c = Value::object();
    c.push_member("beat", Value(beat));
    c.push_member("text", Value(text));
    list.push_back(std::move(c));
  }
  return list;
}

inline Value reply_of(const std::string& request) {
  auto reply = tsr::json::parse(notation_core::dispatch(request));
  if (!reply.ok()) throw std::runtime_error(reply.error());
  return reply.value();
}

// The reply of a request that must be answered: an error answer throws, with its text.
inline Value answered_reply_of(const std::string& request) {
  Value reply = reply_of(request);
  if (reply.find("error") != nullptr) throw std::runtime_error(tsr::json::to_string(reply));
  return reply;
}

// A small seeded generator, the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  template <class T>
  T pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(next() % from.size())];
  }

 private:
  std::uint64_t state_;
};

// Pairs found by augmenting paths: each item on the left may pair with the
// items on the right listed for it, and an item once paired stays paired
// while the pairs are rearranged.
class Pairing {
 public:
  Pairing(std::vector<std::vector<std::size_t>> choices, std::size_t right)
      : choices_(std::move(choices)), partner_(right, kNone) {}

  // Whether left item l finds a partner.
  bool pair(std::size_t l) {
    std::vector<bool> seen(partner_.size(), false);
    return path(l, seen);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool path(std::size_t l, std::vector<bool>& seen) {
    for (const std::size_t r : choices_[l]) {
      if (seen[r]) continue;
      seen[r] = true;
      if (partner_[r] == kNone || path(partner_[r], seen)) {
        partner_[r] = l;
        return true;
      }
    }
    return false;
  }

  std::vector<std::vector<std::size_t>> choices_;
  std::vector<std::size_t> partner_;  // of each right item, its left one
};

}  // namespace engrave_test
