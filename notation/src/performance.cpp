#include "performance.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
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

// The level of the latest event at or before `time` (the later in the list on a tie).
std::optional<double> level_at(const std::vector<Event>& events, double time) {
  const Event* best = nullptr;
  for (const Event& e : events) {
    if (e.time <= time + kEps && (best == nullptr || e.time >= best->time)) best = &e;
  }
  if (best == nullptr) return std::nullopt;
  return best->level;
}

Resolved resolve(const HairpinSpan& span, const PartIn& part, std::vector<Event>& events) {
  Resolved r{span, 80, 0};
  const NoteIn* first = nullptr;
  for (const NoteIn& n : part.notes) {
    if (n.start >= span.start - kEps && (first == nullptr || n.start < first->start)) first = &n;
  }
  if (first != nullptr) r.start_level = velocity_of(*first) * 127;
  if (const auto level = level_at(events, span.start)) r.start_level = *level;

  const Event* target = nullptr;
  for (const Event& e : events) {
    if (e.time >= span.end - kEps && e.time <= span.end_limit + 1 + kEps && (target == nullptr || e.time < target->time))
      target = &e;
  }
  if (target != nullptr) {
    r.target_level = target->level;
  } else {
    r.target_level = std::clamp(r.start_level + (span.crescendo ? kHairpinStep : -kHairpinStep), 1.0, 127.0);
    events.push_back(Event{span.end, r.target_level});
  }
  return r;
}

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

std::vector<NoteOut> perform_part(const PartIn& part, std::vector<Event> events, std::vector<HairpinSpan> spans) {
  tsr::stable_sort_by_key_nan_last(spans, [](const HairpinSpan& s) { return s.start; });
  std::vector<Resolved> hairpins;
  hairpins.reserve(spans.size());
  for (const HairpinSpan& s : spans) hairpins.push_back(resolve(s, part, events));

  const std::vector<std::size_t> order = start_order(part);
  const std::vector<SlurFlags> slurs = slur_flags(part, order);
  std::vector<NoteOut> out(part.notes.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const NoteIn& n = part.notes[i];
    std::optional<double> level = level_at(events, n.start);
    for (const Resolved& h : hairpins) {
      if (h.span.start - kEps <= n.start && n.start <= h.span.end + kEps) {
        const double t =
            std::clamp((n.start - h.span.start) / std::fmax(h.span.end - h.span.start, 1e-6), 0.0, 1.0);
        level = h.start_level + (h.target_level - h.start_level) * t;
      }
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
    std::vector<NoteOut> notes = perform_part(part, std::move(events), std::move(spans));
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const NoteOut& o = notes[i];
      if (o.duration != part.notes[i].duration || o.multiplier != 1 || o.velocity >= 0) reply.changed = true;
    }
    reply.parts.push_back(std::move(notes));
  }
  return reply;
}

}  // namespace notation_core::performance
