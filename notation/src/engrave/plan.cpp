#include "engrave/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessiro/numeric.hpp"
#include "tessiro/text.hpp"

namespace notation_core::engrave::plan {

namespace {

constexpr double kEps = 1e-6;
constexpr std::string_view kSharedLine = "more rhythms than one staff can show; a voice shares another's line";

// Onset ascending, then pitch descending; NaN keys sort last.
bool slot_before(double onset_a, double pitch_a, double onset_b, double pitch_b) {
  if (tsr::nan_last_less(onset_a, onset_b)) return true;
  if (tsr::nan_last_less(onset_b, onset_a)) return false;
  return tsr::nan_last_greater(pitch_a, pitch_b);
}

constexpr std::int64_t kQuarterTicks = meter::TICKS_PER_QUARTER;
constexpr std::int64_t kSixtyFourthTicks = kQuarterTicks / 16;

// Rests from tick a to tick b of a bar where an end lies off the 64th grid,
// on a third of a beat or a part of one: each beat's share of the gap whose
// ends both lie on that grid is spelled as usual, any other share with
// triplet values, longest first. What no triplet value reaches (less than a
// triplet 64th) stays unwritten.
std::vector<TimedValue> spell_rest_in_thirds(std::int64_t a, std::int64_t b, const std::optional<meter::MeterInfo>& m) {
  static constexpr std::int64_t kTriplets[] = {4 * kQuarterTicks / 6, 2 * kQuarterTicks / 6, kQuarterTicks / 6,
                                               kQuarterTicks / 12, kQuarterTicks / 24};
  std::vector<TimedValue> out;
  const auto plain = [](std::int64_t t) { return t % kSixtyFourthTicks == 0; };
  while (a < b) {
    const std::int64_t beat_end = std::min(b, (a / kQuarterTicks + 1) * kQuarterTicks);
    if (plain(a) && plain(beat_end)) {
      const std::vector<TimedValue> values =
          m ? meter::spell_rest(a, beat_end, *m) : meter::greedy(a, beat_end);
      out.insert(out.end(), values.begin(), values.end());
      a = beat_end;
      continue;
    }
    // Off the grid at one end: triplets take the beat's share of the gap.
    for (std::int64_t at = a; at < beat_end;) {
      const auto fits = std::find_if(std::begin(kTriplets), std::end(kTriplets),
                                     [&](std::int64_t t) { return t <= beat_end - at; });
      if (fits == std::end(kTriplets)) break;
      const double beats = static_cast<double>(*fits) / static_cast<double>(kQuarterTicks);
      const auto value = rhythm::to_notated(1.5 * beats);
      out.push_back(TimedValue{at, Notated{beats, rhythm::kTriplet, value->value, value->dots}});
      at += *fits;
    }
    a = beat_end;
  }
  return out;
}

void fill_gap(std::vector<WrittenEvent>& out, double c, double x, std::int64_t bar, double bar_start,
              const std::optional<meter::MeterInfo>& m, std::uint32_t& next_group) {
  if (!(x - c > kEps)) return;
  std::optional<std::uint32_t> group;
  const auto rest_at = [&](double start, const Notated& v) {
    WrittenEvent r;
    r.notated = v;
    r.start = start;
    r.duration = v.beats;
    r.bar = bar;
    r.is_rest = true;
    if (v.tuplet) {
      if (!group) group = next_group++;
      r.tuplet_group = group;
    }
    out.push_back(r);
  };
  const std::int64_t a = transcribe::round_ticks((c - bar_start) * 6720.0);
  const std::int64_t b = transcribe::round_ticks((x - bar_start) * 6720.0);
  const auto covers = [&](const std::vector<TimedValue>& values) {
    std::int64_t ticks = 0;
    for (const auto& v : values) ticks += transcribe::round_ticks(v.value.beats * 6720.0);
    return ticks == b - a;
  };
  const auto rests_at_ticks = [&](const std::vector<TimedValue>& values) {
    for (const auto& v : values) rest_at(static_cast<double>(v.at) / 6720.0 + bar_start, v.value);
  };
  // A gap that the plain values leave partly empty (an end on a third of a
  // beat) is written with triplets where they fill it.
  const auto in_thirds = [&] {
    const std::vector<TimedValue> values = spell_rest_in_thirds(a, b, m);
    if (!covers(values)) return false;
    rests_at_ticks(values);
    return true;
  };
  if (m) {
    const std::vector<TimedValue> values = meter::spell_rest(a, b, *m);
    if (!covers(values) && in_thirds()) return;
    rests_at_ticks(values);
    return;
  }
  const auto parts = rhythm::decompose(4, x - c);
  if (!parts && in_thirds()) return;
  if (parts) {
    double at = c;
    for (const auto& v : *parts) {
      rest_at(at, v);
      at += v.beats;
    }
  }
}

}  // namespace

std::vector<SourceNote> merged_line(const std::vector<SourceNote>& notes, double grid) {
  std::vector<SourceNote> sorted = notes;
  const auto snapped = [&](const SourceNote& n) { return transcribe::snap(n.onset, grid); };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const SourceNote& a, const SourceNote& b) {
    return slot_before(snapped(a), a.pitch, snapped(b), b.pitch);
  });
  // Equal snapped onsets are neighbours in this order, so a slot already
  // taken is always taken by the previous kept note.
  std::vector<SourceNote> out;
  std::optional<double> last;
  for (const auto& n : sorted) {
    const double s = snapped(n);
    if (last && *last == s) continue;
    last = s;
    out.push_back(n);
  }
  return out;
}

HeldLines held_lines(const std::vector<SourceNote>& notes, double grid) {
  std::vector<SourceNote> sorted = notes;
  const auto snapped = [&](double t) { return transcribe::snap(t, grid); };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const SourceNote& a, const SourceNote& b) {
    return slot_before(snapped(a.onset), a.pitch, snapped(b.onset), b.pitch);
  });
  HeldLines out;
  std::vector<std::vector<SourceNote>>& lines = out.lines;
  for (const SourceNote& n : sorted) {
    // A note shorter than a grid step is written one step long.
    const double on = snapped(n.onset);
    const double off = std::max(snapped(n.onset + n.duration), on + grid);
    // A note whose times are not numbers stays with the first line, which reports it.
    const bool numbers = std::isfinite(on) && std::isfinite(off);
    const auto fits = [&](const std::vector<SourceNote>& line) {
      if (!numbers) return true;
      const SourceNote& last = line.back();
      const double last_on = snapped(last.onset);
      const double last_off = std::max(snapped(last.onset + last.duration), last_on + grid);
      if (!std::isfinite(last_on) || !std::isfinite(last_off)) return true;
      if (std::fabs(last_on - on) < kEps) return std::fabs(last_off - off) < kEps;  // one chord
      return last_off <= on + kEps;
    };
    const auto line = std::find_if(lines.begin(), lines.end(), fits);
    if (line != lines.end()) {
      line->push_back(n);
    } else if (lines.size() < kStaffLines) {
      lines.push_back({n});
    } else {
      lines.back().push_back(n);
      out.crowded.push_back(n);
    }
  }
  return out;
}

std::string to_fixed4(double x) {
  const std::string text = tsr::text::fixed_decimal(std::fabs(x), 30);
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text;  // "inf" or "nan": no digits to round
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < dot; ++i) n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
  for (std::size_t i = 1; i <= 4; ++i) n = n * 10 + static_cast<std::uint64_t>(text[dot + i] - '0');
  if (text[dot + 5] >= '5') n += 1;
  std::string out = (x < 0 && n != 0) ? "-" : "";
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(n % 10000));
  return out + std::to_string(n / 10000) + "." + frac;
}

std::string rhythm_key(const std::vector<WrittenEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& e : events)
    texts.push_back(std::string(e.is_rest ? "r" : "n") + to_fixed4(e.start) + ":" + to_fixed4(e.duration));
  std::stable_sort(texts.begin(), texts.end());
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
  return out;
}

bool rest_is_duplicate(const WrittenEvent& e, const std::vector<WrittenEvent>& others) {
  if (!e.is_rest) return false;
  return std::any_of(others.begin(), others.end(), [&](const WrittenEvent& o) {
    return o.is_rest && std::fabs(o.start - e.start) < kEps && std::fabs(o.duration - e.duration) < kEps;
  });
}

std::vector<WrittenEvent> pad_bar_with_rests(std::vector<WrittenEvent> events, std::int64_t bar,
                                             const std::optional<meter::MeterInfo>& m, double bar_beats,
                                             double pickup) {
  const double bar_start = static_cast<double>(bar) * bar_beats;
  const double bar_end = bar_start + bar_beats;
  double cursor = (bar == 0 && pickup > 0) ? bar_end - pickup : bar_start;
  std::stable_sort(events.begin(), events.end(),
                   [](const WrittenEvent& a, const WrittenEvent& b) { return a.start < b.start; });
  // Rests written as triplets form groups of their own, numbered after those of the bar's events.
  std::uint32_t next_group = 0;
  for (const auto& e : events)
    if (e.tuplet_group) next_group = std::max(next_group, *e.tuplet_group + 1);
  std::vector<WrittenEvent> out;
  for (const auto& e : events) {
    fill_gap(out, cursor, e.start, bar, bar_start, m, next_group);
    out.push_back(e);
    cursor = std::max(cursor, e.start + e.duration);
  }
  fill_gap(out, cursor, bar_end, bar, bar_start, m, next_group);
  if (m) transcribe::merge_syncopations(out, *m, bar_beats);
  return out;
}

namespace {

// The events of one transcription grouped by bar once: bar b's events, in
// their order, are at order[offsets[b]] up to order[offsets[b + 1]].
class EventsByBar {
 public:
  explicit EventsByBar(std::vector<WrittenEvent> events) : events_(std::move(events)) {
    events_.shrink_to_fit();
    std::int64_t bars = 0;
    for (const auto& e : events_)
      if (e.bar >= 0) bars = std::max(bars, e.bar + 1);
    offsets_.assign(static_cast<std::size_t>(bars) + 1, 0);
    for (const auto& e : events_)
      if (e.bar >= 0) ++offsets_[static_cast<std::size_t>(e.bar) + 1];
    for (std::size_t b = 1; b < offsets_.size(); ++b) offsets_[b] += offsets_[b - 1];
    order_.resize(offsets_.back());
    std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i].bar >= 0) order_[fill[static_cast<std::size_t>(events_[i].bar)]++] = i;
  }

  template <class F>
  void each_in(std::int64_t bar, F&& f) const {
    if (bar < 0 || static_cast<std::size_t>(bar) + 1 >= offsets_.size()) return;
    const auto b = static_cast<std::size_t>(bar);
    for (std::size_t k = offsets_[b]; k < offsets_[b + 1]; ++k) f(events_[order_[k]]);
  }

  // The written notes: each performed note the events write, at its onset.
  std::vector<PartNotes::Attack> attacks() const {
    std::vector<PartNotes::Attack> out;
    for (const auto& e : events_) {
      if (e.is_rest || !e.onset || !e.source) continue;
      const PartNotes::Attack a{*e.onset, e.source->first, e.source->second};
      if (!out.empty() && out.back().onset == a.onset && out.back().voice == a.voice && out.back().index == a.index)
        continue;  // a later piece of the same note
      out.push_back(a);
    }
    return out;
  }

  std::vector<WrittenEvent> in(std::int64_t bar) const {
    std::vector<WrittenEvent> out;
    each_in(bar, [&](const WrittenEvent& e) { out.push_back(e); });
    return out;
  }

 private:
  std::vector<WrittenEvent> events_;
  std::vector<std::size_t> order_;
  std::vector<std::size_t> offsets_;
};

void keep_lost(const transcribe::Transcription& t, std::vector<std::pair<spell::Source, transcribe::Warning>>& lost) {
  for (const auto& l : t.left_out) lost.emplace_back(l.note, t.warnings[l.warning]);
}

struct Planner {
  const std::vector<const std::vector<SourceNote>*>& voices;
  const std::shared_ptr<const void>& owner;  // keeps the voices' notes alive for the parts
  const TranscribeSettings& settings;
  std::map<std::vector<std::size_t>, EventsByBar> cache;
  std::map<std::vector<std::size_t>, std::shared_ptr<const PartNotes>> notes;
  std::vector<std::pair<spell::Source, transcribe::Warning>> lost;  // by the parts' lines

  const EventsByBar& group_events(std::vector<std::size_t> set) {
    std::sort(set.begin(), set.end());
    auto it = cache.find(set);
    if (it != cache.end()) return it->second;
    std::vector<SourceNote> gathered;
    for (const std::size_t v : set) gathered.insert(gathered.end(), voices[v]->begin(), voices[v]->end());
    auto t = transcribe::transcribe_voice(merged_line(gathered, settings.grid), settings);
    keep_lost(t, lost);
    return cache.emplace(set, EventsByBar(std::move(t.events))).first->second;
  }

  // The notes of the voices in the set's order, gathered once per set.
  const std::shared_ptr<const PartNotes>& notes_of(const std::vector<std::size_t>& set) {
    auto it = notes.find(set);
    if (it != notes.end()) return it->second;
    std::vector<const SourceNote*> gathered;
    for (const std::size_t v : set)
      for (const SourceNote& n : *voices[v]) gathered.push_back(&n);
    return notes
        .emplace(set, std::make_shared<const PartNotes>(std::move(gathered), owner, settings.grid,
                                                        group_events(set).attacks()))
        .first->second;
  }

  BarPart part(const std::vector<std::size_t>& set, std::int64_t bar, StemPolicy stem) {
    BarPart p;
    p.voices = set;
    p.events = pad_bar_with_rests(group_events(set).in(bar), bar, settings.meter, settings.bar_beats, settings.pickup);
    p.notes = notes_of(set);
    p.stem = stem;
    return p;
  }
};

// The rhythm key with each note's ties: a note held over a bar line against
// repeated or moving notes of another voice is a rhythm of its own.
std::string tied_rhythm_key(const std::vector<WrittenEvent>& events) {
  std::string ties;
  for (const auto& e : events) {
    if (e.is_rest || !(e.tied_from || e.tied_to)) continue;
    ties += "|t" + to_fixed4(e.start) + (e.tied_from ? "<" : "") + (e.tied_to ? ">" : "");
  }
  return rhythm_key(events) + ties;
}

// A voice that holds a note over a bar line on the pitch another voice holds
// there too is a rhythm of its own: in one chord the two heads would have a
// tie each, and a reader may join only one of them.
template <class Sounding>
void mark_tied_unisons(std::vector<Sounding>& sounding) {
  const auto tied = [](const WrittenEvent& e) { return !e.is_rest && (e.tied_from || e.tied_to); };
  for (std::size_t i = 1; i < sounding.size(); ++i) {
    std::size_t shared = 0;
    for (std::size_t j = 0; j < i; ++j) {
      const bool unison = std::any_of(sounding[i].events.begin(), sounding[i].events.end(), [&](const WrittenEvent& e) {
        return tied(e) && std::any_of(sounding[j].events.begin(), sounding[j].events.end(), [&](const WrittenEvent& f) {
                 return tied(f) && f.pitch == e.pitch && std::fabs(f.start - e.start) < kEps;
               });
      });
      if (unison) ++shared;
    }
    if (shared > 0) sounding[i].key += "|u" + std::to_string(shared);
  }
}

void collect_rests(const BarPart& p, std::vector<WrittenEvent>& rests) {
  for (const auto& e : p.events)
    if (e.is_rest) rests.push_back(e);
}

}  // namespace

StaffPlan plan_staff(const std::vector<std::vector<SourceNote>>& all_voices, const TranscribeSettings& settings,
                     const std::optional<std::vector<double>>& all_ranks) {
  // One copy of the staff's notes, shared by the parts that look them up.
  const auto kept = std::make_shared<const std::vector<std::vector<SourceNote>>>(all_voices);
  const std::shared_ptr<const void> owner = kept;
  std::vector<const std::vector<SourceNote>*> voices;
  std::vector<double> ranks;
  for (std::size_t i = 0; i < kept->size(); ++i) {
    if ((*kept)[i].empty()) continue;
    voices.push_back(&(*kept)[i]);
    if (all_ranks && i < all_ranks->size()) ranks.push_back((*all_ranks)[i]);
  }
  const bool ranked = all_ranks.has_value() && ranks.size() == voices.size();
  StaffPlan plan;
  // Each voice's own line decides where it sounds and in what rhythm. A
  // voice that strikes notes together is written by the line of the highest
  // note of each slot, so that line is its own; the mean pitch of a bar is
  // still that of every note's line.
  std::vector<EventsByBar> own;
  std::vector<std::optional<EventsByBar>> every_note;
  own.reserve(voices.size());
  every_note.reserve(voices.size());
  std::vector<std::pair<spell::Source, transcribe::Warning>> own_lost;
  for (const auto* v : voices) {
    auto t = transcribe::transcribe_voice(*v, settings);
    plan.bar_count = std::max(plan.bar_count, t.bar_count);
    keep_lost(t, own_lost);
    const std::vector<SourceNote> line = merged_line(*v, settings.grid);
    if (line.size() == v->size()) {
      own.emplace_back(std::move(t.events));
      every_note.emplace_back();
      continue;
    }
    auto top = transcribe::transcribe_voice(line, settings);
    plan.bar_count = std::max(plan.bar_count, top.bar_count);
    own.emplace_back(std::move(top.events));
    every_note.emplace_back(EventsByBar(std::move(t.events)));
  }
  if (voices.empty() || plan.bar_count == 0) return StaffPlan{};

  // Each bar is one part of its sounding voices or is split into a lead and
  // up to two further groups. A voice held over a bar line stays in its
  // group on both sides: a bar of one rhythm keeps the split of the bar its
  // held notes come from, and one whose notes are held into a split bar
  // takes that bar's split.
  struct Sounding {
    std::size_t voice;
    std::vector<WrittenEvent> events;
    std::string key;
    double mean = 0;
  };
  struct BarChoice {
    std::vector<Sounding> sounding;
    bool split = false;
    std::vector<std::size_t> lead;
    std::vector<std::vector<std::size_t>> groups;
  };
  const auto in = [](const std::vector<std::size_t>& list, std::size_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  // The split of `from` for the sounding voices of `bar`, when they hold
  // voices of two of its groups (its lead or another): each voice stays with
  // the voices of its group, the first of those groups leads, and a voice
  // that `from` does not name joins the lead.
  const auto take_split = [&](BarChoice& bar, const BarChoice& from) {
    const auto role = [&](std::size_t v) -> std::optional<std::size_t> {
      if (in(from.lead, v)) return 0;
      for (std::size_t g = 0; g < from.groups.size(); ++g)
        if (in(from.groups[g], v)) return g + 1;
      return std::nullopt;
    };
    std::vector<std::size_t> roles;
    for (const auto& s : bar.sounding)
      if (const auto r = role(s.voice); r && !in(roles, *r)) roles.push_back(*r);
    if (roles.size() < 2) return false;
    std::sort(roles.begin(), roles.end());
    bar.split = true;
    bar.lead.clear();
    bar.groups.assign(roles.size() - 1, {});
    for (const auto& s : bar.sounding) {
      const auto r = role(s.voice);
      const auto at = r ? static_cast<std::size_t>(std::find(roles.begin(), roles.end(), *r) - roles.begin()) : 0;
      if (at == 0) bar.lead.push_back(s.voice);
      else bar.groups[at - 1].push_back(s.voice);
    }
    return true;
  };
  const auto first_note = [](const std::vector<WrittenEvent>& events) {
    return std::find_if(events.begin(), events.end(), [](const WrittenEvent& e) { return !e.is_rest; });
  };
  const bool with_meter = settings.meter.has_value();
  std::vector<BarChoice> choices(static_cast<std::size_t>(plan.bar_count));
  for (std::int64_t b = 0; b < plan.bar_count; ++b) {
    BarChoice& choice = choices[static_cast<std::size_t>(b)];
    for (std::size_t v = 0; v < voices.size(); ++v) {
      std::vector<WrittenEvent> events;
      double sum = 0;
      std::size_t count = 0;
      bool sounds = false;
      own[v].each_in(b, [&](const WrittenEvent& e) {
        events.push_back(e);
        sounds = sounds || !e.is_rest;
      });
      if (!sounds) continue;
      (every_note[v] ? *every_note[v] : own[v]).each_in(b, [&](const WrittenEvent& e) {
        if (!e.is_rest) {
          sum += e.pitch;
          ++count;
        }
      });
      std::string key = with_meter ? tied_rhythm_key(events) : rhythm_key(events);
      choice.sounding.push_back(
          Sounding{v, events, std::move(key), count == 0 ? 0.0 : sum / static_cast<double>(count)});
    }
    if (choice.sounding.empty()) continue;
    if (with_meter) mark_tied_unisons(choice.sounding);
    const bool same = std::all_of(choice.sounding.begin(), choice.sounding.end(),
                                  [&](const Sounding& s) { return s.key == choice.sounding.front().key; });
    if (same) {
      const BarChoice* previous = b > 0 ? &choices[static_cast<std::size_t>(b - 1)] : nullptr;
      const bool tied_in = std::any_of(choice.sounding.begin(), choice.sounding.end(), [&](const Sounding& s) {
        const auto note = first_note(s.events);
        return note != s.events.end() && note->tied_from;
      });
      if (with_meter && previous != nullptr && previous->split && tied_in) take_split(choice, *previous);
      continue;
    }
    std::vector<Sounding> ordered = choice.sounding;
    if (ranked) {
      tsr::stable_sort_by_key_nan_last(ordered, [&](const Sounding& s) { return ranks[s.voice]; }, true);
    } else {
      tsr::stable_sort_by_key_nan_last(ordered, [](const Sounding& s) { return s.mean; }, true);
    }
    choice.split = true;
    std::vector<std::string> group_keys;
    for (const auto& s : ordered) {
      if (s.key == ordered.front().key) {
        choice.lead.push_back(s.voice);
        continue;
      }
      if (!with_meter) {
        if (choice.groups.empty()) choice.groups.emplace_back();
        choice.groups.back().push_back(s.voice);
        continue;
      }
      const auto found = std::find(group_keys.begin(), group_keys.end(), s.key);
      if (found != group_keys.end()) {
        choice.groups[static_cast<std::size_t>(found - group_keys.begin())].push_back(s.voice);
      } else if (choice.groups.size() <= 1) {
        choice.groups.push_back({s.voice});
        group_keys.push_back(s.key);
      } else {
        // A fourth rhythm on the staff shares the last group's line, which
        // may write its notes shorter or leave them out.
        choice.groups.back().push_back(s.voice);
        plan.warnings.push_back(transcribe::Warning{b, first_note(s.events)->start, std::string(kSharedLine)});
      }
    }
  }
  // The voices whose note is held over the bar line from bar `b` into the next.
  const auto held_over = [&](std::size_t b) {
    std::vector<std::size_t> out;
    for (const Sounding& s : choices[b].sounding) {
      const auto last = std::find_if(s.events.rbegin(), s.events.rend(), [](const WrittenEvent& e) { return !e.is_rest; });
      if (last == s.events.rend() || !last->tied_to) continue;
      for (const Sounding& t : choices[b + 1].sounding) {
        const auto note = first_note(t.events);
        if (t.voice == s.voice && note != t.events.end() && note->tied_from) out.push_back(s.voice);
      }
    }
    return out;
  };
  // A split bar whose group holds notes over the bar line that the split bar
  // beside it writes in different groups is split into those groups as well,
  // while it keeps to a lead and two further groups; its other voices stay
  // with the first of them.
  const auto part_like = [&](BarChoice& bar, const BarChoice& beside, const std::vector<std::size_t>& held) {
    if (!bar.split || !beside.split || held.empty()) return;
    const auto role = [&](std::size_t v) -> std::size_t {
      if (in(beside.lead, v)) return 0;
      for (std::size_t g = 0; g < beside.groups.size(); ++g)
        if (in(beside.groups[g], v)) return g + 1;
      return beside.groups.size() + 1;
    };
    // Each group of the bar cut by the roles of its held voices, roles in order.
    const auto cut = [&](const std::vector<std::size_t>& group) {
      std::map<std::size_t, std::vector<std::size_t>> by_role;
      for (const std::size_t v : group)
        if (in(held, v)) by_role[role(v)].push_back(v);
      std::vector<std::vector<std::size_t>> pieces;
      for (auto& [r, list] : by_role) pieces.push_back(std::move(list));
      if (pieces.empty()) return std::vector<std::vector<std::size_t>>{group};
      for (const std::size_t v : group)
        if (!in(held, v)) pieces.front().push_back(v);
      return pieces;
    };
    auto lead = cut(bar.lead);
    std::vector<std::vector<std::size_t>> groups(lead.begin() + 1, lead.end());
    for (const auto& g : bar.groups) {
      const auto pieces = cut(g);
      groups.insert(groups.end(), pieces.begin(), pieces.end());
    }
    if (groups.size() > 2) return;
    bar.lead = std::move(lead.front());
    bar.groups = std::move(groups);
  };
  if (with_meter && !choices.empty()) {
    for (std::size_t b = 1; b < choices.size(); ++b) part_like(choices[b], choices[b - 1], held_over(b - 1));
    // A bar of one rhythm whose notes are held into a split bar takes its
    // split, from the last bar back, so that a note held over several bars of
    // one rhythm stays in its group too.
    for (std::size_t b = choices.size() - 1; b-- > 0;) {
      const std::vector<std::size_t> held = held_over(b);
      if (held.empty() || choices[b].sounding.empty() || !choices[b + 1].split) continue;
      if (choices[b].split) part_like(choices[b], choices[b + 1], held);
      else take_split(choices[b], choices[b + 1]);
    }
    // A bar of one rhythm that notes are held into from a bar split only by
    // the passes above takes that split too, from the first bar on.
    for (std::size_t b = 1; b < choices.size(); ++b)
      if (!choices[b].split && choices[b - 1].split && !held_over(b - 1).empty()) take_split(choices[b], choices[b - 1]);
  }

  Planner planner{voices, owner, settings, {}, {}, {}};
  for (std::int64_t b = 0; b < plan.bar_count; ++b) {
    const BarChoice& choice = choices[static_cast<std::size_t>(b)];
    StaffBarPlan bar;
    if (choice.sounding.empty()) {
      plan.bars.push_back(std::move(bar));
      continue;
    }
    if (!choice.split) {
      std::vector<std::size_t> set;
      if (!with_meter) {
        for (std::size_t v = 0; v < voices.size(); ++v) set.push_back(v);
      } else {
        for (const auto& s : choice.sounding) set.push_back(s.voice);
      }
      bar.parts.push_back(planner.part(set, b, StemPolicy::Auto));
      plan.bars.push_back(std::move(bar));
      continue;
    }
    BarPart lead_part = planner.part(choice.lead, b, StemPolicy::Up);
    std::vector<WrittenEvent> rests;
    collect_rests(lead_part, rests);
    bar.parts.push_back(std::move(lead_part));
    for (const auto& g : choice.groups) {
      BarPart p = planner.part(g, b, StemPolicy::Down);
      p.other_rests = rests;
      collect_rests(p, rests);
      bar.parts.push_back(std::move(p));
    }
    plan.bars.push_back(std::move(bar));
  }
  plan.lost = std::move(planner.lost);
  plan.lost.insert(plan.lost.end(), own_lost.begin(), own_lost.end());
  return plan;
}

}  // namespace notation_core::engrave::plan
