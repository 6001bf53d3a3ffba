#include "check/layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/pitch.hpp"

namespace notation_core::check::layout {

namespace {

using model::BoxF;
using model::Stem;

constexpr double kOverlapInset = 0.75;
constexpr double kSamePlace = 0.5;
constexpr double kColumnSlack = 2.0;
constexpr double kStaffToStaff = 14.0;

enum class Kind : std::uint8_t { Rest, Dot, Notehead, Accidental };

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::Rest: return "rest";
    case Kind::Dot: return "dot";
    case Kind::Notehead: return "notehead";
    case Kind::Accidental: return "accidental";
  }
  return "notehead";
}

struct Item {
  BoxF box;
  std::size_t voice;
  std::size_t event;
  std::optional<std::size_t> note;
  Kind kind;
};

struct HeadEntry {
  std::size_t voice;
  std::uint32_t onset;
  double x;
};

struct Column {
  std::uint32_t onset;
  double x;
};

// The distance from one column to the next, in ticks and drawing units.
struct Gap {
  std::uint32_t ticks;
  double units;
};

// Larger and smaller of two numbers, a NaN giving way to the other.
double max_of(double a, double b) { return std::isnan(a) || b > a ? b : a; }
double min_of(double a, double b) { return std::isnan(a) || b < a ? b : a; }

// A real with exactly one digit after the decimal point.
std::string one_decimal(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string_view curve(Stem s) { return model::name_of(s); }

// TD: the curve a note's tie must take.
std::optional<Stem> required_curve(const model::Event& e, int position, std::size_t voice,
                                   std::size_t sounding_voices, int middle) {
  if (sounding_voices > 1) return voice == 0 ? Stem::Up : Stem::Down;
  if (e.notes.size() >= 2) {
    std::vector<int> positions;
    append_positions(e.notes, positions);
    const int highest = *std::max_element(positions.begin(), positions.end());
    const int lowest = *std::min_element(positions.begin(), positions.end());
    if (position == highest) return Stem::Up;
    if (position == lowest) return Stem::Down;
    return std::nullopt;  // inner notes are free
  }
  if (e.stem) return *e.stem == Stem::Down ? Stem::Up : Stem::Down;
  return position > middle ? Stem::Up : Stem::Down;
}

bool overlaps(const BoxF& a, const BoxF& b) {
  const double horizontal =
      std::min(a.x + a.w - kOverlapInset, b.x + b.w - kOverlapInset) - std::max(a.x + kOverlapInset, b.x + kOverlapInset);
  const double vertical =
      std::min(a.y + a.h - kOverlapInset, b.y + b.h - kOverlapInset) - std::max(a.y + kOverlapInset, b.y + kOverlapInset);
  return horizontal > 0.0 && vertical > 0.0;
}

// L1 skips items of one event that belong together: a rest or dot with
// anything of its own event, and a note's head with its own accidental.
bool belong_together(const Item& a, const Item& b) {
  if (a.voice != b.voice || a.event != b.event) return false;
  auto rest_or_dot = [](const Item& i) { return i.kind == Kind::Rest || i.kind == Kind::Dot; };
  return rest_or_dot(a) || rest_or_dot(b) || (a.note && b.note && *a.note == *b.note);
}

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// The pairs i < j of items whose boxes overlap, ascending. Boxes are swept
// by their inset left edge: a box meets only those whose left edge comes
// before its own inset right edge.
Pairs overlapping_pairs(const std::vector<Item>& items) {
  auto left = [&](std::size_t i) { return items[i].box.x + kOverlapInset; };
  auto right = [&](std::size_t i) { return items[i].box.x + items[i].box.w - kOverlapInset; };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(left(i)) && !std::isnan(right(i))) order.push_back(i);  // such a box overlaps nothing
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return left(a) < left(b); });
  Pairs pairs;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t a = order[k];
    for (std::size_t m = k + 1; m < order.size() && right(a) - left(order[m]) > 0.0; ++m) {
      const std::size_t b = order[m];
      if (overlaps(items[a].box, items[b].box)) pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// L3's pairs a < b of gaps of different lengths where the shorter one is
// given more room than the longer one and the slack, ascending. Each gap
// meets the shorter gaps already swept, ordered by their room.
Pairs crowded_pairs(const std::vector<Gap>& gaps) {
  std::vector<std::size_t> order(gaps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return gaps[a].ticks < gaps[b].ticks; });
  std::multimap<double, std::size_t> shorter;  // by units
  Pairs pairs;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t past = first;
    while (past < order.size() && gaps[order[past]].ticks == gaps[order[first]].ticks) ++past;
    for (std::size_t k = first; k < past; ++k) {
      const std::size_t g = order[k];
      const double room = gaps[g].units + kColumnSlack;
      if (std::isnan(room)) continue;
      for (auto it = shorter.upper_bound(room); it != shorter.end(); ++it)
        pairs.emplace_back(std::min(g, it->second), std::max(g, it->second));
    }
    for (std::size_t k = first; k < past; ++k) {
      if (!std::isnan(gaps[order[k]].units)) shorter.emplace(gaps[order[k]].units, order[k]);
    }
    first = past;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// One staff of one bar: TD, L1, L2 within the staff and L3. Yields the
// staff's columns for the staff-to-staff comparison.
std::vector<Column> check_staff(const model::Bar& bar, std::size_t s, std::vector<Finding>& out) {
  const model::Staff& staff = bar.staves[s];
  const int middle = middle_line(staff.clef);
  const std::size_t sounding = static_cast<std::size_t>(
      std::count_if(staff.voices.begin(), staff.voices.end(), [](const model::Voice& voice) {
        return std::any_of(voice.events.begin(), voice.events.end(), [](const model::Event& e) { return !e.rest; });
      }));

  std::vector<Item> items;
  std::vector<HeadEntry> heads;
  double widest_head = 0.0;
  for (std::size_t v = 0; v < staff.voices.size(); ++v) {
    const auto& events = staff.voices[v].events;
    for (std::size_t j = 0; j < events.size(); ++j) {
      const model::Event& e = events[j];
      if (e.restBox) items.push_back({*e.restBox, v, j, std::nullopt, Kind::Rest});
      for (const BoxF& dot : e.dotBoxes) items.push_back({dot, v, j, std::nullopt, Kind::Dot});
      for (std::size_t n = 0; n < e.notes.size(); ++n) {
        const model::Note& note = e.notes[n];
        if (note.headBox) {
          items.push_back({*note.headBox, v, j, n, Kind::Notehead});
          heads.push_back({v, e.onset, note.headBox->x});
          widest_head = max_of(widest_head, note.headBox->w);
        }
        if (note.accidentalBox) items.push_back({*note.accidentalBox, v, j, n, Kind::Accidental});
        const auto position = pitch::position(note.step.code, note.octave);
        if (!position || !note.tieDir) continue;
        const auto required = required_curve(e, *position, v, sounding, middle);
        if (required && *required != *note.tieDir) {
          out.push_back(finding("TD", Severity::Error, bar, s, v, j,
                                note.step.text() + std::to_string(note.octave) + "'s tie should curve " +
                                    std::string(curve(*required))));
        }
      }
    }
  }

  for (const auto& [i, j] : overlapping_pairs(items)) {
    const Item& a = items[i];
    const Item& b = items[j];
    if (belong_together(a, b)) continue;
    if (a.kind == Kind::Notehead && b.kind == Kind::Notehead && std::abs(a.box.x - b.box.x) < kSamePlace &&
        std::abs(a.box.y - b.box.y) < kSamePlace) {
      continue;  // one notehead shared by two voices
    }
    out.push_back(finding("L1", Severity::Error, bar, s, a.voice, a.event,
                          "a " + std::string(kind_name(a.kind)) + " overlaps a " + std::string(kind_name(b.kind)) +
                              " of another note"));
  }

  // The heads by onset, each onset's in their order.
  std::vector<std::size_t> by_onset(heads.size());
  std::iota(by_onset.begin(), by_onset.end(), std::size_t{0});
  std::stable_sort(by_onset.begin(), by_onset.end(),
                   [&](std::size_t a, std::size_t b) { return heads[a].onset < heads[b].onset; });
  const double allowance = widest_head + kColumnSlack;
  std::vector<Column> columns;
  for (std::size_t first = 0; first < by_onset.size();) {
    const std::uint32_t t = heads[by_onset[first]].onset;
    std::size_t past = first;
    while (past < by_onset.size() && heads[by_onset[past]].onset == t) ++past;
    // Per voice, in the order of the voices' first entry at t: the leftmost head.
    std::vector<std::pair<std::size_t, double>> per_voice;
    for (std::size_t k = first; k < past; ++k) {
      const HeadEntry& h = heads[by_onset[k]];
      auto it = std::find_if(per_voice.begin(), per_voice.end(), [&](const auto& pv) { return pv.first == h.voice; });
      if (it == per_voice.end()) per_voice.emplace_back(h.voice, h.x);
      else it->second = min_of(it->second, h.x);
    }
    double lo = per_voice.front().second;
    double hi = per_voice.front().second;
    for (const auto& pv : per_voice) {
      lo = min_of(lo, pv.second);
      hi = max_of(hi, pv.second);
    }
    const double spread = hi - lo;
    if (spread > allowance) {
      out.push_back(finding("L2", Severity::Error, bar, s, per_voice.front().first, std::nullopt,
                            "notes at one moment don't line up on the staff (" + one_decimal(spread) + " units apart)"));
    }
    columns.push_back({t, lo});
    first = past;
  }

  std::set<std::uint32_t> with_accidental;  // onsets where an accidental is drawn
  for (const model::Voice& voice : staff.voices) {
    for (const model::Event& e : voice.events) {
      if (std::any_of(e.notes.begin(), e.notes.end(), [](const model::Note& n) { return n.accidentalBox.has_value(); }))
        with_accidental.insert(e.onset);
    }
  }
  std::vector<Gap> gaps;
  for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
    const std::uint32_t later = columns[k + 1].onset;
    if (with_accidental.count(later) > 0) continue;
    gaps.push_back({later - columns[k].onset, columns[k + 1].x - columns[k].x});
  }
  for (const auto& [a, b] : crowded_pairs(gaps)) {
    const Gap& longer = gaps[a].ticks > gaps[b].ticks ? gaps[a] : gaps[b];
    const Gap& shorter = gaps[a].ticks > gaps[b].ticks ? gaps[b] : gaps[a];
    out.push_back(finding("L3", Severity::Convention, bar, s, 0, std::nullopt,
                          "a " + std::to_string(longer.ticks) + "-tick note gets " + one_decimal(longer.units) +
                              " units, less than a " + std::to_string(shorter.ticks) + "-tick note's " +
                              one_decimal(shorter.units)));
  }
  return columns;
}

}  // namespace

std::vector<Finding> check_layout(const model::DrawnScore& score) {
  std::vector<Finding> out;
  for (const model::Bar& bar : score.bars) {
    std::vector<std::vector<Column>> columns;
    for (std::size_t s = 0; s < bar.staves.size(); ++s) columns.push_back(check_staff(bar, s, out));
    if (columns.size() != 2) continue;
    for (const Column& upper : columns[0]) {
      // Columns come in ascending onset, one per onset.
      const auto lower = std::lower_bound(columns[1].begin(), columns[1].end(), upper.onset,
                                          [](const Column& c, std::uint32_t onset) { return c.onset < onset; });
      if (lower == columns[1].end() || lower->onset != upper.onset) continue;
      const double apart = std::abs(upper.x - lower->x);
      if (apart > kStaffToStaff) {
        out.push_back(finding("L2", Severity::Error, bar, 1, 0, std::nullopt,
                              "the staves' notes at one moment are " + one_decimal(apart) + " units apart"));
      }
    }
  }
  return out;
}

}  // namespace notation_core::check::layout
