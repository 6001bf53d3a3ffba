/*
 * Answers two questions about a chord symbol, its triad quality and its root, from one table fixed
 * at compile time. Both public functions go through find_entry, which uses an index by byte length
 * to compare only a few candidates. Matching is exact and case-sensitive, since "V" and "v" are
 * different chords, and an unknown symbol gives an empty optional.
 */
#include "adapter/chord_metadata.hpp"

#include <array>
#include <cstddef>

namespace harmony_core::engine::chord_metadata {

namespace {

constexpr std::string_view kMajor = "major";
constexpr std::string_view kMinor = "minor";
constexpr std::string_view kDiminished = "diminished";

struct Entry {
  std::string_view symbol;
  std::string_view quality;
  // Semitones above the tonic, reduced to one octave: V/V is 7 + 7 = 14, stored as 2.
  double root;
};

// Every symbol of the chord vocabulary, "v" and "IVdor" included, so that a
// pinned chord of either is read with its own triad and root.
constexpr std::array<Entry, 35> kTable = {{
    {"I", kMajor, 0},          {"i", kMinor, 0},          {"I°", kDiminished, 0},    {"IMaj7", kMajor, 0},
    {"iMaj7", kMinor, 0},      {"ii", kMinor, 2},         {"ii7", kMinor, 2},        {"ii°", kDiminished, 2},
    {"iiø7", kDiminished, 2},  {"V/V", kMajor, 2},        {"V7/V", kMajor, 2},       {"III", kMajor, 3},
    {"IIIMaj7", kMajor, 3},    {"iii", kMinor, 4},        {"iii7", kMinor, 4},       {"V/vi", kMajor, 4},
    {"IV", kMajor, 5},         {"IVMaj7", kMajor, 5},     {"iv", kMinor, 5},         {"ivMaj7", kMinor, 5},
    {"V", kMajor, 7},          {"V7", kMajor, 7},         {"VI", kMajor, 8},         {"VI7", kMajor, 8},
    {"vi", kMinor, 9},         {"vi7", kMinor, 9},        {"V/ii", kMajor, 9},       {"V7/ii", kMajor, 9},
    {"VII", kMajor, 10},       {"VIIMaj7", kMajor, 10},   {"vii°", kDiminished, 11}, {"viiø7", kDiminished, 11},
    {"V/iv", kMajor, 0},       {"v", kMinor, 7},          {"IVdor", kMajor, 5},
}};

// Entries grouped by byte length, so a lookup compares only entries of the symbol's length.
constexpr std::size_t kMaxLength = 8;
// Lengths count UTF-8 bytes, so "I°" has three. That is the fullest group today, with 8 symbols.
constexpr std::size_t kMaxPerLength = 12;
struct LengthIndex {
  std::array<std::array<unsigned char, kMaxPerLength>, kMaxLength + 1> entries{};
  std::array<std::size_t, kMaxLength + 1> count{};
};

// Runs at compile time, where a write outside an array is an error, so a symbol over 8 bytes or a
// 13th of one length stops the build.
constexpr LengthIndex make_length_index() {
  LengthIndex index;
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const std::size_t len = kTable[i].symbol.size();
    // The position is stored in one byte, so the table must not grow past 256 entries.
    index.entries[len][index.count[len]++] = static_cast<unsigned char>(i);
  }
  return index;
}
constexpr LengthIndex kByLength = make_length_index();

const Entry* find_entry(std::string_view symbol) {
  // Must come first, because the length is used as an index into count. An empty symbol passes but
  // finds an empty group.
  if (symbol.size() > kMaxLength) return nullptr;
  const std::size_t len = symbol.size();
  for (std::size_t k = 0; k < kByLength.count[len]; ++k) {
    const Entry& e = kTable[kByLength.entries[len][k]];
    if (e.symbol == symbol) return &e;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> chord_quality(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  if (e == nullptr) return std::nullopt;
  // The view refers to a string literal, so it stays valid after the call.
  return e->quality;
}

std::optional<double> chord_root_interval(std::string_view symbol) {
  const Entry* e = find_entry(symbol);
  // An empty result keeps an unknown symbol apart from a root of 0, which "I" has.
  if (e == nullptr) return std::nullopt;
  return e->root;
}

}  // namespace harmony_core::engine::chord_metadata
