#include "engrave/transcribe.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>

#include "tessiro/numeric.hpp"

namespace notation_core::engrave::transcribe {

double round_half_up(double x) {
  double f = std::floor(x);
  if (x - f >= 0.5) f += 1.0;
  return f;
}

std::int64_t round_ticks(double x) { return tsr::saturating_cast<std::int64_t>(round_half_up(x)); }

double snap(double t, double step) { return step > 0 ? round_half_up(t / step) * step : t; }

std::string js_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0) return "0";
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

namespace {

constexpr double kEps = 1e-6;
constexpr double kMatch = 0.06;
// The note of a group that begins with a rest lies this close to its step.
constexpr double kLoneMatch = 0.02;

struct Window {
  double start = 0;
  double span = 0;
  double unit = 0;
  std::uint32_t index = 0;
};

double window_snap(double t, const Window& w) { return round_half_up((t - w.start) / w.unit) * w.unit + w.start; }

std::int64_t bar_of(double beats, double bar_beats) {
  return tsr::saturating_cast<std::int64_t>(std::floor(beats / bar_beats));
}

// No window spans more than this many beats.
constexpr double kLongestSpan = 2.0;

// Whether t lies on the window's steps.
bool on_steps(double t, const Window& w) { return std::fabs(window_snap(t, w) - t) <= kEps; }

// Whether t lies strictly inside the window.
bool inside(double t, const Window& w) { return t > w.start + kEps && t < w.start + w.span - kEps; }

// Whether a barline falls inside the window off its steps: the group cut
// there would leave pieces that no triplet value writes.
bool cut_off_its_steps(const Window& w, double bar_beats) {
  if (!(bar_beats > 0)) return false;
  for (double b = (std::floor(w.start / bar_beats + kEps) + 1.0) * bar_beats; b < w.start + w.span - kEps; b += bar_beats)
    if (!on_steps(b, w)) return true;
  return false;
}

// Whether t beats lie on the 64th-note grid that plain values write.
bool on_plain_grid(double t) {
  const double x = t * 16.0;
  return std::fabs(x - std::round(x)) <= 16.0 * kEps;
}

struct Writer {
  const TranscribeSettings& settings;
  const std::vector<Window>& windows;  // by start
  Transcription& out;

  // The first window, in start order, that can start at or after `from`
  // beats minus the longest span and a margin: every window before it ends
  // well before `from`.
  std::vector<Window>::const_iterator first_reaching(double from) const {
    return std::partition_point(windows.begin(), windows.end(),
                                [&](const Window& w) { return w.start < from - kLongestSpan - 1.0; });
  }

  void warn(double at, std::string reason) {
    out.warnings.push_back(Warning{bar_of(at, settings.bar_beats), at, std::move(reason)});
  }

  std::vector<TimedValue> segment_values(double s, double len, const Window* w, bool rest) {
    std::vector<TimedValue> values;
    if (w != nullptr) {
      const double k = round_half_up(len / w->unit);
      const double m = k * w->unit;
      if (std::fabs(m - len) < 0.001 && k >= 1) {
        if (auto v = rhythm::triplet_value(m, w->unit)) values.push_back(TimedValue{0, *v});
      }
      return values;
    }
    if (!settings.meter) {
      if (auto parts = rhythm::decompose(4, len)) {
        for (const auto& v : *parts) values.push_back(TimedValue{0, v});
      }
      return values;
    }
    const double bar_start = std::floor((s + 1e-6) / settings.bar_beats) * settings.bar_beats;
    const std::int64_t a = round_ticks((s - bar_start) * 6720.0);
    const std::int64_t b = round_ticks((s + len - bar_start) * 6720.0);
    values = rest ? meter::spell_rest(a, b, *settings.meter) : meter::spell_note(a, b, *settings.meter);
    return values;
  }

  // Writes a note (pitch, q, its performed note) or a rest (no q) at o lasting length.
  void write(double o, double length, std::optional<double> q, double pitch,
             std::optional<spell::Source> source = std::nullopt) {
    const bool rest = !q.has_value();
    const std::size_t warned = out.warnings.size();
    const std::size_t written = out.events.size();
    const auto pieces = rhythm::split_at_barlines(o, length, settings.bar_beats);
    const spell::Key key = settings.key.value_or(spell::Key{});
    for (const auto& piece : pieces) {
      const double piece_end = piece.start + piece.length;
      std::vector<double> points;
      for (auto w = first_reaching(piece.start); w != windows.end() && w->start <= piece_end + 1.0; ++w) {
        for (const double p : {w->start, w->start + w->span}) {
          if (p > piece.start + kEps && p < piece_end - kEps &&
              std::find(points.begin(), points.end(), p) == points.end())
            points.push_back(p);
        }
      }
      std::sort(points.begin(), points.end());
      points.insert(points.begin(), piece.start);
      points.push_back(piece_end);
      const std::size_t segments = points.size() - 1;
      for (std::size_t si = 0; si < segments; ++si) {
        const double s = points[si];
        const double e = points[si + 1];
        const double len = e - s;
        const Window* window = nullptr;
        for (auto w = first_reaching(e); w != windows.end() && w->start <= s + 1.0; ++w) {
          if (s >= w->start - kEps && e <= w->start + w->span + kEps) {
            window = &*w;
            break;
          }
        }
        std::vector<TimedValue> values = segment_values(s, len, window, rest);
        if (values.empty()) {
          warn(s, "cannot write " + js_number(len) + " beats as tied note values");
          continue;
        }
        // Positions: meter spellings carry ticks in the bar, the others run on from s.
        std::vector<double> starts;
        if (window == nullptr && settings.meter) {
          const double bar_start = std::floor((s + 1e-6) / settings.bar_beats) * settings.bar_beats;
          for (const auto& v : values) starts.push_back(static_cast<double>(v.at) / 6720.0 + bar_start);
        } else {
          double at = s;
          for (const auto& v : values) {
            starts.push_back(at);
            at += v.value.beats;
          }
        }
        for (std::size_t vi = 0; vi < values.size(); ++vi) {
          WrittenEvent ev;
          ev.notated = values[vi].value;
          ev.start = starts[vi];
          ev.duration = ev.notated.beats;
          ev.bar = tsr::saturating_cast<std::int64_t>(std::floor(ev.start / settings.bar_beats + 1e-6));
          if (window != nullptr && ev.notated.tuplet) ev.tuplet_group = window->index;
          if (!rest) {
            ev.onset = q;
            ev.source = source;
            ev.pitch = pitch;
            ev.spelling = spell::spell_note(key, pitch);
            ev.tied_from = vi > 0 || si > 0 || piece.tie_prev;
            ev.tied_to = vi + 1 < values.size() || si + 1 < segments || piece.tie_next;
          } else {
            ev.is_rest = true;
          }
          out.events.push_back(ev);
        }
      }
    }
    // A note none of whose pieces has a value is left out, named by the warning of its first piece.
    if (!rest && source && out.events.size() == written && out.warnings.size() > warned)
      out.left_out.push_back(LeftOut{*source, warned});
  }
};

// A pickup whose length is a whole number of beats and a third or two
// starts off every plain value: its first beat is a triplet group of its
// own, so that its upbeat, or the rest that stands for it, is written whole
// from the pickup's start. The notes of that beat join the group when each
// lies on its steps; a beat that another group reaches into is left alone.
void add_pickup_window(const std::vector<const SourceNote*>& kept, const TranscribeSettings& settings,
                       std::vector<Window>& windows, std::vector<int>& window_of) {
  const double p = settings.pickup;
  const double from = settings.bar_beats - p;
  if (!(p > kEps) || !(from > kEps) || on_plain_grid(from)) return;
  const double start = settings.bar_beats - std::ceil(p - kEps);
  const Window w{start, 1.0, 1.0 / 3.0, static_cast<std::uint32_t>(windows.size())};
  if (start < -kEps || !on_steps(from, w)) return;
  for (const Window& other : windows)
    if (other.start < w.start + w.span - kEps && w.start < other.start + other.span - kEps) return;
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const double t = kept[i]->onset;
    if (t < from - kMatch || t >= w.start + w.span - kMatch) continue;
    if (window_of[i] >= 0 || std::fabs(t - window_snap(t, w)) > kMatch) return;
    members.push_back(i);
  }
  if (members.empty()) return;
  for (const std::size_t i : members) window_of[i] = static_cast<int>(windows.size());
  windows.push_back(w);
}

}  // namespace

Transcription transcribe_voice(const std::vector<SourceNote>& notes, const TranscribeSettings& settings) {
  Transcription out;
  out.bar_beats = settings.bar_beats;
  const double grid = settings.grid;

  // 1. Screening.
  std::vector<const SourceNote*> kept;
  for (const auto& n : notes) {
    if (!std::isfinite(n.pitch) || !std::isfinite(n.onset) || !std::isfinite(n.duration)) {
      out.left_out.push_back(LeftOut{{n.source_voice, n.source_index}, out.warnings.size()});
      out.warnings.push_back(Warning{0, std::isfinite(n.onset) ? n.onset : 0.0, std::string(kNotANumber)});
      continue;
    }
    if (snap(n.onset, grid) < -kEps) {
      out.left_out.push_back(LeftOut{{n.source_voice, n.source_index}, out.warnings.size()});
      out.warnings.push_back(Warning{0, n.onset, std::string(kBeforeFirstBar)});
      continue;
    }
    kept.push_back(&n);
  }
  if (kept.empty()) return out;

  // 2. Order by raw onset.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SourceNote* a, const SourceNote* b) { return a->onset < b->onset; });
  const std::size_t n = kept.size();

  // 3. Triplet windows.
  std::vector<Window> windows;
  std::vector<int> window_of(n, -1);
  // Where a rest longer than the threshold begins on the grid: after a note
  // that ends there, or at the start of the first bar (of the pickup) before
  // the first note. A group may begin with such a rest, and a group whose
  // steps would swallow one is not a group.
  std::vector<double> rest_starts;
  {
    const double line_start = settings.pickup > kEps ? settings.bar_beats - settings.pickup : 0.0;
    if (kept.front()->onset - line_start > settings.rest_threshold + kEps) rest_starts.push_back(line_start);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double end = kept[i]->onset + kept[i]->duration;
      const bool on_grid = grid > 0 ? std::fabs(snap(end, grid) - end) <= kEps : on_plain_grid(end);
      if (on_grid && kept[i + 1]->onset - end > settings.rest_threshold + kEps) rest_starts.push_back(end);
    }
    std::sort(rest_starts.begin(), rest_starts.end());
  }
  if (settings.triplets) {
    const double first = kept.front()->onset;
    const double last = kept.back()->onset;
    for (const double span : {2.0, 1.0}) {
      const double unit = span / 3.0;
      for (double w = std::floor(first / span) * span; w <= last + kEps; w += span) {
        // The notes are in onset order, so the onsets in [w - 0.06, w + span - 0.06) are one run of them.
        const double from = w - kMatch;
        const double to = w + span - kMatch;
        const auto lo = std::partition_point(kept.begin(), kept.end(), [&](const SourceNote* k) { return k->onset < from; });
        const auto hi = std::partition_point(lo, kept.end(), [&](const SourceNote* k) { return k->onset < to; });
        std::vector<std::size_t> members;
        for (auto it = lo; it != hi; ++it) {
          const auto i = static_cast<std::size_t>(it - kept.begin());
          if (window_of[i] < 0) members.push_back(i);
        }
        if (members.empty()) continue;
        const Window candidate{w, span, unit, static_cast<std::uint32_t>(windows.size())};
        const auto rests_from = std::lower_bound(rest_starts.begin(), rest_starts.end(), w - kEps);
        // A group that begins with a rest: one note of it lies on its steps.
        const bool opens_with_rest = rests_from != rest_starts.end() && *rests_from <= w + kEps;
        if (members.size() < 2 && !opens_with_rest) continue;
        // Nor may another note's grid step fall inside a group of one note
        // (a step lies within half a grid step of its onset).
        if (members.size() < 2) {
          const double reach = grid > 0 ? grid : 0.0;
          const auto near = std::partition_point(kept.begin(), kept.end(),
                                                 [&](const SourceNote* k) { return k->onset < w - reach - kEps; });
          bool crowded = false;
          for (auto it = near; it != kept.end() && (*it)->onset <= w + span + reach + kEps && !crowded; ++it)
            crowded = *it != kept[members.front()] && inside(snap((*it)->onset, grid), candidate);
          if (crowded) continue;
        }
        // A rest that begins inside the group off its steps would be swallowed by them.
        bool swallows_a_rest = false;
        for (auto r = rests_from; r != rest_starts.end() && *r < w + span && !swallows_a_rest; ++r)
          swallows_a_rest = inside(*r, candidate) && std::fabs(window_snap(*r, candidate) - *r) > kMatch;
        bool close = true;
        double straight = 0;
        double triplet = 0;
        for (const std::size_t i : members) {
          const double t = kept[i]->onset;
          const double d = std::fabs(t - window_snap(t, candidate));
          if (d > (members.size() < 2 ? kLoneMatch : kMatch)) close = false;
          triplet += d;
          straight += grid > 0 ? std::fabs(t - snap(t, grid)) : 0.0;
        }
        if (!close || swallows_a_rest || !(straight > triplet + kEps) ||
            cut_off_its_steps(candidate, settings.bar_beats))
          continue;
        for (const std::size_t i : members) window_of[i] = static_cast<int>(windows.size());
        windows.push_back(candidate);
      }
    }
  }
  add_pickup_window(kept, settings, windows, window_of);
  std::vector<Window> sorted_windows = windows;
  std::stable_sort(sorted_windows.begin(), sorted_windows.end(),
                   [](const Window& a, const Window& b) { return a.start < b.start; });

  // 4. Quantised onsets. A note outside the triplet groups whose grid step
  // lies inside one (a short note in the last 0.06 beat of the group, on a
  // grid finer than the group's steps) would stand where no value writes it:
  // it moves on to the group's end. A note of the upbeat that its grid step
  // would put before the pickup's start takes the first step after it.
  std::vector<double> q(n);
  std::vector<bool> held_back(n, false);
  const double pickup_start = settings.bar_beats - settings.pickup;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = kept[i]->onset;
    if (window_of[i] >= 0) {
      q[i] = window_snap(t, windows[static_cast<std::size_t>(window_of[i])]);
      continue;
    }
    q[i] = snap(t, grid);
    if (settings.pickup > kEps && grid > 0 && q[i] < pickup_start - kEps) {
      q[i] = std::ceil((pickup_start - kEps) / grid) * grid;
      held_back[i] = true;
    }
    for (auto w = std::partition_point(sorted_windows.begin(), sorted_windows.end(),
                                       [&](const Window& x) { return x.start < q[i] - kLongestSpan; });
         w != sorted_windows.end() && w->start < q[i]; ++w) {
      if (q[i] > w->start + kEps && q[i] < w->start + w->span - kEps) {
        q[i] = w->start + w->span;
        break;
      }
    }
  }

  // 5. Off-grid report.
  std::set<double> reported;  // a value that is not a number equals none, so it is never kept
  for (std::size_t i = 0; i < n; ++i) {
    if (window_of[i] >= 0) continue;
    const double off = std::fabs((held_back[i] ? q[i] : snap(kept[i]->onset, grid)) - kept[i]->onset);
    if (off <= kMatch) continue;
    if (!std::isnan(q[i]) && !reported.insert(q[i]).second) continue;
    out.warnings.push_back(Warning{bar_of(q[i], settings.bar_beats), q[i], std::string(kOffGrid)});
  }

  // 6. Durations and gaps.
  Writer writer{settings, sorted_windows, out};
  // The triplet group that t lies strictly inside, if any.
  const auto group_around = [&](double t) -> const Window* {
    auto w = std::partition_point(sorted_windows.begin(), sorted_windows.end(),
                                  [&](const Window& x) { return x.start < t; });
    while (w != sorted_windows.begin()) {
      --w;
      if (w->start < t - kLongestSpan - kEps) break;
      if (inside(t, *w)) return &*w;
    }
    return nullptr;
  };
  // An end that falls inside a triplet group keeps to its steps, so that the
  // rest after it fills the group: the nearest step after the note's start.
  const auto end_in_group = [&](double from, double end) {
    const Window* w = group_around(end);
    if (w == nullptr || on_steps(end, *w)) return end;
    double snapped = window_snap(end, *w);
    if (snapped <= from + kEps) snapped += w->unit;
    return snapped;
  };
  // A line that begins inside a triplet group begins with the group: the
  // rest before its first note fills the group from its start, or from the
  // start of the bar or of the pickup when the group reaches back past it.
  if (n > 0) {
    const double bar_start = std::floor(q[0] / settings.bar_beats + kEps) * settings.bar_beats;
    const double line_start =
        settings.pickup > kEps && bar_start < kEps ? settings.bar_beats - settings.pickup : bar_start;
    if (const Window* w = group_around(q[0])) {
      const double from = std::max(line_start, w->start);
      if (from < q[0] - kEps) writer.write(from, q[0] - from, std::nullopt, 0.0);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SourceNote& note = *kept[i];
    const Window* w = window_of[i] >= 0 ? &windows[static_cast<std::size_t>(window_of[i])] : nullptr;
    const double e = w != nullptr ? w->unit : grid;
    const double end = note.onset + note.duration;
    const double snapped_end =
        (w != nullptr && end <= w->start + w->span + kEps) ? window_snap(end, *w) : snap(end, grid);
    const bool last = i + 1 == n;
    const double room = last ? std::max(e > 0 ? e : note.duration, snapped_end - q[i]) : q[i + 1] - q[i];
    if (room <= kEps) {
      out.left_out.push_back(LeftOut{{note.source_voice, note.source_index}, out.warnings.size()});
      out.warnings.push_back(Warning{bar_of(q[i], settings.bar_beats), q[i], std::string(kSameSlot)});
      continue;
    }
    const double len = snapped_end - q[i];
    if (len <= kEps) out.warnings.push_back(Warning{bar_of(q[i], settings.bar_beats), q[i], std::string(kTooShort)});
    double written = e > 0 ? std::max(e, len) : len;
    written = std::min(written, room);
    const spell::Source source{note.source_voice, note.source_index};
    if (!last) written = std::min(end_in_group(q[i], q[i] + written), q[i + 1]) - q[i];
    if (!last && q[i + 1] - (q[i] + written) > settings.rest_threshold + kEps) {
      writer.write(q[i], written, q[i], note.pitch, source);
      writer.write(q[i] + written, q[i + 1] - (q[i] + written), std::nullopt, 0.0);
    } else if (!last) {
      writer.write(q[i], room, q[i], note.pitch, source);
    } else {
      // The last note ends on a step of the group it ends in, and a rest
      // fills the group after it up to the group's end or the barline.
      const double ends = end_in_group(q[i], q[i] + room);
      writer.write(q[i], ends - q[i], q[i], note.pitch, source);
      if (const Window* group = group_around(ends)) {
        const double barline = (std::floor(ends / settings.bar_beats + kEps) + 1.0) * settings.bar_beats;
        const double to = std::min(group->start + group->span, barline);
        if (to > ends + kEps) writer.write(ends, to - ends, std::nullopt, 0.0);
      }
    }
  }

  // 8. Syncopations.
  if (settings.meter) merge_syncopations(out.events, *settings.meter, settings.bar_beats);

  // 9. Bar count.
  for (const auto& ev : out.events) out.bar_count = std::max(out.bar_count, ev.bar + 1);
  return out;
}

bool sounded_together(const SourceNote& a, const SourceNote& b) {
  if (std::fabs(a.onset - b.onset) <= kEps) return true;
  const SourceNote& earlier = b.onset < a.onset ? b : a;
  const SourceNote& later = b.onset < a.onset ? a : b;
  return later.onset - earlier.onset < 0.5 * earlier.duration;
}

std::vector<bool> left_out_on_shared_slots(const std::vector<SourceNote>& voice, double grid) {
  std::vector<bool> out(voice.size(), false);
  if (!(grid > 0)) return out;  // without a grid only notes struck at one time share a slot
  std::vector<std::size_t> order;
  std::vector<double> slot(voice.size(), 0.0);
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const SourceNote& n = voice[i];
    if (!std::isfinite(n.pitch) || !std::isfinite(n.onset) || !std::isfinite(n.duration)) continue;
    slot[i] = snap(n.onset, grid);
    if (slot[i] < -kEps) continue;
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (slot[a] != slot[b]) return slot[a] < slot[b];
    return voice[a].onset < voice[b].onset;
  });
  // Within a slot, from its latest note back: a note is kept when it sounded
  // together with the latest one. The later notes of a slot all start no
  // later than the latest, so a note that sounded with the latest sounded
  // with every note kept after it as well.
  for (std::size_t end = order.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && slot[order[begin - 1]] == slot[order[end - 1]]) --begin;
    const SourceNote& latest = voice[order[end - 1]];
    for (std::size_t k = begin; k + 1 < end; ++k)
      if (!sounded_together(voice[order[k]], latest)) out[order[k]] = true;
    end = begin;
  }
  return out;
}

namespace {

bool plain(const WrittenEvent& e, rhythm::NoteValue v) {
  return e.notated.value == v && e.notated.dots == 0 && !e.notated.tuplet;
}

}  // namespace

std::optional<Notated> syncopation_merge(const WrittenEvent& first, const WrittenEvent& prev, const WrittenEvent& cur,
                                         const WrittenEvent* next, const meter::MeterInfo& m, double bar_beats) {
  using rhythm::NoteValue;
  const auto tick = [&](const WrittenEvent& e) {
    return round_ticks((e.start - static_cast<double>(e.bar) * bar_beats) * 6720.0);
  };
  const bool same_note = (prev.onset && cur.onset && *prev.onset == *cur.onset) || (!prev.onset && !cur.onset);
  if (prev.is_rest || !prev.tied_to || !cur.tied_from || !same_note || prev.bar != cur.bar) return std::nullopt;
  const std::int64_t tf = tick(first);
  const std::int64_t tp = tick(prev);
  if (m.beat_ticks == 6720 && first.bar == prev.bar && plain(first, NoteValue::Eighth) &&
      plain(prev, NoteValue::Eighth) && plain(cur, NoteValue::Eighth) && tf % 6720 == 0 && tp == tf + 3360 &&
      !cur.tied_to && next != nullptr && next->bar == prev.bar && plain(*next, NoteValue::Eighth) &&
      tick(*next) == tf + 10080 && !(m.half_bar && tp < *m.half_bar && *m.half_bar < tp + 6720)) {
    return Notated{1.0, std::nullopt, NoteValue::Quarter, 0};
  }
  if (m.common_time && tf == 0 && first.bar == prev.bar && plain(first, NoteValue::Quarter) &&
      (first.is_rest || !first.tied_to) && tp == 6720 && plain(prev, NoteValue::Quarter)) {
    if (plain(cur, NoteValue::Half) && tick(cur) == 13440) return Notated{3.0, std::nullopt, NoteValue::Half, 1};
    if (plain(cur, NoteValue::Quarter) && !cur.tied_to && next != nullptr && next->bar == prev.bar &&
        plain(*next, NoteValue::Quarter) && tick(*next) == 20160)
      return Notated{2.0, std::nullopt, NoteValue::Half, 0};
  }
  return std::nullopt;
}

void merge_syncopations(std::vector<WrittenEvent>& events, const meter::MeterInfo& m, double bar_beats) {
  // One pass that compacts in place: events[0, w) are the events kept so
  // far, the previous one as merged, and events[r, n) those not yet looked
  // at, so cur is events[r] and prev and first are the last two kept.
  const std::size_t n = events.size();
  if (n < 3) return;
  std::size_t w = 2;
  std::size_t r = 2;
  const auto keep = [&] {
    if (w != r) events[w] = std::move(events[r]);
    ++w;
    ++r;
  };
  while (r < n) {
    WrittenEvent& prev = events[w - 1];
    const WrittenEvent& cur = events[r];
    const auto merged = syncopation_merge(events[w - 2], prev, cur, r + 1 < n ? &events[r + 1] : nullptr, m, bar_beats);
    if (!merged) {
      keep();
      continue;
    }
    prev.notated = *merged;
    prev.duration = merged->beats;
    prev.tied_to = cur.tied_to;
    // cur is dropped; the event after it is kept unexamined and becomes the previous one.
    ++r;
    if (r < n) keep();
  }
  events.resize(w);
}

}  // namespace notation_core::engrave::transcribe
