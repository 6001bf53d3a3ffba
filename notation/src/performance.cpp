#include "performance.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessiro/numeric.hpp"

namespace notation_core::performance {

namespace {

constexpr double kEps = 1e-6;
constexpr double kHairpinStep = 16;  // a hairpin without a target dynamic moves this far

struct Event {
  double time = 0;
  double level = 0;  // 0 to 127
};

struct Resolved {
  HairpinSpan span;
  double start_level = 0;
  double target_level = 0;
};

struct SlurFlags {
  bool in_slur = false;
  bool starts = false;
  bool ends = false;
};

std::optional<double> dynamic_level(const std::optional<std::string>& mark) {
  if (!mark) return std::nullopt;
  if (*mark == "pp") return 33;
  if (*mark == "p") return 49;
  if (*mark == "mp") return 64;
  if (*mark == "mf") return 80;
  if (*mark == "f") return 96;
  if (*mark == "ff") return 112;
  return std::nullopt;
}

bool is(const std::optional<std::string>& mark, const char* text) { return mark && *mark == text; }

double velocity_of(const NoteIn& n) { return n.velocity.value_or(kDefaultVelocity); }

// Note indexes by ascending start; equal starts keep list order.
std::vector<std::size_t> start_order(const PartIn& part) {
  std::vector<std::size_t> order(part.notes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  tsr::stable_sort_by_key_nan_last(order, [&](std::size_t i) { return part.notes[i].start; });
  return order;
}

std::vector<Event> dynamic_events(const PartIn& part) {
  std::vector<Event> events;
  for (const NoteIn& n : part.notes) {
    if (const auto level = dynamic_level(n.dynamic)) events.push_back(Event{n.start, *level});
  }
  return events;
}

// The dynamic events of a part in time order, events at one time in the
// order they were added; events whose time is not a number are never found.
class Levels {
 public:
  explicit Levels(const std::vector<Event>& events) {
    for (const Event& e : events) add(e);
  }

  void add(const Event& e) {
    if (!std::isnan(e.time)) by_time_.emplace(std::make_pair(e.time, next_), e.level);
    ++next_;
  }

  // The level of the latest event at or before `time` (the later added on a tie).
  std::optional<double> at(double time) const {
    const double bound = time + kEps;
    if (std::isnan(bound)) return std::nullopt;
    auto it = by_time_.upper_bound(std::make_pair(bound, std::numeric_limits<std::size_t>::max()));
    if (it == by_time_.begin()) return std::nullopt;
    return std::prev(it)->second;
  }

  // The level of the earliest event in [from, to] (the earlier added on a tie).
  std::optional<double> earliest_within(double from, double to) const {
    if (std::isnan(from) || std::isnan(to)) return std::nullopt;
    const auto it = by_time_.lower_bound(std::make_pair(from, std::size_t{0}));
    if (it == by_time_.end() || it->first.first > to) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::pair<double, std::size_t>, double> by_time_;
  std::size_t next_ = 0;
};

// `order` is the part's start order. A hairpin without a target dynamic adds
// the level it reaches as an event at its end.
Resolved resolve(const HairpinSpan& span, const PartIn& part, const std::vector<std::size_t>& order, Levels& levels) {
  Resolved r{span, 80, 0};
  // The earliest note from the hairpin's start on (the earlier in the list on a tie).
  const double from = span.start - kEps;
  if (!std::isnan(from)) {
    const auto first = std::partition_point(order.begin(), order.end(), [&](std::size_t i) {
      return !std::isnan(part.notes[i].start) && part.notes[i].start < from;
    });
    if (first != order.end() && part.notes[*first].start >= from) r.start_level = velocity_of(part.notes[*first]) * 127;
  }
  if (const auto level = levels.at(span.start)) r.start_level = *level;

  if (const auto target = levels.earliest_within(span.end - kEps, span.end_limit + 1 + kEps)) {
    r.target_level = *target;
  } else {
    r.target_level = std::clamp(r.start_level + (span.crescendo ? kHairpinStep : -kHairpinStep), 1.0, 127.0);
    levels.add(Event{span.end, r.target_level});
  }
  return r;
}

// The hairpins that can govern a note, walked in ascending note start: of
// the hairpins opened by the note's start, the latest in the list whose end
// the note has not passed. Only hairpins that no later opened one outlasts
// are kept, so their ends fall along the stack.
class OpenHairpins {
 public:
  explicit OpenHairpins(const std::vector<Resolved>& hairpins) : hairpins_(hairpins) {}

  // Notes must come in ascending start.
  const Resolved* governing(double start) {
    if (std::isnan(start)) return nullptr;
    for (; next_ < hairpins_.size() && hairpins_[next_].span.start - kEps <= start; ++next_) {
      const double end = reach(hairpins_[next_]);
      if (std::isnan(end)) continue;  // reaches no note
      while (!kept_.empty() && reach(hairpins_[kept_.back()]) <= end) kept_.pop_back();
      kept_.push_back(next_);
    }
    // Reaches fall along kept_: the last one still reaching the note.
    const auto past = std::partition_point(kept_.begin(), kept_.end(),
                                           [&](std::size_t h) { return reach(hairpins_[h]) >= start; });
    return past == kept_.begin() ? nullptr : &hairpins_[*std::prev(past)];
  }

 private:
  static double reach(const Resolved& h) { return h.span.end + kEps; }

  const std::vector<Resolved>& hairpins_;
  std::size_t next_ = 0;
  std::vector<std::size_t> kept_;
};

// Slur marks per note index, from start/stop pairs walked in start order.
std::vector<SlurFlags> slur_flags(const PartIn& part, const std::vector<std::size_t>& order) {
  std::vector<SlurFlags> flags(part.notes.size());
  std::optional<std::size_t> open;  // position in start order
  for (std::size_t k = 0; k < order.size(); ++k) {
    const NoteIn& n = part.notes[order[k]];
    if (is(n.slur, "start")) {
      open = k;
    } else if (is(n.slur, "stop") && open) {
      for (std::size_t j = *open; j <= k; ++j) flags[order[j]].in_slur = true;
      flags[order[*open]].starts = true;
      flags[order[k]].ends = true;
      open.reset();
    }
  }
  return flags;
}

bool has_marks(const Request& request) {
  for (const PartIn& part : request.parts) {
    for (const NoteIn& n : part.notes) {
      if (n.articulation || n.dynamic || n.slur || n.hairpin) return true;
    }
  }
  return false;
}

std::vector<NoteOut> perform_part(const PartIn& part, const std::vector<Event>& events, std::vector<HairpinSpan> spans) {
  tsr::stable_sort_by_key_nan_last(spans, [](const HairpinSpan& s) { return s.start; });
  const std::vector<std::size_t> order = start_order(part);
  Levels levels(events);
  std::vector<Resolved> hairpins;
  hairpins.reserve(spans.size());
  for (const HairpinSpan& s : spans) hairpins.push_back(resolve(s, part, order, levels));

  const std::vector<SlurFlags> slurs = slur_flags(part, order);
  OpenHairpins open(hairpins);
  std::vector<NoteOut> out(part.notes.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const NoteIn& n = part.notes[i];
    std::optional<double> level = levels.at(n.start);
    if (const Resolved* h = open.governing(n.start)) {
      const double t = std::clamp((n.start - h->span.start) / std::fmax(h->span.end - h->span.start, 1e-6), 0.0, 1.0);
      level = h->start_level + (h->target_level - h->start_level) * t;
    }
    NoteOut& o = out[i];
    o.velocity = level ? std::clamp(*level / 127, 1.0 / 127, 1.0) : -1;
    o.duration = n.duration;
    o.multiplier = 1;
    const bool staccato = is(n.articulation, "staccato");
    if (is(n.articulation, "accent")) o.multiplier = 1.2;
    else if (is(n.articulation, "tenuto")) o.multiplier = 1.05;
    else if (staccato) o.duration = n.duration * (slurs[i].in_slur ? 0.75 : 0.5);
    if (slurs[i].in_slur) {
      if (!slurs[i].starts) o.multiplier *= 0.92;
      // Legato: a slurred note reaches at least the next note.
      if (!slurs[i].ends && !staccato && k + 1 < order.size())
        o.duration = std::fmax(o.duration, part.notes[order[k + 1]].start - n.start);
    }
  }
  return out;
}

}  // namespace

std::vector<HairpinSpan> hairpins_of(const PartIn& part) {
  std::vector<HairpinSpan> spans;
  struct Open {
    double start;
    bool crescendo;
  };
  std::optional<Open> open;
  for (const std::size_t i : start_order(part)) {
    const NoteIn& n = part.notes[i];
    if (is(n.hairpin, "cresc") || is(n.hairpin, "dim")) {
      if (open) spans.push_back(HairpinSpan{open->start, n.start, n.start, open->crescendo});
      open = Open{n.start, is(n.hairpin, "cresc")};
    } else if (is(n.hairpin, "stop") && open) {
      spans.push_back(HairpinSpan{open->start, n.start, n.start + n.duration, open->crescendo});
      open.reset();
    }
  }
  return spans;
}

Reply perform(const Request& request) {
  Reply reply;
  if (!has_marks(request)) {
    for (const PartIn& part : request.parts) {
      std::vector<NoteOut> notes;
      for (const NoteIn& n : part.notes) notes.push_back(NoteOut{n.duration, -1, 1});
      reply.parts.push_back(std::move(notes));
    }
    return reply;
  }

  std::optional<std::size_t> melody;
  for (std::size_t p = 0; p < request.parts.size() && !melody; ++p) {
    if (request.parts[p].melody) melody = p;
  }
  std::vector<Event> melody_events;
  std::vector<HairpinSpan> melody_spans;
  if (melody) {
    melody_events = dynamic_events(request.parts[*melody]);
    melody_spans = hairpins_of(request.parts[*melody]);
  }

  for (std::size_t p = 0; p < request.parts.size(); ++p) {
    const PartIn& part = request.parts[p];
    const bool carry = request.carryMelodyDynamics && melody && p != *melody;
    std::vector<Event> events = dynamic_events(part);
    std::vector<HairpinSpan> spans = hairpins_of(part);
    if (carry) {
      events.insert(events.end(), melody_events.begin(), melody_events.end());
      spans.insert(spans.end(), melody_spans.begin(), melody_spans.end());
    }
    std::vector<NoteOut> notes = perform_part(part, events, std::move(spans));
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const NoteOut& o = notes[i];
      if (o.duration != part.notes[i].duration || o.multiplier != 1 || o.velocity >= 0) reply.changed = true;
    }
    reply.parts.push_back(std::move(notes));
  }
  return reply;
}

}  // namespace notation_core::performance
