/*
 * Rewrites the pitches of a lone voice under the melody so that it fits the chords, keeps within
 * its range and moves without large leaps. The melody pitch and chord for each note are gathered
 * once at the start and stay valid because later steps change nothing but pitches. A
 * dynamic-programming search over candidate pitches comes first, then three repair loops, each
 * working on what the step before it left. All four draw on one candidate generator, which already
 * enforces register, scale and the ban on unisons, so each step adds just its own tests and
 * scores. Lower scores win, and infinity marks a forbidden pitch.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_below_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Offsets tried around the present pitch and, in the line search, around the previous note. Zero
// is absent because both pitches are added to the list directly.
constexpr double kMoves[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   6,   7,   8,   9,   10, 12, 14, 17, 19, 24};

// Distance reduced to within an octave but not folded: 13 gives 1, while 11 stays 11, which is why
// the tests below name both 1 and 11.
double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
// These are exact comparisons, so they match whole-semitone distances only.
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool mild(double c) { return c == 2 || c == 10; }
bool clashing(double c) { return harsh(c) || mild(c); }

BelowChordAtPosition triad(double root, std::optional<std::string_view> quality) {
  auto t = output_adapter_basic_triads_chord_lookup::triad_from(root, quality);
  BelowChordAtPosition c;
  c.pitchClasses = std::move(t.pcs);
  c.root = t.root;
  c.fifth = t.fifth;
  return c;
}

// One harmony note's view: melody partner, chord and the register limits under that melody note.
struct Pass {
  // Held by reference, so a Pass must not outlive the arguments it was built from.
  const BasicTriads1vBelowCleanupArgs& args;
  // Distinct pitch classes of the scale; empty means that every pitch is accepted.
  std::vector<double> scale;
  double maxBelow = 0;
  double maxAbove = 0;
  // The general floor. G can raise it for a low melody but never lowers it.
  double F = 0;

  bool in_scale(double x) const { return scale.empty() || contains(scale, pitch_class(x)); }
  // Lowest pitch allowed under melody m. The lower the melody, the lower the minimum this applies:
  // with F at 28, a melody of 50 gives 34, one of 47 gives 33 and one of 60 leaves 28.
  double G(double m) const {
    if (m <= 45) return std::max(F, 31.0);
    if (m <= 48) return std::max(F, 33.0);
    if (m <= 52) return std::max(F, 34.0);
    if (m <= 55) return std::max(F, 35.0);
    return F;
  }
  // Highest pitch allowed for a note below melody m, resolved for a one-voice setting. Notes above
  // the melody are held to maxAbove instead.
  double Q(double m) const {
    output_adapter_range_semantics::BasicTriadsAdaptiveMaxArgs a;
    a.placement = std::string("below");
    a.voiceCount = 1;
    a.voiceIdx = 0;
    a.aboveVoiceCount = 0;
    a.canonicalSide = output_adapter_range_semantics::VoiceDir::Below;
    a.melodyPitch = m;
    a.defaultMaxPitch = maxBelow;
    a.harmonyMaxAboveHeadroom = maxAbove;
    a.harmonyMaxAboveStrictParallel = maxAbove;
    return output_adapter_range_semantics::resolve_basic_triads_adaptive_max_pitch(a);
  }
};

// Preferred distances below the melody. A low melody drops 3 and 4 and gains 15, which favours
// wider spacing there: for m = 50 the targets are 45, 43, 42, 41, 38 and 35.
std::vector<double> below_list(double m) {
  if (m <= 52) return {5, 7, 8, 9, 12, 15};
  return {3, 4, 5, 7, 8, 9, 12};
}

constexpr double kAboveList[] = {3, 4, 5, 7, 8, 9};

bool has_chord(const BelowChordAtPosition& c) { return c.pitchClasses && !c.pitchClasses->empty(); }

// Whether pitch class pc is a chord tone, a known root or a known fifth.
bool chordish(const BelowChordAtPosition& c, double pc) {
  return (c.pitchClasses && contains(*c.pitchClasses, pc)) || (c.root && *c.root == pc) || (c.fifth && *c.fifth == pc);
}

// Tells whether some preferred distance lands on a usable chord tone. If so, the scoring functions
// charge more for going above the melody, and below_node_cost also bans non-chord tones below it.
// With melody 60 and classes 0, 4, 7, distance 5 gives 55, class 7, so the answer is true if range
// and scale admit 55. Without a chord, any usable preferred pitch is enough.
bool has_preferred_tone_below(const Pass& pass, const BelowChordAtPosition& chord, double m) {
  for (const double k : below_list(m)) {
    const double c = m - k;
    if (!(pass.G(m) <= c && c <= pass.Q(m) && pass.in_scale(c))) continue;
    if (!has_chord(chord)) return true;
    if (chordish(chord, pitch_class(c))) return true;
  }
  return false;
}

// Cheap ordering key that decides which candidates survive the cut to 18; the full cost is worked
// out later. With p = 57, m = 60 and classes 0, 4, 7, pitch 55 scores 2 for its movement alone,
// while 57 itself scores 180 as a non-chord tone, so 55 ranks first.
double below_candidate_rank(double c, const BelowChordAtPosition& chord, double p, double m, bool found) {
  const double d = std::fabs(c - m);
  const bool above = c > m;
  double D = 0;
  if (!above) {
    D = nearest_distance(d, below_list(m));
  } else if (m <= 52) {
    D = nearest_distance(d, kAboveList);
  } else {
    static constexpr double kHigh[] = {3, 4, 5, 7, 8};
    D = nearest_distance(d, kHigh);
  }
  double key = 28 * D + std::fabs(c - p);
  if (above) key += found ? 220 : 110;
  // Clash charges stop at 8 semitones, so an 11 or a 13 is not penalised here.
  if (d <= 8) {
    if (harsh(cls(d))) key += above ? 1200 : 1700;
    if (mild(cls(d))) key += above ? 360 : 600;
  }
  // Added on top of the clash charge: a whole tone below the melody costs 600 + 1600.
  if (!above && d < 3) key += 1600;
  if (has_chord(chord) && !chordish(chord, pitch_class(c))) key += above ? 56 : 180;
  return key;
}

// Gathers pitches near p, near the previous note, at preferred distances and on chord tones in
// nearby octaves, then filters and ranks them. The result holds at most 18 pitches, may be empty,
// and need not contain p.
std::vector<double> below_candidate_pitches(const Pass& pass, const BelowChordAtPosition& chord, double p, double m,
                                            std::optional<double> prev) {
  std::vector<double> list{p};
  if (prev && *prev != p) add_unique(list, *prev);
  for (const double d : kMoves) {
    add_unique(list, p + d);
    if (prev) add_unique(list, *prev + d);
  }
  std::vector<double> below_targets;
  for (const double k : below_list(m)) below_targets.push_back(m - k);
  std::vector<double> above_targets;
  if (m <= 52) {
    for (const double k : kAboveList) above_targets.push_back(m + k);
  }
  for (const double x : below_targets) add_unique(list, x);
  for (const double x : above_targets) add_unique(list, x);
  // Puts class pc in the octave of a and in two octaves either side: pc = 7 with a = 55 gives 31,
  // 43, 55, 67 and 79.
  const auto place = [&](double pc, double a) {
    const double o = std::floor(a / 12);
    for (double j = -2; j <= 2; ++j) add_unique(list, (o + j) * 12 + pc);
  };
  if (chord.root) {
    for (const double a : below_targets) place(*chord.root, a);
    place(*chord.root, p);
    place(*chord.root, m - 12);
  }
  if (chord.fifth) {
    for (const double a : below_targets) place(*chord.fifth, a);
    place(*chord.fifth, p);
    place(*chord.fifth, m - 7);
  }
  if (has_chord(chord)) {
    std::vector<double> anchors = below_targets;
    anchors.insert(anchors.end(), above_targets.begin(), above_targets.end());
    anchors.push_back(p);
    anchors.push_back(m);
    for (const double a : anchors) {
      for (const double pc : *chord.pitchClasses) place(pc, a);
    }
  }
  const double lo = pass.G(m);
  // One upper limit serves both sides of the melody here, so a pitch below the melody can pass
  // while exceeding Q. below_node_cost applies the separate limits.
  const double hi = std::max(pass.Q(m), pass.maxAbove);
  std::vector<double> kept;
  for (const double c : list) {
    if (lo <= c && c <= hi && c != m && pass.in_scale(c)) kept.push_back(c);
  }
  if (kept.size() >= 2) {
    const bool found = has_preferred_tone_below(pass, chord, m);
    std::vector<std::pair<double, double>> keyed;
    for (const double c : kept) keyed.emplace_back(below_candidate_rank(c, chord, p, m, found), c);
    // NaN keys sort last, which keeps the comparison a valid ordering. Being stable, the sort
    // leaves equal keys in insertion order, so p and the previous pitch come before later
    // additions.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
      if (std::isnan(x.first)) return false;
      return std::isnan(y.first) || x.first < y.first;
    });
    kept.clear();
    for (std::size_t k = 0; k < keyed.size() && k < 18; ++k) kept.push_back(keyed[k].second);
  }
  return kept;
}

// Full cost of giving one note pitch c, where p is its present pitch. Costs may be negative, since
// chord tones earn credit, so only differences between totals carry meaning.
double below_node_cost(const Pass& pass, double c, double p, double m, const BelowChordAtPosition& chord) {
  const double d = std::fabs(c - m);
  const double pc = pitch_class(c);
  const bool above = c > m;
  const bool found = has_preferred_tone_below(pass, chord, m);
  if (c == m || c < pass.G(m) || !pass.in_scale(c) || c > (above ? pass.maxAbove : pass.Q(m))) return kInf;
  double E = 0;
  if (above) {
    // Going above the melody is an option for low melodies only, where there is little room
    // underneath.
    if (m > 52) return kInf;
    E = 30 * nearest_distance(d, kAboveList) + 1.05 * std::fabs(c - p) + (found ? 240 : 120);
  } else {
    // Once a preferred chord tone is reachable below, other classes there are forbidden outright
    // rather than merely charged.
    if (found && has_chord(chord) && !contains(*chord.pitchClasses, pc)) return kInf;
    E = 30 * nearest_distance(d, below_list(m)) + 1.05 * std::fabs(c - p) - 12;
  }
  if (d <= 8) {
    if (harsh(cls(d))) E += above ? 1400 : 2100;
    if (mild(cls(d))) E += above ? 420 : 720;
  }
  if (!above && d < 3) E += 1800;
  if (above && d > 12) E += (d - 12) * 22;
  // Soft limits on the gap below: under a melody of 96, a gap of 12 adds 3 * 64 = 192, while under
  // a melody of 72 a gap of 20 adds 4 * 16 = 64.
  if (!above) {
    if (m >= 95 && d > 9) E += (d - 9) * 64;
    if (m < 95 && d > 16) E += (d - 16) * 16;
  }
  if (has_chord(chord)) {
    if (contains(*chord.pitchClasses, pc)) {
      E -= 36;
    } else if ((chord.root && *chord.root == pc) || (chord.fifth && *chord.fifth == pc)) {
      E -= 22;
    } else {
      E += above ? 64 : 220;
    }
  }
  // Under a low melody the root and fifth earn extra credit beyond the chord-tone credit, so a
  // listed root gains 36 + 38 = 74 in total.
  if (!above && m <= 52) {
    if (chord.root && *chord.root == pc) {
      E -= 38;
    } else if (chord.fifth && *chord.fifth == pc) {
      E -= 20;
    }
  }
  output_adapter_full_chords_sophistication::SingleVoiceSophisticationArgs s;
  s.root_pc = chord.root;
  s.fifth_pc = chord.fifth;
  if (chord.pitchClasses) s.chord_pcs = *chord.pitchClasses;
  s.candidate_pitch = c;
  s.reference_pitch = p;
  s.melody_pitch = m;
  return E + output_adapter_full_chords_sophistication::score_full_chords_single_voice_sophistication(s);
}

struct LineCandidate {
  double pitch = 0;
  double cost = 0;
  double melodyPitch = 0;
  bool above = false;
};

// Cost of moving between neighbouring notes. It jumps at 10, 12 and 18 semitones: a move of 9
// costs 8.1, one of 10 costs 71, one of 12 costs 216.8 and one of 18 costs 396.2. Changing sides
// of the melody adds 170, and keeping the same interval class to it earns a small credit.
double below_transition_cost(const LineCandidate& a, const LineCandidate& b) {
  const double L = std::fabs(b.pitch - a.pitch);
  double c = 0.9 * L;
  if (L >= 18) {
    c += (L - 17) * 20 + 360;
  } else if (L >= 12) {
    c += (L - 11) * 16 + 190;
  } else if (L >= 10) {
    c += (L - 9) * 10 + 52;
  }
  if (a.above != b.above) c += 170;
  if (cls(a.pitch - a.melodyPitch) == cls(b.pitch - b.melodyPitch)) c -= 6;
  return c;
}

// The note's chord with the allowed classes in place of the chord's own.
BelowChordAtPosition with_classes(const BelowChordAtPosition& chord, std::vector<double> classes) {
  BelowChordAtPosition c = chord;
  c.pitchClasses = std::move(classes);
  return c;
}

}  // namespace

// Finds the chord for one note, where i is a melody position and t a time. A non-empty
// per-position class list takes priority; otherwise the chord states are searched by time. The
// result is empty when neither source has a chord, and the chord-based tests then drop out.
BelowChordAtPosition below_chord_at(const BasicTriads1vBelowCleanupArgs& args, std::size_t i, double t) {
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size() &&
      !(*args.chordPitchClassesByPosition)[i].empty()) {
    // A known root replaces the listed classes with a triad built from root and quality.
    if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) {
      std::optional<std::string_view> quality;
      if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
        quality = *(*args.chordQualities)[i];
      return triad(pitch_class(*(*args.chordRoots)[i]), quality);
    }
    // Without a root, list order decides: the first distinct class becomes the root and the third
    // the fifth, so 0, 4, 7 gives root 0 and fifth 7. Two classes give root and fifth, and a
    // single class leaves the fifth unset.
    std::vector<double> E;
    for (const double x : (*args.chordPitchClassesByPosition)[i]) add_unique(E, pitch_class(x));
    BelowChordAtPosition c;
    c.root = E[0];
    if (E.size() >= 3) {
      c.fifth = E[2];
    } else if (E.size() == 2) {
      c.fifth = E[1];
    }
    c.pitchClasses = std::move(E);
    return c;
  }
  BelowChordAtPosition out;
  double w = -kInf;
  for (const auto& s : args.chordStates) {
    // Keeps the latest state starting no later than t, with a tolerance of 0.01, and does not need
    // the states to be sorted. On equal positions the later entry wins.
    if (!(w <= s.position && s.position <= t + 0.01)) continue;
    const auto interval = chord_metadata::chord_root_interval(s.chord);
    const auto quality = chord_metadata::chord_quality(s.chord);
    if (interval && quality) {
      out = triad(pitch_class(*interval + args.tonic.value_or(0)), *quality);
    } else if (!s.pitchClasses.empty()) {
      std::vector<double> D;
      for (const double x : s.pitchClasses) add_unique(D, pitch_class(x));
      out = BelowChordAtPosition{};
      out.root = D[0];
      double best = kInf;
      for (const double x : D) {
        // Shortest way round the octave between x and the root, from 0 to 6. For classes 0, 4, 7
        // these are 0, 4 and 5, scoring 5, 1 and 0, so 7 becomes the fifth. A class 5 above the
        // root also scores 0, and the first one found is kept.
        const double v = std::min(jsmath::js_rem12(x - D[0] + 12), jsmath::js_rem12(D[0] - x + 12));
        const double score = std::min(std::fabs(v - 7), std::fabs(v - 5));
        if (score < best) {
          best = score;
          out.fifth = x;
        }
      }
      out.pitchClasses = std::move(D);
    } else {
      // A state without usable chord data leaves w alone, so the chord found earlier stays in
      // force.
      continue;
    }
    w = s.position;
  }
  return out;
}

// The margin keeps the present line unless the gain is real: 200 against 188 is accepted, 200
// against 189 is not.
bool line_saving_accepts(double current_cost, double best_cost) { return current_cost - best_cost >= 12; }

// Re-chooses the single voice below the melody as a line of chord tones, then repairs high, clashing and low notes.
void run_output_adapter_basic_triads_1v_below_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const BasicTriads1vBelowCleanupArgs& args) {
  // An unset preset or placement also compares unequal, so the pass then returns without touching
  // the voices.
  if (args.preset != "basic-triads" || args.placement != "below" || voice_count != 1 || voices.size() != 1) return;
  if (args.melodyNotes.empty()) return;
  auto& notes = voices[0].notes;
  const std::size_t n = notes.size();
  if (n == 0) return;
  // The initialisers follow the declaration order of Pass: args, scale, maxBelow, maxAbove, F.
  // Reordering the double fields would swap the limits without any compile error.
  Pass pass{args, {}, args.voiceCeilingCallback(0, "below"), args.voiceCeilingCallback(0, "above"),
            args.harmonyMinPitchBassStrictTriads};
  if (args.scalePitchClasses) {
    for (const double x : *args.scalePitchClasses) add_unique(pass.scale, pitch_class(x));
  }
  const bool aligned = output_adapter_note_lookup::index_aligned(notes, args.melodyNotes);
  std::vector<double> melody;
  std::vector<BelowChordAtPosition> chords;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = args.noteStart(notes[i]);
    melody.push_back(output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, t));
    // The per-position chord lists are read at the melody position that sounds with note i.
    chords.push_back(
        below_chord_at(args, output_adapter_note_lookup::melody_partner_index(args.melodyNotes, aligned, i, t), t));
  }

  // Phase 1: the cheapest line, adopted when it saves at least 12.
  std::vector<std::vector<LineCandidate>> cands(n);
  std::vector<LineCandidate> existing(n);
  bool complete = true;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = notes[i].pitch;
    const double m = melody[i];
    // This is the previous note's pitch before any rewriting, because the chosen line is written
    // back only after the search has finished.
    const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
    const double k = below_node_cost(pass, p, p, m, chords[i]);
    // A forbidden present pitch counts as 3200 instead of infinity, so the present line keeps a
    // finite total that can be compared, yet is costly enough to be replaced readily.
    existing[i] = {p, std::isfinite(k) ? k : 3200, m, p > m};
    const auto pitches = below_candidate_pitches(pass, chords[i], p, m, prev);
    for (const double c : pitches) {
      const double cost = below_node_cost(pass, c, p, m, chords[i]);
      if (std::isfinite(cost)) cands[i].push_back({c, cost, m, c > m});
    }
    // The present pitch may be legal but cut by the limit of 18, so it is put back to compete on
    // full cost. It can still fall out at the resize below if it ranks nineteenth.
    if (!contains(pitches, p) && std::isfinite(k)) cands[i].push_back({p, k, m, p > m});
    std::stable_sort(cands[i].begin(), cands[i].end(),
                     [](const LineCandidate& a, const LineCandidate& b) { return a.cost < b.cost; });
    if (cands[i].size() > 18) cands[i].resize(18);
    // One note without a legal candidate breaks every path, so the whole search is skipped. The
    // repair loops still run.
    if (cands[i].empty()) complete = false;
  }
  if (complete) {
    // total[i][b] is the cheapest cost of any path ending at candidate b of note i, and back[i][b]
    // is the candidate of note i - 1 on that path. With at most 18 candidates a note, each step
    // compares at most 324 pairs.
    std::vector<std::vector<double>> total(n);
    std::vector<std::vector<std::size_t>> back(n);
    for (std::size_t i = 0; i < n; ++i) {
      total[i].assign(cands[i].size(), kInf);
      back[i].assign(cands[i].size(), 0);
      for (std::size_t b = 0; b < cands[i].size(); ++b) {
        if (i == 0) {
          total[i][b] = cands[i][b].cost;
          continue;
        }
        for (std::size_t a = 0; a < cands[i - 1].size(); ++a) {
          const double v = total[i - 1][a] + cands[i][b].cost + below_transition_cost(cands[i - 1][a], cands[i][b]);
          // The small margin stops rounding noise from deciding ties, so the earlier candidate,
          // which has the lower or equal node cost, is kept.
          if (v < total[i][b] - 1e-6) {
            total[i][b] = v;
            back[i][b] = a;
          }
        }
      }
    }
    double best = kInf;
    std::optional<std::size_t> end;
    for (std::size_t b = 0; b < cands[n - 1].size(); ++b) {
      if (total[n - 1][b] < best - 1e-6) {
        best = total[n - 1][b];
        end = b;
      }
    }
    // The present line is priced with the same node and transition costs as the search, so the two
    // totals can be compared directly.
    double current = 0;
    for (std::size_t i = 0; i < n; ++i) {
      current += existing[i].cost;
      if (i > 0) current += below_transition_cost(existing[i - 1], existing[i]);
    }
    if (end && std::isfinite(best) && line_saving_accepts(current, best)) {
      std::size_t b = *end;
      // Walks back from the last note, reading each pitch before following its link. The links of
      // note 0 are all 0 and are not used again.
      for (std::size_t i = n; i-- > 0;) {
        notes[i].pitch = cands[i][b].pitch;
        b = back[i][b];
      }
    }
  }

  // Phase 2: a note far under a very high melody comes up within 9 semitones.
  for (std::size_t i = 0; i < n; ++i) {
    const double p = notes[i].pitch;
    const double m = melody[i];
    if (!(m >= 95 && m - p > 9)) continue;
    std::vector<double> near;
    // No previous note is passed from here on: each repair judges its note alone and ignores the
    // leaps it creates.
    for (const double c : below_candidate_pitches(pass, chords[i], p, m, std::nullopt)) {
      if (0 < m - c && m - c <= 9) near.push_back(c);
    }
    const auto distance = [&](double c) {
      return std::min({std::fabs(c - (m - 8)), std::fabs(c - (m - 9)), std::fabs(c - (m - 7)), std::fabs(c - (m - 5))});
    };
    // Distances 5, 7, 8 and 9 are equally good, and ties go to the higher pitch. For m = 96, pitch
    // 91 therefore beats 89, 88 and 87 when all are present. Chord membership is not tested here;
    // the next loop does that.
    std::stable_sort(near.begin(), near.end(), [&](double a, double b) {
      if (distance(a) != distance(b)) return distance(a) < distance(b);
      return a > b;
    });
    if (!near.empty()) notes[i].pitch = near.front();
  }

  // Phase 3: a clashing or non-chord note moves, onto root or fifth when both are known.
  for (std::size_t i = 0; i < n; ++i) {
    const BelowChordAtPosition& chord = chords[i];
    if (!has_chord(chord)) continue;
    const double p = notes[i].pitch;
    const double m = melody[i];
    const double d0 = m - p;
    // Only a note 1 to 8 semitones below the melody counts as rough. One at or above the melody is
    // moved only if it lies outside the chord.
    const bool rough = 0 < d0 && d0 <= 8 && clashing(cls(d0));
    if (!rough && chordish(chord, pitch_class(p))) continue;
    // The third is not a target when root and fifth are known, though a third that does not clash
    // was already left alone by the test above.
    std::vector<double> allowed =
        chord.root && chord.fifth ? std::vector<double>{*chord.root, *chord.fifth} : *chord.pitchClasses;
    // Candidates are ranked against the allowed classes, so that the cut to 18 favours pitches
    // this loop can accept.
    const auto view = with_classes(chord, allowed);
    double best = kInf;
    std::optional<double> choice;
    for (const double c : below_candidate_pitches(pass, view, p, m, std::nullopt)) {
      if (!(c < m)) continue;
      const double d = m - c;
      if (d <= 8 && clashing(cls(d))) continue;
      const double pc = pitch_class(c);
      if (!contains(allowed, pc)) continue;
      static constexpr double kTargets[] = {5, 7, 8, 9, 12, 15};
      // With m = 72, p = 66, root 0 and fifth 7, pitch 60 scores 6.6 - 26 = -19.4 and pitch 67
      // scores 1.1 - 14 = -12.9, so the root wins despite the longer move, provided both are in
      // range and scale.
      double score = 20 * nearest_distance(d, kTargets) + 1.1 * std::fabs(c - p);
      if (chord.root && pc == *chord.root) {
        score -= 26;
      } else if (chord.fifth && pc == *chord.fifth) {
        score -= 14;
      }
      const double limit = m >= 95 ? 9 : 16;
      if (d > limit) score += (d - limit) * 20;
      if (score < best - 1e-6) {
        best = score;
        choice = c;
      }
    }
    if (std::isfinite(best) && choice && *choice != p) notes[i].pitch = *choice;
  }

  // Phase 4: a note under the floor is lifted onto an allowed class.
  for (std::size_t i = 0; i < n; ++i) {
    const double p = notes[i].pitch;
    if (!(p < pass.F)) continue;
    const BelowChordAtPosition& chord = chords[i];
    const double m = melody[i];
    std::vector<double> allowed;
    // Root and fifth are joined by all chord classes, so the third is allowed here. Repeated
    // classes do no harm, as the list is used for membership tests and for adding distinct
    // pitches.
    if (chord.root && chord.fifth) {
      allowed = {*chord.root, *chord.fifth};
      if (chord.pitchClasses) allowed.insert(allowed.end(), chord.pitchClasses->begin(), chord.pitchClasses->end());
    } else if (chord.pitchClasses) {
      allowed = *chord.pitchClasses;
    }
    const auto view = with_classes(chord, allowed);
    double best = kInf;
    std::optional<double> choice;
    for (const double c : below_candidate_pitches(pass, view, p, m, std::nullopt)) {
      if (!(c < m && c >= pass.F)) continue;
      const double pc = pitch_class(c);
      // An empty list means that no chord is known, and any class is then accepted.
      if (!allowed.empty() && !contains(allowed, pc)) continue;
      const double d = m - c;
      if (d <= 8 && clashing(cls(d))) continue;
      // With F = 36, m = 52, p = 33 and classes 0, 4, 7, pitch 43 scores 12 - 10 = 2, ahead of 36
      // at 18 + 3.6 - 16 = 5.6 and 40 at 8.4, if range and scale admit them.
      double score = 18 * nearest_distance(d, below_list(m)) + 1.2 * std::fabs(c - p);
      if (chord.root && pc == *chord.root) {
        score -= 16;
      } else if (chord.fifth && pc == *chord.fifth) {
        score -= 10;
      }
      if (score < best - 1e-6) {
        best = score;
        choice = c;
      }
    }
    // If no candidate passed the tests, the note keeps its pitch, even under the floor.
    if (std::isfinite(best) && choice && *choice != p) notes[i].pitch = *choice;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup
