#include "stage/enumeration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "stage/members.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

namespace {

using model::PitchClass;

std::int64_t whole(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x)); }

bool usable(std::int64_t p) { return p >= 28 && p <= 96; }

PitchClass class_of(std::int64_t p) { return ((p % 12) + 12) % 12; }

bool has(std::span<const PitchClass> set, PitchClass c) { return std::find(set.begin(), set.end(), c) != set.end(); }

// Integer pitches from R - 12 to R + 12, other than R, usable, whose class
// passes `keep`.
template <class Keep>
std::vector<double> neighbours(double pitch, Keep&& keep) {
  std::vector<double> out;
  // Far outside the usable range nothing lies within an octave of it.
  const std::int64_t r = std::clamp<std::int64_t>(whole(pitch), -1000, 1000);
  for (std::int64_t p = std::max<std::int64_t>(r - 12, 28); p <= std::min<std::int64_t>(r + 12, 96); ++p) {
    if (p != r && usable(p) && keep(class_of(p))) out.push_back(static_cast<double>(p));
  }
  return out;
}

const model::PlannedChord* chord_at(const RunContext& run, std::size_t v) {
  return v < run.chords.size() ? &run.chords[v] : nullptr;
}

// A copy of the moves with room for `more` further moves.
Moves with_room(const Moves& moves, std::size_t more) {
  Moves out;
  out.reserve(moves.size() + more);
  out.assign(moves.begin(), moves.end());
  return out;
}

// The place in the vertical of each part of the order (its first note
// there); false when the sizes differ or a part strikes nothing.
bool register_places(std::span<const NoteMove> vertical, std::span<const std::size_t> order,
                     std::vector<std::size_t>& at) {
  at.clear();
  if (vertical.size() != order.size()) return false;
  for (const std::size_t p : order) {
    const auto it = std::find_if(vertical.begin(), vertical.end(), [&](const NoteMove& m) { return m.part == p; });
    if (it == vertical.end()) return false;
    at.push_back(static_cast<std::size_t>(it - vertical.begin()));
  }
  return true;
}

// Fills `out` with the moves that hand the vertical's pitches (`pitches`,
// one per vertical note) to the parts in register order, `at` from
// register_places. `sorted` is scratch room.
void relabel_into(std::span<const NoteMove> vertical, std::span<const double> pitches,
                  std::span<const std::size_t> at, std::vector<double>& sorted, Moves& out) {
  out.clear();
  sorted.assign(pitches.begin(), pitches.end());
  // Highest first; an insertion sort keeps equal pitches in their order.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const double x = sorted[i];
    std::size_t j = i;
    for (; j > 0 && x > sorted[j - 1]; --j) sorted[j] = sorted[j - 1];
    sorted[j] = x;
  }
  for (std::size_t k = 0; k < at.size(); ++k) {
    const NoteMove& n = vertical[at[k]];
    if (pitches[at[k]] != sorted[k]) out.push_back({n.part, n.note, sorted[k]});
  }
}

}  // namespace

std::vector<std::size_t> mean_pitch_order(std::span<const Part> parts) {
  std::vector<double> mean(parts.size(), -std::numeric_limits<double>::infinity());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].empty()) continue;
    double sum = 0;
    for (const StageNote& n : parts[p]) sum += n.pitch;
    mean[p] = sum / static_cast<double>(parts[p].size());
  }
  std::vector<std::size_t> order(parts.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mean[a] > mean[b]; });
  return order;
}

std::optional<std::pair<std::size_t, std::size_t>> onset_span(const RunContext& run, const StageNote& note) {
  std::optional<std::pair<std::size_t, std::size_t>> span;
  for (std::size_t i = 0; i < run.tune.size(); ++i) {
    const double t = run.tune[i].start;
    if (note.start - 1e-9 <= t && t < note.start + note.duration - 1e-9) {
      if (!span) span.emplace(i, i);
      span->second = i;
    }
  }
  return span;
}

Candidates enumerate_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                std::span<const NoteMove> window, std::span<const std::size_t> order,
                                bool previous_notes, bool chord_members) {
  Candidates out;
  // 1. The window's pitch classes.
  std::vector<PitchClass> set;
  const model::PlannedChord* chord = chord_at(run, v);
  if (chord != nullptr) set.insert(set.end(), chord->pcs.begin(), chord->pcs.end());
  for (const auto& [pitch, identity] : faults::parts_at(run, parts, v)) {
    if (identity != 0) set.push_back(model::pc(pitch));
  }
  if (v < run.tune.size()) {
    const PitchClass tune = model::pc(run.tune[v].pitch);
    const bool tone = chord != nullptr && has(chord->pcs, tune);
    if (!chord_members || tone) set.push_back(tune);
  }
  const auto in_set = [&](PitchClass c) { return has(set, c); };
  // 2, 3. The product of the alternatives.
  std::vector<Moves> list{Moves{}};
  for (const NoteMove& note : window) {
    std::vector<double> alternatives{note.pitch};
    for (const double p : neighbours(note.pitch, in_set)) alternatives.push_back(p);
    std::vector<Moves> next;
    next.reserve(std::min(list.size() * alternatives.size(), kProductCap));
    bool full = false;
    for (const Moves& combination : list) {
      for (const double alternative : alternatives) {
        if (next.size() >= kProductCap) {
          full = true;
          break;
        }
        if (alternative == note.pitch) {
          next.push_back(combination);
          continue;
        }
        Moves c = with_room(combination, 1);
        c.push_back({note.part, note.note, alternative});
        next.push_back(std::move(c));
      }
      if (full) break;
    }
    if (next.size() >= kProductCap) out.capped = true;
    list = std::move(next);
  }
  // 4. Relabelled variants, when every part strikes a note here.
  if (window.size() == parts.size() && !window.empty()) {
    std::vector<Moves> variants;
    std::vector<std::size_t> at;
    // Without every part of the order in the window no combination has a
    // relabelled variant; only the cap is checked below.
    const bool placed = register_places(window, order, at);
    std::vector<double> pitches(window.size());
    std::vector<double> sorted;
    Moves relabel;
    for (const Moves& combination : placed ? std::span<const Moves>(list) : std::span<const Moves>()) {
      if (list.size() + variants.size() >= kRelabelCap) {
        out.capped = true;
        break;
      }
      for (std::size_t i = 0; i < window.size(); ++i) {
        pitches[i] = window[i].pitch;
        for (const NoteMove& m : combination) {
          if (m.part == window[i].part && m.note == window[i].note) pitches[i] = m.pitch;
        }
      }
      relabel_into(window, pitches, at, sorted, relabel);
      if (relabel.empty()) continue;
      Moves variant;
      variant.reserve(combination.size() + relabel.size());
      for (const NoteMove& m : combination) {
        const bool relabelled =
            std::any_of(relabel.begin(), relabel.end(), [&](const NoteMove& r) { return r.part == m.part; });
        if (!relabelled) variant.push_back(m);
      }
      variant.insert(variant.end(), relabel.begin(), relabel.end());
      variants.push_back(std::move(variant));
    }
    if (list.size() + variants.size() >= kRelabelCap) out.capped = true;
    list.insert(list.end(), std::make_move_iterator(variants.begin()), std::make_move_iterator(variants.end()));
  }
  // 5. Variants that also move the note before a window note.
  if (previous_notes) {
    const bool was_capped = out.capped;
    std::vector<Moves> variants;
    bool stop = false;
    for (const NoteMove& note : window) {
      if (note.note == 0 || stop) continue;
      const double before = moved_note(parts, {note.part, note.note - 1, 0}).pitch;
      const std::vector<double> alternatives = neighbours(before, in_set);
      const std::size_t bases = was_capped ? std::min<std::size_t>(1, list.size()) : list.size();
      for (std::size_t b = 0; b < bases && !stop; ++b) {
        for (const double a : alternatives) {
          if (list.size() + variants.size() >= kPreviousNoteCap) {
            out.capped = true;
            stop = true;
            break;
          }
          Moves c = with_room(list[b], 1);
          c.push_back({note.part, note.note - 1, a});
          variants.push_back(std::move(c));
        }
      }
      if (was_capped) stop = true;
    }
    list.insert(list.end(), std::make_move_iterator(variants.begin()), std::make_move_iterator(variants.end()));
  }
  // 6. No empty candidate.
  std::erase_if(list, [](const Moves& c) { return c.empty(); });
  out.list = std::move(list);
  return out;
}

Moves relabel_at(std::span<const NoteMove> vertical, std::span<const std::size_t> order) {
  std::vector<std::size_t> at;
  if (!register_places(vertical, order, at)) return {};
  std::vector<double> pitches;
  for (const NoteMove& m : vertical) pitches.push_back(m.pitch);
  std::vector<double> sorted;
  Moves out;
  relabel_into(vertical, pitches, at, sorted, out);
  return out;
}

std::vector<Moves> tune_clash_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                         std::span<const NoteMove> window, std::span<const std::int64_t> consonances,
                                         std::uint16_t scale_mask) {
  std::vector<Moves> out;
  if (scale_mask == 0 || v >= run.tune.size()) return out;
  const model::PlannedChord* chord = chord_at(run, v);
  const PitchClass tune = model::pc(run.tune[v].pitch);
  if (chord != nullptr && has(chord->pcs, tune)) return out;
  std::vector<PitchClass> taken;
  if (chord != nullptr) taken = chord->pcs;
  for (const auto& [pitch, identity] : faults::parts_at(run, parts, v)) taken.push_back(model::pc(pitch));
  taken.push_back(tune);
  std::vector<PitchClass> allowed;
  for (const std::int64_t k : consonances) {
    const PitchClass c = class_of(tune + k);
    if ((scale_mask >> c & 1u) != 0 && !has(taken, c)) allowed.push_back(c);
  }
  for (const NoteMove& note : window) {
    for (const double f : neighbours(note.pitch, [&](PitchClass c) { return has(allowed, c); })) {
      out.push_back(Moves{{note.part, note.note, f}});
    }
  }
  return out;
}

Candidates sixfour_pair_candidates(const RunContext& run, std::span<const Part> parts, std::span<const NoteMove> window,
                                   std::span<const Moves> existing) {
  Candidates out;
  for (const NoteMove& note : window) {
    const Part& part = parts[note.part];
    std::vector<std::size_t> around;
    if (note.note > 0) around.push_back(note.note - 1);
    if (note.note + 1 < part.size()) around.push_back(note.note + 1);
    for (const std::size_t k : around) {
      const auto span = onset_span(run, part[k]);
      if (!span) continue;
      const auto in_every_chord = [&](PitchClass c) {
        for (std::size_t o = span->first; o <= span->second; ++o) {
          const model::PlannedChord* chord = chord_at(run, o);
          if (chord == nullptr || !has(chord->pcs, c)) return false;
        }
        return true;
      };
      const std::vector<double> alternatives = neighbours(part[k].pitch, in_every_chord);
      std::vector<const Moves*> bases;
      static const Moves empty;
      bases.push_back(&empty);
      for (const Moves& c : existing) {
        const bool moves_it =
            std::any_of(c.begin(), c.end(), [&](const NoteMove& m) { return m.part == note.part && m.note == k; });
        if (!c.empty() && c.size() <= 2 && !moves_it) bases.push_back(&c);
      }
      for (const Moves* base : bases) {
        for (const double a : alternatives) {
          if (existing.size() + out.list.size() >= kSixFourCap) {
            out.capped = true;
            return out;
          }
          Moves c = with_room(*base, 1);
          c.push_back({note.part, k, a});
          out.list.push_back(std::move(c));
        }
      }
    }
  }
  return out;
}

bool candidate_key_into(std::span<const NoteMove> candidate, Moves& key) {
  key.assign(candidate.begin(), candidate.end());
  std::sort(key.begin(), key.end(), [](const NoteMove& a, const NoteMove& b) {
    if (a.part != b.part) return a.part < b.part;
    if (a.note != b.note) return a.note < b.note;
    return a.pitch < b.pitch;
  });
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (key[i].part == key[i - 1].part && key[i].note == key[i - 1].note) return false;
  }
  return true;
}

std::optional<Moves> candidate_key(std::span<const NoteMove> candidate) {
  Moves key;
  if (!candidate_key_into(candidate, key)) return std::nullopt;
  return key;
}

std::size_t distinct_candidates(std::span<const Moves> list) {
  std::vector<Moves> keys;
  std::size_t unkeyed = 0;
  for (const Moves& c : list) {
    if (auto k = candidate_key(c)) keys.push_back(std::move(*k));
    else ++unkeyed;
  }
  const auto less = [](const Moves& a, const Moves& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const NoteMove& x, const NoteMove& y) {
      return std::tie(x.part, x.note, x.pitch) < std::tie(y.part, y.note, y.pitch);
    });
  };
  std::sort(keys.begin(), keys.end(), less);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys.size() + unkeyed;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
