#include "stage/enumeration.hpp"

#include <algorithm>
#include <array>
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

// Adds to `out` the integer pitches from R - 12 to R + 12, other than R,
// usable, whose class passes `keep`.
template <class Keep>
void neighbours_into(double pitch, Keep&& keep, std::vector<double>& out) {
  // Far outside the usable range nothing lies within an octave of it.
  const std::int64_t r = std::clamp<std::int64_t>(whole(pitch), -1000, 1000);
  for (std::int64_t p = std::max<std::int64_t>(r - 12, 28); p <= std::min<std::int64_t>(r + 12, 96); ++p) {
    if (p != r && usable(p) && keep(class_of(p))) out.push_back(static_cast<double>(p));
  }
}

// The pitch classes 0 to 11 of a list as bits; other values never match a
// class.
std::uint16_t class_bits(std::span<const PitchClass> set) {
  std::uint16_t bits = 0;
  for (const PitchClass c : set) {
    if (c >= 0 && c < 12) bits = static_cast<std::uint16_t>(bits | (1u << c));
  }
  return bits;
}

void add_class(std::uint16_t& bits, PitchClass c) {
  if (c >= 0 && c < 12) bits = static_cast<std::uint16_t>(bits | (1u << c));
}

const model::PlannedChord* chord_at(const RunContext& run, std::size_t v) {
  return v < run.chords.size() ? &run.chords[v] : nullptr;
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

// Whether `at` names no place twice.
bool each_place_once(std::span<const std::size_t> at) {
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      if (at[i] == at[j]) return false;
    }
  }
  return true;
}

// Whether the vertical's pitches (`pitches`, one per vertical note) already
// fall in register order, `at` from register_places naming each vertical
// note once (`placed_once`): they are their own sorted list, so nothing
// moves. None is NaN, as every one is compared.
bool in_register_order(std::span<const double> pitches, std::span<const std::size_t> at, bool placed_once) {
  if (!placed_once || at.size() < 2 || at.size() != pitches.size()) return false;
  std::size_t k = 1;
  while (k < at.size() && pitches[at[k - 1]] >= pitches[at[k]]) ++k;
  return k == at.size();
}

// Fills `out` with the moves that hand the vertical's pitches (`pitches`,
// one per vertical note) to the parts in register order, `at` from
// register_places. `sorted` is scratch room. Pitches in_register_order
// answers true for move nothing: callers ask it first and spare the sort.
void relabel_into(std::span<const NoteMove> vertical, std::span<const double> pitches,
                  std::span<const std::size_t> at, std::vector<double>& sorted, Moves& out) {
  out.clear();
  // A few pitches sort on the stack; more in `sorted`. Each place is
  // written before it is read.
  std::array<double, 8> few;
  double* into = few.data();
  if (pitches.size() > few.size()) {
    sorted.resize(pitches.size());
    into = sorted.data();
  }
  // Highest first; an insertion sort keeps equal pitches in their order.
  for (std::size_t i = 0; i < pitches.size(); ++i) {
    const double x = pitches[i];
    std::size_t j = i;
    for (; j > 0 && x > into[j - 1]; --j) into[j] = into[j - 1];
    into[j] = x;
  }
  for (std::size_t k = 0; k < at.size(); ++k) {
    const NoteMove& n = vertical[at[k]];
    if (pitches[at[k]] != into[k]) out.push_back({n.part, n.note, into[k]});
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

namespace {

// Room the candidate lists reuse from one window to the next.
struct Scratch {
  std::vector<double> alternatives;  // per window note: its pitch, then its neighbours
  std::vector<std::size_t> starts;   // where each note's alternatives begin, and the end
  std::vector<std::size_t> digits;   // the alternative each note takes
  std::vector<double> before;
  std::vector<std::size_t> at;
  std::vector<double> pitches;
  std::vector<double> sorted;
  faults::Vertical vertical;
  Moves relabel;
  std::vector<std::size_t> bases;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

bool starts_ascend(const RunContext& run) { return model::starts_rise(run.tune); }

std::optional<std::pair<std::size_t, std::size_t>> onset_span_ascending(const RunContext& run, const StageNote& note) {
  // Over ascending starts both tests of onset_span change their answer at
  // most once, so the onsets passing both are one run.
  const double low = note.start - 1e-9;
  const double high = note.start + note.duration - 1e-9;
  const auto begin = run.tune.begin();
  const auto first = std::partition_point(begin, run.tune.end(), [&](const model::TuneNote& t) { return !(low <= t.start); });
  const auto end = std::partition_point(begin, run.tune.end(), [&](const model::TuneNote& t) { return t.start < high; });
  if (!(first < end)) return std::nullopt;
  return std::pair{static_cast<std::size_t>(first - begin), static_cast<std::size_t>(end - begin) - 1};
}

Candidates enumerate_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                std::span<const NoteMove> window, std::span<const std::size_t> order,
                                bool previous_notes, bool chord_members) {
  CandidateList list;
  Candidates out;
  out.capped = enumerate_candidates_into(run, parts, v, window, order, previous_notes, chord_members, list);
  out.list.assign(list.view().begin(), list.view().end());
  return out;
}

bool enumerate_candidates_into(const RunContext& run, std::span<const Part> parts, std::size_t v,
                               std::span<const NoteMove> window, std::span<const std::size_t> order,
                               bool previous_notes, bool chord_members, CandidateList& out) {
  Scratch& s = scratch();
  out.clear();
  bool capped = false;
  // 1. The window's pitch classes.
  std::uint16_t set = 0;
  const model::PlannedChord* chord = chord_at(run, v);
  if (chord != nullptr) set = class_bits(chord->pcs);
  faults::parts_at_into(run, parts, v, s.vertical);
  for (const auto& [pitch, identity] : s.vertical) {
    if (identity != 0) add_class(set, model::pc(pitch));
  }
  if (v < run.tune.size()) {
    const PitchClass tune = model::pc(run.tune[v].pitch);
    const bool tone = chord != nullptr && has(chord->pcs, tune);
    if (!chord_members || tone) add_class(set, tune);
  }
  const auto in_set = [set](PitchClass c) { return (set >> c & 1u) != 0; };
  // 2, 3. The product of the alternatives: each note's own pitch, then its
  // neighbours, the last note varying fastest, cut after the first
  // kProductCap combinations.
  s.alternatives.clear();
  s.starts.clear();
  std::size_t count = 1;
  for (const NoteMove& note : window) {
    s.starts.push_back(s.alternatives.size());
    s.alternatives.push_back(note.pitch);
    neighbours_into(note.pitch, in_set, s.alternatives);
    count = std::min(count * (s.alternatives.size() - s.starts.back()), kProductCap);
    if (count >= kProductCap) capped = true;
  }
  s.starts.push_back(s.alternatives.size());
  s.digits.assign(window.size(), 0);
  // The lists as plain pointers, read once: the candidates written below
  // never move them, and the loops need not load them again after each
  // move they write.
  const double* const alternatives = s.alternatives.data();
  const std::size_t* const starts = s.starts.data();
  std::size_t* const digits = s.digits.data();
  for (std::size_t e = 0; e < count; ++e) {
    Moves& c = out.push();
    for (std::size_t i = 0; i < window.size(); ++i) {
      const double alternative = alternatives[starts[i] + digits[i]];
      if (alternative != window[i].pitch) c.push_back({window[i].part, window[i].note, alternative});
    }
    for (std::size_t i = window.size(); i-- > 0;) {
      if (++digits[i] < starts[i + 1] - starts[i]) break;
      digits[i] = 0;
    }
  }
  // 4. Relabelled variants, when every part strikes a note here.
  if (window.size() == parts.size() && !window.empty()) {
    const std::size_t products = out.size();
    // Without every part of the order in the window no combination has a
    // relabelled variant; only the cap is checked below.
    const bool placed = register_places(window, order, s.at);
    const bool placed_once = placed && each_place_once(s.at);
    s.pitches.resize(window.size());
    // When no two window notes are one note, a combination's pitches are
    // the alternatives its digits name; else the last move of a note wins.
    bool own_notes = true;
    for (std::size_t i = 0; i < window.size() && own_notes; ++i) {
      for (std::size_t j = i + 1; j < window.size(); ++j) {
        if (window[i].part == window[j].part && window[i].note == window[j].note) own_notes = false;
      }
    }
    // The combination's pitches, likewise as a plain pointer.
    double* const pitches = s.pitches.data();
    const std::span<const double> combination(pitches, window.size());
    const std::span<const std::size_t> at = s.at;
    std::fill(digits, digits + window.size(), 0);
    for (std::size_t i = 0; i < window.size(); ++i) pitches[i] = alternatives[starts[i]];
    for (std::size_t c = 0; placed && c < products; ++c) {
      if (out.size() >= kRelabelCap) {
        capped = true;
        break;
      }
      if (own_notes) {
        // The next combination: only the notes whose digit turns take
        // another pitch.
        for (std::size_t i = window.size(); c > 0 && i-- > 0;) {
          const bool turns = ++digits[i] < starts[i + 1] - starts[i];
          if (!turns) digits[i] = 0;
          pitches[i] = alternatives[starts[i] + digits[i]];
          if (turns) break;
        }
      } else {
        for (std::size_t i = 0; i < window.size(); ++i) {
          pitches[i] = window[i].pitch;
          for (const NoteMove& m : out[c]) {
            if (m.part == window[i].part && m.note == window[i].note) pitches[i] = m.pitch;
          }
        }
      }
      if (in_register_order(combination, at, placed_once)) continue;
      relabel_into(window, combination, at, s.sorted, s.relabel);
      if (s.relabel.empty()) continue;
      // The relabelled parts as bits; a part past the bits is looked up.
      std::uint64_t relabelled_parts = 0;
      bool beyond_bits = false;
      for (const NoteMove& r : s.relabel) {
        if (r.part < 64) relabelled_parts |= std::uint64_t{1} << r.part;
        else beyond_bits = true;
      }
      Moves& variant = out.push();
      for (const NoteMove& m : out[c]) {
        const bool relabelled =
            m.part < 64 ? (relabelled_parts >> m.part & 1u) != 0
                        : beyond_bits && std::any_of(s.relabel.begin(), s.relabel.end(),
                                                     [&](const NoteMove& r) { return r.part == m.part; });
        if (!relabelled) variant.push_back(m);
      }
      variant.insert(variant.end(), s.relabel.begin(), s.relabel.end());
    }
    if (out.size() >= kRelabelCap) capped = true;
  }
  // 5. Variants that also move the note before a window note.
  if (previous_notes) {
    const bool was_capped = capped;
    const std::size_t listed = out.size();
    bool stop = false;
    for (const NoteMove& note : window) {
      if (note.note == 0 || stop) continue;
      const double before = moved_note(parts, {note.part, note.note - 1, 0}).pitch;
      s.before.clear();
      neighbours_into(before, in_set, s.before);
      const std::size_t bases = was_capped ? std::min<std::size_t>(1, listed) : listed;
      for (std::size_t b = 0; b < bases && !stop; ++b) {
        for (const double a : s.before) {
          if (out.size() >= kPreviousNoteCap) {
            capped = true;
            stop = true;
            break;
          }
          Moves& c = out.push();
          const Moves& base = out[b];
          c.assign(base.begin(), base.end());
          c.push_back({note.part, note.note - 1, a});
        }
      }
      if (was_capped) stop = true;
    }
  }
  // 6. No empty candidate. Only the first combination can be one: every
  // other takes a neighbour somewhere, and a neighbour is a whole pitch
  // other than the note's rounded one, so never the note's own; a variant
  // always adds a move.
  if (!out.empty() && out[0].empty()) out.drop_first();
  return capped;
}

Moves relabel_at(std::span<const NoteMove> vertical, std::span<const std::size_t> order) {
  std::vector<std::size_t> at;
  if (!register_places(vertical, order, at)) return {};
  std::vector<double> pitches;
  for (const NoteMove& m : vertical) pitches.push_back(m.pitch);
  std::vector<double> sorted;
  Moves out;
  if (!in_register_order(pitches, at, each_place_once(at))) relabel_into(vertical, pitches, at, sorted, out);
  return out;
}

std::vector<Moves> tune_clash_candidates(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                         std::span<const NoteMove> window, std::span<const std::int64_t> consonances,
                                         std::uint16_t scale_mask) {
  CandidateList list;
  tune_clash_candidates_into(run, parts, v, window, consonances, scale_mask, list);
  return {list.view().begin(), list.view().end()};
}

void tune_clash_candidates_into(const RunContext& run, std::span<const Part> parts, std::size_t v,
                                std::span<const NoteMove> window, std::span<const std::int64_t> consonances,
                                std::uint16_t scale_mask, CandidateList& out) {
  if (scale_mask == 0 || v >= run.tune.size()) return;
  const model::PlannedChord* chord = chord_at(run, v);
  const PitchClass tune = model::pc(run.tune[v].pitch);
  if (chord != nullptr && has(chord->pcs, tune)) return;
  Scratch& s = scratch();
  std::uint16_t taken = chord != nullptr ? class_bits(chord->pcs) : 0;
  faults::parts_at_into(run, parts, v, s.vertical);
  for (const auto& [pitch, identity] : s.vertical) add_class(taken, model::pc(pitch));
  add_class(taken, tune);
  std::uint16_t allowed = 0;
  for (const std::int64_t k : consonances) {
    const PitchClass c = class_of(tune + k);
    if ((scale_mask >> c & 1u) != 0 && (taken >> c & 1u) == 0) add_class(allowed, c);
  }
  for (const NoteMove& note : window) {
    s.before.clear();
    neighbours_into(note.pitch, [allowed](PitchClass c) { return (allowed >> c & 1u) != 0; }, s.before);
    for (const double f : s.before) out.push().push_back({note.part, note.note, f});
  }
}

Candidates sixfour_pair_candidates(const RunContext& run, std::span<const Part> parts, std::span<const NoteMove> window,
                                   std::span<const Moves> existing) {
  CandidateList list;
  for (const Moves& c : existing) list.push().assign(c.begin(), c.end());
  Candidates out;
  out.capped = sixfour_pair_candidates_into(run, parts, window, list);
  out.list.assign(list.view().begin() + static_cast<std::ptrdiff_t>(existing.size()), list.view().end());
  return out;
}

bool sixfour_pair_candidates_into(const RunContext& run, std::span<const Part> parts,
                                  std::span<const NoteMove> window, CandidateList& list) {
  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  Scratch& s = scratch();
  const std::size_t existing = list.size();
  for (const NoteMove& note : window) {
    const Part& part = parts[note.part];
    std::array<std::size_t, 2> around{};
    std::size_t arounds = 0;
    if (note.note > 0) around[arounds++] = note.note - 1;
    if (note.note + 1 < part.size()) around[arounds++] = note.note + 1;
    for (std::size_t j = 0; j < arounds; ++j) {
      const std::size_t k = around[j];
      const auto span = onset_span(run, part[k]);
      if (!span) continue;
      const auto in_every_chord = [&](PitchClass c) {
        for (std::size_t o = span->first; o <= span->second; ++o) {
          const model::PlannedChord* chord = chord_at(run, o);
          if (chord == nullptr || !has(chord->pcs, c)) return false;
        }
        return true;
      };
      s.before.clear();
      neighbours_into(part[k].pitch, in_every_chord, s.before);
      // The empty base first, then the small existing candidates that leave
      // the neighbour where it is.
      s.bases.assign(1, kEmpty);
      for (std::size_t e = 0; e < existing; ++e) {
        const Moves& c = list[e];
        const bool moves_it =
            std::any_of(c.begin(), c.end(), [&](const NoteMove& m) { return m.part == note.part && m.note == k; });
        if (!c.empty() && c.size() <= 2 && !moves_it) s.bases.push_back(e);
      }
      for (const std::size_t base : s.bases) {
        for (const double a : s.before) {
          if (list.size() >= kSixFourCap) return true;
          Moves& c = list.push();
          if (base != kEmpty) c.assign(list[base].begin(), list[base].end());
          c.push_back({note.part, k, a});
        }
      }
    }
  }
  return false;
}

bool candidate_key_into(std::span<const NoteMove> candidate, Moves& key) {
  key.assign(candidate.begin(), candidate.end());
  const auto less = [](const NoteMove& a, const NoteMove& b) {
    if (a.part != b.part) return a.part < b.part;
    if (a.note != b.note) return a.note < b.note;
    return a.pitch < b.pitch;
  };
  if (key.size() <= 16) {
    // A candidate moves a few notes: the insertion sort std::sort runs on
    // so short a range, step for step, without its setup.
    NoteMove* const first = key.data();
    NoteMove* const last = first + key.size();
    for (NoteMove* i = first == last ? last : first + 1; i != last; ++i) {
      const NoteMove x = *i;
      if (less(x, *first)) {
        std::move_backward(first, i, i + 1);
        *first = x;
      } else {
        NoteMove* hole = i;
        for (NoteMove* next = i - 1; less(x, *next); --next) {
          *hole = *next;
          hole = next;
        }
        *hole = x;
      }
    }
  } else {
    std::sort(key.begin(), key.end(), less);
  }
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
