/*
 * Looks up the chords that may stand in for a roman-numeral symbol and spells a symbol out as
 * pitch classes. Both paths read constant tables, so there is no state to set up. A spelling takes
 * its root from the key's own degree table first, then from the chromatic table, then from the
 * other mode's table, and adds it to the chord's intervals. Symbols are compared exactly, so upper
 * and lower case name different chords.
 */
#include "planning/chord_substitutions.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::chord_substitutions {

namespace {

struct Levels {
  std::string_view chord;
  std::string_view level1;                   // empty: none
  std::string_view level2;                   // empty: none
  std::array<std::string_view, 3> level3;    // empty entries are unused
};

// Lookups stop at the first matching row, so a second row for the same symbol would never be read.
constexpr std::array<Levels, 11> kSubstitutions = {{
    {"I", "vi", "i", {"III", "bIII", "bVI"}},
    {"i", "III", "I", {}},
    {"ii", "IV", {}, {}},
    {"iii", "V", {}, {}},
    {"III", "i", {}, {}},
    {"IV", "ii", "iv", {}},
    {"iv", "VI", "IV", {}},
    {"V", "iii", {}, {}},
    {"V7", {}, {}, {"bII7"}},
    {"vi", "I", {}, {}},
    {"VI", "iv", {}, {}},
}};

constexpr std::array<double, 3> kMajorTriad = {0, 4, 7};
constexpr std::array<double, 3> kMinorTriad = {0, 3, 7};
constexpr std::array<double, 3> kDiminishedTriad = {0, 3, 6};
constexpr std::array<double, 4> kDominantSeventh = {0, 4, 7, 10};

struct Degree {
  std::string_view chord;
  double degree;
};

constexpr std::array<Degree, 9> kMajorDegrees = {{
    {"I", 0}, {"i", 0}, {"ii", 2}, {"iii", 4}, {"IV", 5}, {"iv", 5}, {"V", 7}, {"vi", 9}, {"vii°", 11},
}};
constexpr std::array<Degree, 9> kMinorDegrees = {{
    {"I", 0}, {"i", 0}, {"ii°", 2}, {"III", 3}, {"IV", 5}, {"iv", 5}, {"V", 7}, {"VI", 8}, {"VII", 10},
}};

struct Chromatic {
  std::string_view chord;
  double root;
  bool seventh;
};

constexpr std::array<Chromatic, 8> kChromatic = {{
    {"III", 4, false},
    {"bIII", 3, false},
    {"bVI", 8, false},
    {"bII7", 1, true},
    {"V/V", 2, false},
    {"V/ii", 9, false},
    {"V/vi", 4, false},
    {"V/iv", 0, false},
}};

template <std::size_t N>
std::optional<double> degree_in(const std::array<Degree, N>& table, std::string_view symbol) {
  for (const Degree& d : table) {
    if (d.chord == symbol) return d.degree;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> get_substitutions(std::string_view symbol, bool minor_key, std::string_view intensity) {
  static_cast<void>(minor_key);
  std::vector<std::string_view> out;
  for (const Levels& l : kSubstitutions) {
    if (l.chord != symbol) continue;
    if (!l.level1.empty()) out.push_back(l.level1);
    // The intensity says where to stop: for "I", "conservative" gives vi, "moderate" gives vi, i,
    // and any other word gives vi, i, III, bIII, bVI.
    if (intensity == "conservative") break;
    if (!l.level2.empty()) out.push_back(l.level2);
    if (intensity == "moderate") break;
    for (std::string_view s : l.level3) {
      if (!s.empty()) out.push_back(s);
    }
    break;
  }
  return out;
}

// The spans point at constants of static storage, so they stay valid after the return. A symbol
// not named here, known or not, gets the major triad.
std::span<const double> chord_intervals(std::string_view symbol) {
  if (symbol == "i" || symbol == "ii" || symbol == "iii" || symbol == "iv" || symbol == "vi") return kMinorTriad;
  if (symbol == "ii°" || symbol == "vii°") return kDiminishedTriad;
  if (symbol == "V7") return kDominantSeventh;
  return kMajorTriad;
}

std::optional<std::pair<double, std::span<const double>>> chromatic_chord(std::string_view symbol) {
  for (const Chromatic& c : kChromatic) {
    if (c.chord == symbol) {
      const std::span<const double> intervals =
          c.seventh ? std::span<const double>(kDominantSeventh) : std::span<const double>(kMajorTriad);
      return std::pair{c.root, intervals};
    }
  }
  return std::nullopt;
}

std::optional<double> major_scale_degree(std::string_view symbol) { return degree_in(kMajorDegrees, symbol); }

std::optional<double> minor_scale_degree(std::string_view symbol) { return degree_in(kMinorDegrees, symbol); }

std::vector<double> get_substitution_pitch_classes(std::string_view symbol, bool minor_key, double tonic) {
  std::optional<double> degree = minor_key ? minor_scale_degree(symbol) : major_scale_degree(symbol);
  double root = 0;
  std::span<const double> intervals = chord_intervals(symbol);
  // The key's own table wins over the chromatic one: "III" has root 3 in a minor key, while in a
  // major key it is not in the table and takes the chromatic root 4.
  const auto chromatic = degree ? std::nullopt : chromatic_chord(symbol);
  if (chromatic) {
    root = jsmath::js_rem12(tonic + chromatic->first);
    intervals = chromatic->second;
  } else {
    // Borrowed chords are found in the other mode's table: "VI" in a major key gets 8 from the
    // minor one. A symbol in no table is rooted on the tonic.
    if (!degree) degree = minor_key ? major_scale_degree(symbol) : minor_scale_degree(symbol);
    root = jsmath::js_rem12(tonic + degree.value_or(0));
  }
  std::vector<double> out;
  out.reserve(intervals.size());
  // For "ii" with tonic 9 the root is 11, and the intervals 0, 3, 7 become 11, 2, 6.
  for (double i : intervals) out.push_back(jsmath::js_rem12(i + root));
  return out;
}

}  // namespace harmony_core::engine::chord_substitutions
