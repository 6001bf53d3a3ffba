/*
 * Writes a second line of notes against a melody with a beam search, one melody note at a time. At
 * each note a generator proposes pitches, optional filters narrow them by chord identity, and a
 * scorer rates what is left against the chord in force, the beat, the other voices and the line so
 * far. Repetition, parallel and voice-order penalties and a discounted look-ahead to the next note
 * are added before the best lines are kept. The scorers and filters take their facts from one
 * context record, and the pitches of kept lines stand in a shared history that is walked backwards
 * at the end. The guard below the melody is remembered per thread while a run is open.
 */
#include "routes/single_voice_generator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "adapter/chord_metadata.hpp"
#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::single_voice_generator {

namespace {

namespace vsm = vertical_sonority_microscope;
namespace cpe = counterpoint_policy_evaluator;

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

double pc(double x) { return jsmath::js_pitch_class(x); }

// The comparison is exact, so callers pass whole-number values that have already been reduced; a
// fractional pitch matches no entry of the sets used here.
bool is_one_of(double v, std::initializer_list<double> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}
bool contains(const std::vector<double>& list, double v) { return std::find(list.begin(), list.end(), v) != list.end(); }
bool in_pc_list(double p, const std::vector<double>& list) { return contains(list, pc(p)); }
// Zero and NaN both give 0, so a voice that stands still has no direction.
double sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Calls f(p) for p = low, low + 1, ... while p <= high, kept inside the MIDI
// range 0 to 127; nothing for bounds that are not finite.
template <class F>
void walk_pitches(double low, double high, F&& f) {
  // An infinite low bound could not be stepped from, and a NaN bound has no meaning as a range.
  if (!std::isfinite(low) || !std::isfinite(high)) return;
  double p = low;
  // Lifts a negative start by whole steps, which keeps its fraction: -2.5 goes up by 3 to 0.5, the
  // same pitch that counting up from -2.5 would reach first inside the range.
  if (p < 0) p += std::ceil(-p);
  const double top = std::min(high, 127.0);
  for (; p <= top; p += 1) f(p);
}

// Both sides are reduced to pitch classes, so scale entries may lie in any octave.
bool melody_in_scale(const CounterpointScoringContext& ctx) {
  const double m = pc(ctx.melodyPitch);
  return std::any_of(ctx.scalePitchClasses.begin(), ctx.scalePitchClasses.end(),
                     [&](double s) { return pc(s) == m; });
}

bool has_other_voices(const CounterpointScoringContext& ctx) {
  return ctx.previousVoicePitches && !ctx.previousVoicePitches->empty();
}

// No root means no identity tone, and the callers then skip the bonus or penalty tied to it.
std::optional<double> identity_pc(const CounterpointScoringContext& ctx) {
  if (!ctx.chordRoot) return std::nullopt;
  const std::optional<std::string_view> quality =
      ctx.chordQuality ? std::optional<std::string_view>(*ctx.chordQuality) : std::nullopt;
  return vsm::resolve_chord_identity_support_pitch_class(true, quality, ctx.chordPitchClasses, *ctx.chordRoot);
}

// Both previous pitches are read without a test, so callers check them first. With the melody
// going 60 to 64, a voice going 55 to 52 is contrary, 55 to 59 is parallel (both move 4) and 55 to
// 57 is similar.
double motion_term(double c, const CounterpointScoringContext& ctx, const CounterpointConfig& cfg) {
  const double mm = ctx.melodyPitch - *ctx.prevMelodyPitch;
  const double cm = c - *ctx.prevCounterpointPitch;
  if (mm == 0 || cm == 0) return cfg.obliqueMotionBonus;
  if (sign(mm) != sign(cm)) return cfg.contraryMotionBonus;
  // Reached only when both voices move the same way, so equal sizes mean the interval between them
  // is kept.
  if (std::fabs(mm) == std::fabs(cm)) return cfg.parallelMotionPenalty;
  return cfg.similarMotionPenalty;
}

// An empty quality counts as none, which turns off the pair guards that need to know the chord.
bool quality_given(const CounterpointScoringContext& ctx) { return ctx.chordQuality && !ctx.chordQuality->empty(); }

// Weak-beat adjustment of a complete two-voice vertical that lacks root or quality.
double weak_incomplete_term(const Counterpoint2vAboveGuideRailEvaluation& e, bool strong, double root_only_mct,
                            double root_only_alt, double root_only_plain, double quality_only_mct,
                            double quality_only_plain) {
  // Applies to exactly two chord tones on a weak beat without a hard block; on strong beats the
  // larger weights of the callers do this work alone.
  if (strong || e.harmonyChordToneCount != 2 || e.hardBlock) return 0;
  if (!e.hasRootSupport && e.hasQualitySupport) return e.melodyIsChordTone ? quality_only_mct : quality_only_plain;
  if (e.hasRootSupport && !e.hasQualitySupport)
    return e.melodyIsChordTone ? root_only_mct : (e.alternateRootImplication ? root_only_alt : root_only_plain);
  // Root and quality both present, or both missing, need no adjustment here.
  return 0;
}

// The evaluation travels with its rating because the tiers are chosen by its flags and the rating
// only orders pitches inside a tier.
struct PairRating {
  Counterpoint2vAboveGuideRailEvaluation evaluation;
  double rating = 0;
};

// Rates the pitches a and s sounding together with the melody; strong beats weigh each finding
// about twice as much or more. A pair with root, quality and two chord tones and no block or other
// implied root gets 30 + 18 + 24 = 72 on a strong beat and 14 + 8 + 12 = 34 on a weak one, before
// the weak-beat terms below.
PairRating rate_pair(double a, double s, const CounterpointScoringContext& ctx) {
  const VerticalSonorityAnalysis analysis = analyze_for_context({a, s}, ctx);
  const bool strong = ctx.isStrong;
  PairRating out{cpe::evaluate_counterpoint_2v_above_guide_rail(analysis, strong), 0};
  const auto& e = out.evaluation;
  double r = 0;
  if (e.hardBlock) r += strong ? -200 : -120;
  if (e.alternateRootImplication) r += strong ? -140 : -72;
  if (!e.melodyIsChordTone && !e.hasRootSupport) r += strong ? -60 : -20;
  if (e.hasRootSupport) r += strong ? 30 : 14;
  if (e.hasQualitySupport) r += strong ? 18 : 8;
  if (e.hasRootSupport && !e.hardBlock && !e.alternateRootImplication && e.harmonyChordToneCount == 2)
    r += strong ? 24 : 12;
  // This term and the next both return 0 on strong beats, so they can be added without a test.
  r += score_counterpoint_2v_above_weak_beat_chromatic_rub(analysis, ctx);
  r += weak_incomplete_term(e, strong, -18, -48, -30, -14, -24);
  out.rating = r;
  return out;
}

// One candidate ready for the tiers; pitch is what comes out of the filter, the rest decides
// whether and where.
struct TierEntry {
  Counterpoint2vAboveGuideRailEvaluation evaluation;
  double rating = 0;
  double pitch = 0;
};

// The first tier (A on strong beats, then B, then C) that holds an entry,
// best rating first; the candidates unchanged when no tier does.
std::vector<double> apply_tiers(const std::vector<TierEntry>& entries, const std::vector<double>& candidates,
                                bool strong) {
  // Shared floor of the three tiers: a pair that is blocked or implies another root can come back
  // only through the final fallback.
  const auto clean = [](const TierEntry& t) {
    return !t.evaluation.hardBlock && !t.evaluation.alternateRootImplication;
  };
  const auto tier_a = [&](const TierEntry& t) { return clean(t) && t.evaluation.hasRootSupport; };
  const auto tier_b = [&](const TierEntry& t) {
    // Wider than tier A: a melody that is itself a chord tone makes up for a missing root.
    return clean(t) && (t.evaluation.hasRootSupport || t.evaluation.melodyIsChordTone);
  };
  const auto pick = [&](auto pred) {
    std::vector<TierEntry> kept;
    for (const auto& t : entries)
      if (pred(t)) kept.push_back(t);
    // Sorted in descending order and stable, so equal ratings keep the order of the candidates;
    // later ties in the beam depend on that order.
    tsr::stable_sort_by_key_nan_last(kept, [](const TierEntry& t) { return t.rating; }, true);
    std::vector<double> out;
    out.reserve(kept.size());
    for (const auto& t : kept) out.push_back(t.pitch);
    return out;
  };
  // On weak beats tier A is passed over, so pairs with root support compete by rating with pairs
  // that merely have a chord tone in the melody.
  if (strong) {
    if (auto a = pick(tier_a); !a.empty()) return a;
  }
  if (auto b = pick(tier_b); !b.empty()) return b;
  if (auto c = pick(clean); !c.empty()) return c;
  // Keeps the filter from ever emptying a non-empty list; the candidates come back in their own
  // order, not by rating.
  return candidates;
}

// ---- the writer's per-note records ----

struct ChordInfo {
  std::vector<double> pitchClasses;
  // Root and quality are looked up separately and either may be missing; code that needs them
  // tests each one.
  std::optional<double> root;
  std::optional<std::string> quality;
};

// Whether the chords' positions are numbers that never fall.
bool positions_ascend(const std::vector<harmonic_skeleton::SkeletonChord>& chords) {
  for (std::size_t k = 0; k < chords.size(); ++k) {
    // NaN has to be refused explicitly, since it compares false with everything and would pass the
    // order test, and the binary search in chord_at needs a true order.
    if (std::isnan(chords[k].position) || (k > 0 && chords[k].position < chords[k - 1].position)) return false;
  }
  return true;
}

// The chord in force at t: the walk from the first chord on while the next
// one has begun by t. `ascending` (positions_ascend) lets a binary search
// find where that walk stops.
ChordInfo chord_at(const harmonic_skeleton::HarmonicSkeletonResult& skeleton, const std::vector<double>& scale,
                   double t, bool ascending = false) {
  ChordInfo info;
  const auto& chords = skeleton.skeleton;
  // Before the first chord, or with no chords, the first three scale entries stand in as the
  // harmony. Root and quality stay unset, so the chord-identity filters leave the candidates as
  // they are.
  if (chords.empty() || t < chords.front().position) {
    const std::size_t n = std::min<std::size_t>(3, scale.size());
    info.pitchClasses.assign(scale.begin(), scale.begin() + static_cast<std::ptrdiff_t>(n));
    return info;
  }
  std::size_t idx = 0;
  // A NaN time goes to the plain walk, which runs to the last chord because no position compares
  // greater than it.
  if (ascending && !std::isnan(t)) {
    // The chords begun by t form a prefix; the walk stops at its last.
    const auto begun = std::upper_bound(chords.begin() + 1, chords.end(), t,
                                        [](double x, const harmonic_skeleton::SkeletonChord& c) { return x < c.position; });
    // The search starts at the second chord because the test above has already shown that the
    // first one has begun. With positions 0, 4, 8 and t = 5 it stops at index 2, and one less
    // gives chord 1.
    idx = static_cast<std::size_t>(begun - chords.begin()) - 1;
  } else {
    while (idx + 1 < chords.size() && !(chords[idx + 1].position > t)) ++idx;
  }
  const std::string& symbol = chords[idx].chord;
  static constexpr double kMajorTriad[] = {0, 4, 7};
  const auto intervals = chord_function_library::chord_intervals_checked(symbol);
  // A symbol without known intervals is read as a major triad on the tonic.
  const std::span<const double> list = intervals ? *intervals : std::span<const double>(kMajorTriad);
  // Intervals are counted from the tonic, not from the chord's root: with tonic 7 the default
  // triad gives 7, 11 and 2.
  for (const double iv : list) info.pitchClasses.push_back(jsmath::js_rem12(iv + skeleton.tonic));
  if (const auto root = chord_metadata::chord_root_interval(symbol)) info.root = pc(*root + skeleton.tonic);
  if (const auto quality = chord_metadata::chord_quality(symbol)) info.quality = std::string(*quality);
  return info;
}

// What is known about one melody note before any line is looked at, so it is built once per note
// and shared by the whole beam.
struct Position {
  double melodyPitch = 0;
  ChordInfo chord;
  bool strong = false;
  // Pitches of the existing voices at the same index, not at the same time; voices are matched to
  // the melody note by note.
  std::vector<double> others;
  std::vector<double> candidates;
};

// The last pitches of a beam line, read by their index in the whole line:
// the scoring looks back at most kLineTail notes, so a line keeps only those
// and its earlier pitches stand in the beam's history (copying whole lines at
// every note took the square of the melody's length).
constexpr std::size_t kLineTail = 32;
struct LineTail {
  std::vector<double> pitches;  // the last pitches, at most kLineTail
  std::size_t length = 0;       // of the whole line
  std::size_t size() const { return length; }
  // k must be one of the last kLineTail indices, since there is no bounds test. With length 40 and
  // 32 pitches kept, index 39 reads slot 31 and index 8 reads slot 0. The deepest reader, the
  // motif penalty, goes back 25 notes.
  double operator[](std::size_t k) const { return pitches[k - (length - pitches.size())]; }
  void push_back(double p) {
    if (pitches.size() == kLineTail) pitches.erase(pitches.begin());
    pitches.push_back(p);
    ++length;
  }
};

// Marks the start of a line in the history, where no pitch comes before.
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// One line under construction, with just the state needed to score its next pitch. The two
// previous pitches are empty until the first note is placed, and the scorers skip their motion and
// leap terms then.
struct BeamEntry {
  std::optional<double> prevCounterpointPitch;
  std::optional<double> prevMelodyPitch;
  LineTail line;
  std::size_t node = kNoNode;  // the line's last pitch in the beam's history
  double score = 0;
  // Leaps of more than 5 semitones in a row; any smaller move sets it back to 0.
  double consecutiveLeapCount = 0;
  bool wasLargeLeap = false;
};

// Decodes one UTF-8 character at s[i]; its code point and length, or a
// length of 0 for a malformed sequence.
std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) {
  // The step through unsigned char keeps bytes of 0x80 and above from turning negative where char
  // is signed.
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  const std::uint32_t c0 = b(i);
  if (c0 < 0x80) return {c0, 1};
  std::size_t len = 0;
  std::uint32_t cp = 0;
  // The high bits of the first byte give the length of the sequence, and the remaining low bits
  // start the code point.
  if ((c0 & 0xE0) == 0xC0) {
    len = 2;
    cp = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3;
    cp = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4;
    cp = c0 & 0x07;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
  // inside s.
  if (i + len > s.size()) return {0, 0};
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
    // Each following byte adds six bits: 0xC2 0xA0 gives 0x02, then 0x02 * 64 + 0x20 = 0xA0, the
    // no-break space.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  return {cp, len};
}

// Wider than the ASCII blanks, since the text before a meter's number may start with Unicode
// spaces or a byte order mark.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

// ---- consonance and candidates ----

std::vector<double> consonant_intervals_for_placement(std::optional<std::string_view> placement) {
  // A fourth over the melody is left out, while the same class 5 is allowed for other placements,
  // a missing one included.
  if (placement && *placement == "above") return {0, 3, 4, 7, 8, 9};
  return {0, 3, 4, 5, 7, 8, 9};
}

bool is_consonant(std::optional<std::string_view> placement, double interval) {
  // Here a missing placement takes the set without the fourth, unlike
  // consonant_intervals_for_placement. The writer fills in the placement, so this matters to
  // callers that score with a context of their own.
  const bool above_set = !placement || *placement == "above";
  const double ic = pc(interval);
  return above_set ? is_one_of(ic, {0, 3, 4, 7, 8, 9}) : is_one_of(ic, {0, 3, 4, 5, 7, 8, 9});
}

std::vector<double> generate_consonant_candidates(double melody_pitch, const VoiceRange& range,
                                                  const std::vector<double>& scale_pitch_classes,
                                                  std::optional<std::string_view> placement) {
  // The default is settled before the interval set is fetched, so the side test and the set agree.
  const std::string_view side = placement ? *placement : std::string_view("below");
  const std::vector<double> set = consonant_intervals_for_placement(side);
  std::vector<double> out;
  walk_pitches(range.low, range.high, [&](double p) {
    if (side == "below" && !(p < melody_pitch)) return;
    // Above the melody the reach ends at 21 semitones, while below it only the range limits the
    // distance. A placement that is neither word passes both side tests.
    if (side == "above" && !(p > melody_pitch && p - melody_pitch <= 21)) return;
    if (!in_pc_list(p, scale_pitch_classes)) return;
    // Over a melody of 60, pitch 67 gives 7 and stays, while 65 gives 5 and is dropped when the
    // placement is above.
    if (!contains(set, pc(p - melody_pitch))) return;
    out.push_back(p);
  });
  return out;
}

// Takes chord tones strictly under upper_bound that keep at least 2 semitones from the excluded
// pitches. The result rises in pitch and may be empty.
std::vector<double> generate_chord_tone_candidates(const std::vector<double>& chord_pitch_classes,
                                                   const VoiceRange& range,
                                                   const std::vector<double>& scale_pitch_classes, double upper_bound,
                                                   const std::optional<std::vector<double>>& excluded) {
  std::vector<double> out;
  walk_pitches(range.low, range.high, [&](double p) {
    if (!(p < upper_bound) || !in_pc_list(p, chord_pitch_classes)) return;
    // Written as a negation so that a NaN among the excluded pitches refuses the candidate as
    // well.
    if (excluded && std::any_of(excluded->begin(), excluded->end(), [&](double e) { return !(std::fabs(p - e) >= 2); }))
      return;
    out.push_back(p);
  });
  // The second try gives up both the chord and the distance from the excluded pitches, keeping the
  // range, the bound and the scale.
  if (out.empty()) {
    walk_pitches(range.low, range.high, [&](double p) {
      if (p < upper_bound && in_pc_list(p, scale_pitch_classes)) out.push_back(p);
    });
  }
  return out;
}

std::vector<double> generate_melody_interval_candidates(const VoiceRange& range,
                                                        const std::vector<double>& scale_pitch_classes,
                                                        double melody_pitch,
                                                        const std::optional<std::vector<double>>& excluded,
                                                        const std::optional<std::vector<double>>& intervals) {
  // Ordered by preference, not by size: this order reaches the candidate list and settles ties
  // between equal scores.
  static const std::vector<double> kDefaultIntervals = {-3, -4, -7, -8, -9, -5};
  const std::vector<double>& list = intervals ? *intervals : kDefaultIntervals;
  const auto near_excluded = [&](double p) {
    return excluded && std::any_of(excluded->begin(), excluded->end(), [&](double e) { return std::fabs(p - e) < 2; });
  };
  std::vector<double> out;
  for (const double d : list) {
    const double p = melody_pitch + d;
    // Fixed offsets can land outside the range or the scale, so each one is tested. For a melody
    // of 72 in C major the default list leaves 69, 65, 64 and 67, range permitting.
    if (range.low <= p && p <= range.high && in_pc_list(p, scale_pitch_classes) && !near_excluded(p)) out.push_back(p);
  }
  // The filling pass adds the other scale pitches less than or exactly an octave below; in the
  // same example it appends 60, 62 and 71.
  const double from = std::max(range.low, melody_pitch - 12);
  // walk_pitches includes its upper bound, so the bound is set to the largest double under the
  // melody.
  walk_pitches(from, std::nextafter(melody_pitch, kNegInf), [&](double p) {
    if (!(p < melody_pitch)) return;
    if (in_pc_list(p, scale_pitch_classes) && !contains(out, p) && !near_excluded(p)) out.push_back(p);
  });
  return out;
}

// ---- shared penalties ----

namespace {

// What the sonority guard below the melody makes of one candidate: its score
// adjustment, and whether it raises an issue that takes the candidate out.
struct BelowGuardVerdict {
  double scoreAdjustment = 0;
  bool refused = false;
};

// One analysis answers both questions, so the scorer and the strong-beat filter can share its
// result.
BelowGuardVerdict weigh_below_guard(double c, const CounterpointScoringContext& ctx, bool strong) {
  const auto eval =
      cpe::evaluate_preset_vertical_sonority(analyze_for_context({c}, ctx), {"counterpoint", 1, "below", strong});
  // Only these two codes take a candidate out; other issues act through the score adjustment
  // alone.
  const bool refused = std::any_of(eval.issues.begin(), eval.issues.end(), [](const auto& issue) {
    return issue.code == "minor_restatement_below" || issue.code == "weak_chord_identity_below";
  });
  return {eval.scoreAdjustment, refused};
}

// The verdicts of one writer's run: a line of the beam weighs the same
// candidates against the same melody note and chord as the others, so each
// verdict is reached once, kept under the exact bits of what it reads.
class BelowGuardMemo {
 public:
  // The key must cover everything weigh_below_guard reads through analyze_for_context. If that
  // function starts to read another context field, the field has to be added here too, or two
  // different situations would share one verdict. The returned reference stays valid because
  // inserting into a std::map does not move its entries.
  const BelowGuardVerdict& of(double c, const CounterpointScoringContext& ctx, bool strong) {
    key_.clear();
    const auto add = [&](double x) {
      // Raw bits avoid the rounding of a text form; values that compare equal but differ in bits,
      // such as 0 and -0, merely take two entries.
      const auto bits = std::bit_cast<std::array<char, sizeof(double)>>(x);
      key_.append(bits.data(), bits.size());
    };
    add(c);
    add(ctx.melodyPitch);
    key_ += strong ? '1' : '0';
    // Three marks, since an unknown mode is a different input from a major or minor one.
    key_ += !ctx.isMinorKeyContext ? '-' : *ctx.isMinorKeyContext ? '1' : '0';
    // The length goes in front of each list, so pitches at the end of the scale cannot be mistaken
    // for the start of the chord.
    add(static_cast<double>(ctx.scalePitchClasses.size()));
    for (const double p : ctx.scalePitchClasses) add(p);
    add(static_cast<double>(ctx.chordPitchClasses.size()));
    for (const double p : ctx.chordPitchClasses) add(p);
    key_ += ctx.chordRoot ? '1' : '0';
    if (ctx.chordRoot) add(*ctx.chordRoot);
    key_ += ctx.chordQuality ? '1' : '0';
    // The quality has no fixed length and comes last, so it needs no length mark of its own.
    if (ctx.chordQuality) key_ += *ctx.chordQuality;
    const auto found = verdicts_.find(key_);
    if (found != verdicts_.end()) return found->second;
    return verdicts_.emplace(key_, weigh_below_guard(c, ctx, strong)).first->second;
  }

 private:
  // Kept as a member so that its storage is reused from one lookup to the next.
  std::string key_;
  std::map<std::string, BelowGuardVerdict, std::less<>> verdicts_;
};

// The memo of the writer's run on this thread, if one is open.
thread_local BelowGuardMemo* BELOW_GUARD_MEMO = nullptr;

// The public filter and scorer can be called outside a writer's run, and the verdict is then
// worked out directly.
BelowGuardVerdict below_guard(double c, const CounterpointScoringContext& ctx, bool strong) {
  return BELOW_GUARD_MEMO != nullptr ? BELOW_GUARD_MEMO->of(c, ctx, strong) : weigh_below_guard(c, ctx, strong);
}

// Opens a memo for the writer's run while it lives (one opened inside an
// open one changes nothing).
class BelowGuardMemoScope {
 public:
  // outer_ records whether a memo was already open, and the destructor reads it to decide who
  // closes.
  BelowGuardMemoScope() : outer_(BELOW_GUARD_MEMO) {
    if (outer_ == nullptr) BELOW_GUARD_MEMO = &memo_;
  }
  ~BelowGuardMemoScope() {
    // Only the scope that set the pointer clears it, so an inner scope cannot end the outer one's
    // memo early; without the reset the pointer would outlive memo_.
    if (outer_ == nullptr) BELOW_GUARD_MEMO = nullptr;
  }
  // The thread's pointer may hold the address of memo_, so the scope has to stay where it was
  // made.
  BelowGuardMemoScope(const BelowGuardMemoScope&) = delete;
  BelowGuardMemoScope& operator=(const BelowGuardMemoScope&) = delete;

 private:
  BelowGuardMemo* outer_;
  BelowGuardMemo memo_;
};

}  // namespace

// The one place where a scoring context becomes input for the sonority analysis.
// previousVoicePitches is not read: a caller that wants another voice counted puts its pitch into
// harmony_pitches.
VerticalSonorityAnalysis analyze_for_context(const std::vector<double>& harmony_pitches,
                                             const CounterpointScoringContext& context) {
  vsm::VerticalSonorityInput input;
  input.melodyPitch = context.melodyPitch;
  input.harmonyPitches = harmony_pitches;
  input.scalePitchClasses = context.scalePitchClasses;
  input.isMinorKeyContext = context.isMinorKeyContext;
  input.chordPitchClasses = context.chordPitchClasses;
  input.chordRoot = context.chordRoot;
  input.chordQuality = context.chordQuality;
  return vsm::analyze_vertical_sonority(input);
}

namespace {

// `Line` is a list of pitches by index (size() and operator[]).
template <class Line>
double count_parallels(const std::vector<const std::vector<Note>*>& voices, const Line& line, double c, double i) {
  // The index must be whole, with a pitch of the line before it; the first note therefore has no
  // parallels.
  if (!(i >= 1) || std::floor(i) != i || !(i - 1 < static_cast<double>(line.size()))) return 0;
  const auto idx = static_cast<std::size_t>(i);
  const double q = line[idx - 1];
  const double lm = c - q;
  // A repeated pitch cannot move in parallel, and the check saves the walk over the voices.
  if (lm == 0) return 0;
  double count = 0;
  for (const auto* v : voices) {
    if (v->size() <= idx) continue;
    const double vp = (*v)[idx - 1].pitch;
    const double vc = (*v)[idx].pitch;
    const double moved = vc - vp;
    // Counts a voice when the pair stands at a unison, octave or fifth both before and after and
    // both move the same way. A voice going 60 to 62 over a line going 53 to 55 is 7 apart twice
    // and counts 1. A fifth moving to an octave in the same direction counts too.
    if (is_one_of(jsmath::js_rem12(std::fabs(q - vp)), {0, 7}) && is_one_of(jsmath::js_rem12(std::fabs(c - vc)), {0, 7}) &&
        moved != 0 && sign(moved) == sign(lm))
      count += 1;
  }
  return count;
}

}  // namespace

double count_parallel_perfects(const std::vector<std::vector<Note>>& voices, const std::vector<Note>& line,
                               double candidate, double index) {
  // The voices are referred to, not copied, in the form the writer also uses, so both run the same
  // count.
  std::vector<const std::vector<Note>*> refs;
  for (const auto& v : voices) refs.push_back(&v);
  std::vector<double> pitches;
  for (const auto& n : line) pitches.push_back(n.pitch);
  return count_parallels(refs, pitches, candidate, index);
}

namespace {

// Looks back for places where the melody had its present pitch and rates how closely the line
// would repeat what it did there. The closest match sets the penalty and further matches add to
// it. The caller subtracts the result, so it is zero or positive.
template <class Line>
double motif_reuse_penalty(const std::vector<Note>& melody, const Line& line, double index, double candidate,
                           double other_voice_count) {
  if (line.size() == 0 || !(index > 0) || std::floor(index) != index) return 0;
  if (!(index < static_cast<double>(melody.size())) || !(index - 1 < static_cast<double>(line.size()))) return 0;
  const auto i = static_cast<std::size_t>(index);
  const double c = candidate;
  const auto M = [&](std::size_t k) { return melody[k].pitch; };
  const auto L = [&](std::size_t k) { return line[k]; };
  double best = 0;
  double matches = 0;
  // The window covers the 24 notes before i; comparing predecessors reaches one note further,
  // which is why LineTail must keep at least 25.
  const std::size_t start = i > 24 ? i - 24 : 0;
  for (std::size_t j = start; j < i; ++j) {
    // A different melody pitch at j ends the comparison there, whatever the line did.
    if (j >= line.size() || j >= melody.size() || M(j) != M(i)) continue;
    double rating = 0;
    if (L(j) == c) rating += 10;
    // With equal melody pitches a repeated pitch also repeats the interval, so for whole-number
    // pitches this and the test above add 17 together.
    if (L(j) - M(j) == c - M(i)) rating += 7;
    // Comparing the notes before j and i tells a repeated figure from a single repeated note. i -
    // 1 needs no test, because j < i already means i is at least 1.
    if (j > 0) {
      if (M(j - 1) == M(i - 1)) rating += 8;
      if (M(i) != M(i - 1) && M(j) != M(j - 1) && sign(M(i) - M(i - 1)) == sign(M(j) - M(j - 1))) rating += 2;
      if (L(j - 1) == L(i - 1)) rating += 10;
      if (L(j - 1) - M(j - 1) == L(i - 1) - M(i - 1)) rating += 6;
      if (c != L(i - 1) && L(j) != L(j - 1) && sign(c - L(i - 1)) == sign(L(j) - L(j - 1))) rating += 2;
    }
    if (rating > 0) {
      // Repetition weighs more when it is easily heard: close under the melody in two voices, or
      // in any texture with further voices.
      if ((c < M(i) && M(i) - c <= 9 && other_voice_count == 0) || other_voice_count > 0) rating += 8;
      if (rating > best) best = rating;
      matches += 1;
    }
  }
  // With a best rating of 25 and three matches the penalty is 25 + 5 * 2 = 35.
  return matches == 0 ? 0 : best + 5 * (matches - 1);
}

}  // namespace

double compute_motif_reuse_penalty(const std::vector<Note>& melody, const std::vector<double>& line, double index,
                                   double candidate, double other_voice_count) {
  return motif_reuse_penalty(melody, line, index, candidate, other_voice_count);
}

double score_counterpoint_2v_above_weak_beat_chromatic_rub(const VerticalSonorityAnalysis& analysis,
                                                           const CounterpointScoringContext& context) {
  // A melody note inside the scale, or a strong beat, leaves nothing for this term to judge.
  if (context.isStrong || analysis.melodyInScale) return 0;
  std::vector<double> rubbing;
  for (const auto& t : analysis.harmonyTones)
    if (t.isChordTone && is_one_of(t.intervalFromMelody, {1, 11})) rubbing.push_back(t.pitchClass);
  if (rubbing.empty()) return 0;
  // Losing the root or the identity tone to the clash costs extra. One rubbing tone that is the
  // root but not the identity tone, in a pair made wholly of chord tones, gives -24 - 14 - 10 =
  // -48.
  double s = -24 * static_cast<double>(rubbing.size());
  if (context.chordRoot && contains(rubbing, *context.chordRoot)) s -= 14;
  if (const auto identity = identity_pc(context); identity && contains(rubbing, *identity)) s -= 14;
  const auto& tones = analysis.harmonyTones;
  if (std::all_of(tones.begin(), tones.end(), [](const auto& t) { return t.isChordTone; })) s -= 10;
  return s;
}

// ---- scorers ----

double score_counterpoint_candidate(double c, const CounterpointScoringContext& ctx, const CounterpointConfig& cfg) {
  // Adds independent terms, higher being better, with no fixed limits. Terms for the space to the
  // melody apply only while no other voice exists, and the later ones rate the candidate against
  // the voices already written.
  const double m = ctx.melodyPitch;
  const bool strong = ctx.isStrong;
  const bool in_scale = melody_in_scale(ctx);
  const bool others = has_other_voices(ctx);
  const double iv = pc(c - m);
  const bool chord_tone = in_pc_list(c, ctx.chordPitchClasses);
  const auto sw = [&](double s, double w) { return strong ? s : w; };
  double score = 0;

  if (ctx.prevMelodyPitch && ctx.prevCounterpointPitch) score += motion_term(c, ctx, cfg);
  if (ctx.prevCounterpointPitch) {
    const double d = std::fabs(c - *ctx.prevCounterpointPitch);
    if (c == *ctx.prevCounterpointPitch) {
      // A positive common-tone bonus takes the place of the static penalty, so a configuration
      // chooses whether held notes are liked. A held note also falls under the d <= 2 branch below
      // and gets the stepwise bonus.
      score += cfg.commonToneBonus && *cfg.commonToneBonus > 0 ? *cfg.commonToneBonus : cfg.staticPitchPenalty;
    }
    if (d <= 2) {
      score += cfg.stepwiseBonus;
      // Rewards a step or a held note right after a large leap, so the line settles before it
      // moves far again.
      if (ctx.wasLargeLeap) score += 15;
    } else if (d > 5) {
      score += cfg.largeLeapPenalty;
      // Grows with the run of leaps: after three in a row another one costs 30 on top of the leap
      // penalty.
      if (ctx.consecutiveLeapCount >= 2) score += ctx.consecutiveLeapCount * -10;
    }
  }
  if (strong) {
    if (is_consonant(ctx.placement, c - m)) score += cfg.strongBeatConsonanceBonus;
    else score += in_scale ? -20 : -26;
  }
  if (chord_tone) {
    const double b = cfg.chordToneBonus.value_or(8);
    // Under a chromatic melody note the chord-tone bonus shrinks to 40 percent but not below 2;
    // the default 8 becomes round(3.2) = 3.
    score += in_scale ? b : std::max(2.0, jsmath::js_round(0.4 * b));
  }
  if (cfg.rootPreference.value_or(false) && !ctx.chordPitchClasses.empty()) {
    const double cpc = pc(c);
    // Relies on the order of the chord's list: its first entry is preferred most, its third one a
    // little.
    if (cpc == ctx.chordPitchClasses[0]) score += 6;
    else if (ctx.chordPitchClasses.size() > 2 && cpc == ctx.chordPitchClasses[2]) score += 2;
  }
  if (is_one_of(iv, {3, 4, 8, 9})) score += cfg.thirdSixthBonus.value_or(15);

  // Spacing under the melody for a texture of two voices. Close positions cost most, 12 to 18
  // semitones earn 8, and distances between 9 and 12 or beyond 18 are neutral.
  if (c < m && !others) {
    const double d = m - c;
    if (d <= 4) score -= 34;
    else if (d <= 6) score -= 24;
    else if (d <= 9) score -= 12;
    else if (d >= 12 && d <= 18) score += 8;
    if (ctx.prevMelodyPitch && ctx.prevCounterpointPitch) {
      // g is the gap at the previous note. Closing from 12 or more to 6 or less costs 18;
      // otherwise shrinking by at least 6 costs 10, as from 14 to 8.
      const double g = *ctx.prevMelodyPitch - *ctx.prevCounterpointPitch;
      if (d <= 6 && g >= 12) score -= 18;
      else if (g - d >= 6) score -= 10;
      // While the melody repeats its note, a second voice that also stands still or stays close
      // makes the texture stall.
      if (m == *ctx.prevMelodyPitch) {
        if (c == *ctx.prevCounterpointPitch) score -= 14;
        if (d <= 9) score -= 8;
      }
    }
    if (cfg.enforcePrimaryBelowVerticalSonorityGuard.value_or(false))
      score += below_guard(c, ctx, strong).scoreAdjustment;
  }
  if (c > m && !others && cfg.enforceCounterpoint2vAboveChordIdentityGuard.value_or(false)) {
    const VerticalSonorityAnalysis a = analyze_for_context({c}, ctx);
    // front() needs at least one tone; with a single harmony pitch passed in, that tone is the
    // candidate.
    if (!a.harmonyTones.empty()) {
      const auto& t = a.harmonyTones.front();
      const bool chromatic_clash = !a.melodyInScale && t.isDissonantAgainstMelody;
      if (t.isUnsupportedDissonance) score += sw(-28, -10);
      if (!t.isChordTone) {
        score += sw(-18, -6);
        if (chromatic_clash) score += sw(-24, -10);
      } else {
        if (chromatic_clash) score += sw(-24, -10);
        if (is_one_of(t.intervalFromMelody, {3, 4, 8, 9})) score += sw(8, 4);
      }
      if (ctx.chordRoot && t.pitchClass == *ctx.chordRoot) score += sw(20, 8);
      if (const auto identity = identity_pc(ctx); identity && *identity == t.pitchClass) score += sw(14, 6);
      if (!contains(ctx.chordPitchClasses, a.melodyPitchClass) && !t.isChordTone) score += sw(-20, -8);
    }
  }
  if (c == m) score -= 25;
  else if (std::fabs(c - m) == 12) score -= 15;
  if (!in_scale) {
    const double dist = std::fabs(c - m);
    const double r = jsmath::js_rem12(dist);
    // Against a chromatic melody note a semitone clash within the octave costs 42, and the same
    // clash spread wider, such as 13 semitones, costs 24.
    if (r == 1 || r == 11) score += dist <= 12 ? -42 : -24;
    if (r == 6 && dist <= 8) score -= 28;
    if (dist <= 6 && (r == 2 || r == 10)) score -= 16;
    if (is_one_of(iv, {3, 4, 8, 9})) score += 8;
  }
  // Pair terms make sense against one other voice; with more voices only the spacing loop further
  // down applies.
  if (others && ctx.previousVoicePitches->size() == 1) {
    const double p = ctx.previousVoicePitches->front();
    const double ic = pc(c - p);
    if (is_one_of(ic, {3, 4, 8, 9})) score += 12;
    else if (is_one_of(ic, {5, 7})) score += 4;
    else if (is_one_of(ic, {1, 2, 6, 10, 11})) score -= 45;
    const double gap = std::fabs(c - p);
    if (gap >= 7 && gap <= 24) score += 8;
    // Rates the finished pair with smaller weights than rate_pair, because here they join the
    // other terms of the score, while there they stand alone.
    if (cfg.enforceCounterpoint2vAboveChordIdentityGuard.value_or(false) && ctx.chordRoot && quality_given(ctx)) {
      const VerticalSonorityAnalysis a = analyze_for_context({p, c}, ctx);
      const auto e = cpe::evaluate_counterpoint_2v_above_guide_rail(a, strong);
      double sum = 0;
      if (e.hasQualitySupport) sum += sw(10, 6);
      if (e.hasRootSupport) sum += sw(14, 8);
      if (e.alternateRootImplication) sum += sw(-72, -36);
      if (!e.hasRootSupport && !e.melodyIsChordTone) sum += sw(-28, -10);
      if (e.harmonyChordToneCount == 2 && e.hasRootSupport && !e.hardBlock) sum += sw(12, 6);
      sum += score_counterpoint_2v_above_weak_beat_chromatic_rub(a, ctx);
      sum += weak_incomplete_term(e, strong, -18, -48, -30, -14, -24);
      score += sum;
    }
  }
  if (others) {
    for (const double p : *ctx.previousVoicePitches) {
      const double gap = std::fabs(c - p);
      if (gap > 24) score -= 30;
      // A unison is not caught here, since the gap must be above 0. A gap of exactly 1 against a
      // single voice costs 45 above and 30 here.
      if (gap > 0 && gap < 2) score -= 30;
    }
  }
  return score;
}

// Weighs chord membership more and melodic shape less than the counterpoint scorer, and judges
// distances to the other voices with milder steps.
double score_chordal_candidate(const CounterpointScoringContext& ctx, const CounterpointConfig& cfg, double c) {
  const double m = ctx.melodyPitch;
  double score = 0;
  if (in_pc_list(c, ctx.chordPitchClasses)) {
    score += cfg.chordToneBonus.value_or(15);
    if (cfg.rootPreference.value_or(false) && !ctx.chordPitchClasses.empty()) {
      const double cpc = pc(c);
      if (cpc == ctx.chordPitchClasses[0]) score += 8;
      else if (ctx.chordPitchClasses.size() > 2 && cpc == ctx.chordPitchClasses[2]) score += 3;
    }
  } else {
    score -= 5;
  }
  if (ctx.prevCounterpointPitch) {
    const double prev = *ctx.prevCounterpointPitch;
    const double d = std::fabs(c - prev);
    if (c == prev && cfg.commonToneBonus && *cfg.commonToneBonus > 0) score += *cfg.commonToneBonus;
    // A held note earns at most the common-tone bonus here and is kept out of the step bonus.
    if (d > 0) {
      if (d <= 2) score += cfg.stepwiseBonus;
      else if (d <= 4) score += 4;
      else if (d <= 7) score -= 3;
      else score += cfg.largeLeapPenalty;
    }
    if (d <= 2 && ctx.wasLargeLeap) score += 8;
    if (d > 5 && ctx.consecutiveLeapCount >= 2) score -= 5 * ctx.consecutiveLeapCount;
    if (ctx.prevMelodyPitch) score += motion_term(c, ctx, cfg);
  }
  if (ctx.isStrong) score += is_consonant(ctx.placement, c - m) ? cfg.strongBeatConsonanceBonus : -15;
  if (is_one_of(pc(c - m), {3, 4, 8, 9})) score += cfg.thirdSixthBonus.value_or(10);
  if (c == m) score -= 20;
  else if (std::fabs(c - m) == 12) score -= 10;
  if (ctx.previousVoicePitches) {
    for (const double p : *ctx.previousVoicePitches) {
      const double gap = std::fabs(c - p);
      if (gap <= 1) score -= 15;
      else if (gap >= 2 && gap <= 12) score += 3;
      else if (gap > 24) score -= 5;
    }
    for (const double p : *ctx.previousVoicePitches) {
      const double ic = pc(c - p);
      if (is_one_of(ic, {3, 4, 8, 9})) score += 5;
      else if (is_one_of(ic, {1, 2, 6, 10, 11})) score -= 8;
    }
  }
  if (ctx.voiceRange) {
    const double lo = ctx.voiceRange->low;
    const double hi = ctx.voiceRange->high;
    const double h = (hi - lo) / 2;
    // Discourages the outer edges of the range. For 48 to 72 the centre is 60 and the half width
    // 12: pitch 71 lies 11/12, about 0.92, out and loses 3, while 70 lies at 0.83 and does not. A
    // range of zero width is skipped to avoid dividing by 0.
    if (h > 0 && std::fabs(c - (lo + hi) / 2) / h > 0.85) score -= 3;
  }
  return score;
}

// ---- chord-identity filters ----

std::vector<double> filter_second_above_candidates_by_chord_identity(const std::vector<double>& candidates,
                                                                     const CounterpointScoringContext& context) {
  if (!has_other_voices(context) || candidates.empty() || !context.chordRoot || !quality_given(context))
    return candidates;
  // The first of the other voices is the partner; the writer calls this when there is exactly one.
  const double u = context.previousVoicePitches->front();
  std::vector<TierEntry> entries;
  for (const double s : candidates) {
    // Pitches at or under the partner are left out of the rating, so they survive only if nothing
    // above it is found or no tier holds.
    if (!(s > u)) continue;
    PairRating r = rate_pair(u, s, context);
    entries.push_back({std::move(r.evaluation), r.rating, s});
  }
  if (entries.empty()) return candidates;
  return apply_tiers(entries, candidates, context.isStrong);
}

// For each primary pitch, finds the best second voice that could still be put over it. One record
// comes back per candidate, in the same order, and its evaluation stays empty when no partner
// exists.
std::vector<SecondAboveCompletion> scan_second_above_completions(const std::vector<double>& candidates,
                                                                 const VoiceRange& range,
                                                                 const CounterpointScoringContext& context) {
  std::vector<SecondAboveCompletion> out;
  out.reserve(candidates.size());
  // Depends on the melody note alone, so it is built once and cut down per primary pitch.
  const std::vector<double> consonant =
      generate_consonant_candidates(context.melodyPitch, range, context.scalePitchClasses, "above");
  for (const double p : candidates) {
    std::vector<double> options;
    for (const double x : consonant)
      if (x > p) options.push_back(x);
    CounterpointScoringContext second = context;
    // The filter reads its partner from the context, so the primary pitch is entered as if that
    // voice were already written.
    second.previousVoicePitches = std::vector<double>{p};
    std::vector<double> narrowed = filter_second_above_candidates_by_chord_identity(options, second);
    if (narrowed.empty()) narrowed = options;
    SecondAboveCompletion record{std::nullopt, p, kNegInf};
    for (const double x : narrowed) {
      PairRating r = rate_pair(p, x, context);
      // Strictly greater, so the first of equal ratings stays.
      if (r.rating > record.best_score) {
        record.best_score = r.rating;
        record.evaluation = std::move(r.evaluation);
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<double> filter_primary_above_candidates_by_reachable_identity(const std::vector<double>& candidates,
                                                                          const CounterpointScoringContext& context) {
  if (!context.voiceRange || candidates.empty() || !context.chordRoot || !quality_given(context)) return candidates;
  std::vector<TierEntry> entries;
  for (auto& completion : scan_second_above_completions(candidates, *context.voiceRange, context)) {
    // A primary pitch with no partner above it cannot be rated and drops out; if none has one,
    // apply_tiers gets no entries and returns the candidates unchanged.
    if (!completion.evaluation) continue;
    entries.push_back({std::move(*completion.evaluation), completion.best_score, completion.primary_pitch});
  }
  return apply_tiers(entries, candidates, context.isStrong);
}

std::vector<double> filter_primary_below_candidates_by_vertical_sonority(const std::vector<double>& candidates,
                                                                         const CounterpointScoringContext& context) {
  // On weak beats the guard acts through the score alone.
  if (!context.isStrong) return candidates;
  std::vector<double> kept;
  for (const double c : candidates) {
    if (!below_guard(c, context, true).refused) kept.push_back(c);
  }
  // If every candidate is refused, the full list is used, so the writer still has something to
  // choose from.
  return kept.empty() ? candidates : kept;
}

// ---- the writer ----

bool is_strong_beat(double beat, double measure_beats) {
  const double m = measure_beats;
  // The second fmod brings negative beats, as in a pickup, into the measure: beat -1 in four gives
  // -1 + 4 = 3.
  const double b = std::fmod(std::fmod(beat, m) + m, m);
  if (m == 4) return b == 0 || b == 2;
  if (m == 3 || m == 2) return b == 0;
  // Other lengths take each even beat as strong, so six beats are strong at 0, 2 and 4. The
  // comparison is exact and a fractional position such as 2.5 is weak.
  return b == 0 || std::fmod(b, 2) == 0;
}

// Gives the upper number of the meter as it stands, so 6/8 gives 6; the lower number is not looked
// at. Text that cannot be read falls back to 4.
double beats_per_measure(std::string_view meter) {
  const std::size_t slash = meter.find('/');
  // Exactly one slash is required.
  if (slash == std::string_view::npos || meter.find('/', slash + 1) != std::string_view::npos) return 4;
  const std::string_view first = meter.substr(0, slash);
  std::size_t i = 0;
  while (i < first.size()) {
    const auto [cp, len] = decode_utf8(first, i);
    if (len == 0 || !is_white_space(cp)) break;
    i += len;
  }
  double sign_factor = 1;
  if (i < first.size() && (first[i] == '+' || first[i] == '-')) {
    if (first[i] == '-') sign_factor = -1;
    ++i;
  }
  // Reading stops at the first character that is no digit, and what follows it up to the slash is
  // ignored.
  std::size_t end = i;
  while (end < first.size() && first[end] >= '0' && first[end] <= '9') ++end;
  if (end == i) return 4;
  double value = 0;
  const auto res = std::from_chars(first.data() + i, first.data() + end, value);
  // A number too large for a double is reported here and also falls back to 4.
  if (res.ec != std::errc()) return 4;
  const double beats = value * sign_factor;
  // The result must stay above zero because is_strong_beat divides by it.
  return beats > 0 ? beats : 4;
}

tsr::Result<std::vector<Note>> generate_counterpoint_voice(
    const std::vector<Note>& melody, const harmonic_skeleton::HarmonicSkeletonResult& skeleton,
    const VoiceRange& voice_range, const std::vector<double>& scale_pitch_classes, double beam_width,
    const CounterpointConfig& config, std::string_view meter, const std::vector<std::vector<Note>>& existing_voices,
    std::optional<CandidateGeneratorKind> candidate_generator, std::optional<ScoringFunctionKind> scoring_function) {
  if (melody.empty()) return std::vector<Note>{};
  // Never named again, but it has to live through the whole function: the filters and scorers find
  // the memo through the thread's pointer.
  const BelowGuardMemoScope below_guard_memo;
  const double beats = beats_per_measure(meter);
  // The beam can hold up to (width) lines of the melody's length and makes
  // (width x candidates) extensions per note; a width taken unchecked from a
  // request's profile could exhaust memory, so it is capped far above any
  // width a profile uses (results below the cap are unchanged).
  const std::size_t width = std::clamp<std::size_t>(
      tsr::saturating_cast<std::size_t>(std::trunc(beam_width)), 1, kMaxCounterpointBeamWidth);
  const std::string placement = config.placement.value_or("below");
  // The melody stands among the voices checked for parallels. The pointers refer to the caller's
  // vectors, which outlive the call.
  std::vector<const std::vector<Note>*> checked{&melody};
  for (const auto& v : existing_voices) checked.push_back(&v);
  // Last resort when the range holds no scale pitch at all.
  const double centre = jsmath::js_round((voice_range.low + voice_range.high) / 2);
  const bool chordal = scoring_function == ScoringFunctionKind::Chordal;

  const auto score = [&](double c, const CounterpointScoringContext& ctx) {
    return chordal ? score_chordal_candidate(ctx, config, c) : score_counterpoint_candidate(c, ctx, config);
  };

  // Scale pitches of the range, on the placement's side of m when asked.
  const auto range_fallback = [&](double m, bool side_test) {
    std::vector<double> out;
    walk_pitches(voice_range.low, voice_range.high, [&](double p) {
      if (!in_pc_list(p, scale_pitch_classes)) return;
      if (side_test && placement == "below" && !(p < m)) return;
      if (side_test && placement == "above" && !(p > m)) return;
      out.push_back(p);
    });
    return out;
  };

  // Worked out once, because chord_at runs for each melody note and again for each look-ahead.
  const bool chords_ascend = positions_ascend(skeleton.skeleton);
  const auto position_at = [&](std::size_t i) {
    Position pos;
    pos.melodyPitch = melody[i].pitch;
    pos.chord = chord_at(skeleton, scale_pitch_classes, melody[i].start, chords_ascend);
    pos.strong = is_strong_beat(melody[i].start, beats);
    // A voice with fewer notes than the melody simply drops out from its end on.
    for (const auto& v : existing_voices)
      if (v.size() > i) pos.others.push_back(v[i].pitch);
    return pos;
  };

  // Joins the facts of the note with those of one line. The same builder serves the filters, the
  // scoring and the look-ahead, so the three see the same harmony.
  const auto context_for = [&](const Position& pos, std::optional<double> prev_melody, std::optional<double> prev_cp,
                               double leap_count, bool was_leap) {
    CounterpointScoringContext ctx;
    ctx.melodyPitch = pos.melodyPitch;
    ctx.prevMelodyPitch = prev_melody;
    ctx.prevCounterpointPitch = prev_cp;
    ctx.chordPitchClasses = pos.chord.pitchClasses;
    ctx.chordRoot = pos.chord.root;
    ctx.chordQuality = pos.chord.quality;
    ctx.isMinorKeyContext = skeleton.isMinor;
    ctx.isStrong = pos.strong;
    ctx.scalePitchClasses = scale_pitch_classes;
    ctx.wasLargeLeap = was_leap;
    ctx.consecutiveLeapCount = leap_count;
    // Set even when empty; has_other_voices treats an empty list like a missing one.
    ctx.previousVoicePitches = pos.others;
    ctx.voiceRange = voice_range;
    ctx.placement = placement;
    return ctx;
  };

  // The search starts from a single line without notes, so the first note is scored with no motion
  // terms.
  std::vector<BeamEntry> beam(1);
  // Every pitch a kept line took, with the node of the pitch before it.
  std::vector<std::pair<double, std::size_t>> history;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    Position pos = position_at(i);
    const double m = pos.melodyPitch;
    if (!candidate_generator) {
      pos.candidates = generate_consonant_candidates(m, voice_range, scale_pitch_classes, placement);
    } else if (*candidate_generator == CandidateGeneratorKind::ChordTone) {
      pos.candidates =
          generate_chord_tone_candidates(pos.chord.pitchClasses, voice_range, scale_pitch_classes, m, pos.others);
    } else {
      pos.candidates =
          generate_melody_interval_candidates(voice_range, scale_pitch_classes, m, pos.others, std::nullopt);
    }
    // Falls back in steps: the placement's side of the melody, then the whole range, then its
    // centre. From here on the list is not empty, which the filters keep true.
    if (pos.candidates.empty()) pos.candidates = range_fallback(m, true);
    if (pos.candidates.empty()) pos.candidates = range_fallback(m, false);
    if (pos.candidates.empty()) pos.candidates = {centre};

    {
      // The filters read no melodic history, so the context of the front line serves for the whole
      // beam and they run once per note.
      const BeamEntry& best = beam.front();
      const CounterpointScoringContext ctx = context_for(pos, best.prevMelodyPitch, best.prevCounterpointPitch,
                                                         best.consecutiveLeapCount, best.wasLargeLeap);
      if (config.enforcePrimaryBelowVerticalSonorityGuard.value_or(false) && pos.others.empty())
        pos.candidates = filter_primary_below_candidates_by_vertical_sonority(pos.candidates, ctx);
      // On a weak beat with a chord tone in the melody the harmony is clear enough, and the
      // candidates stay as they are.
      if (config.enforceCounterpoint2vAboveChordIdentityGuard.value_or(false) && placement == "above" &&
          (pos.strong || !in_pc_list(m, pos.chord.pitchClasses))) {
        if (pos.others.size() == 1) pos.candidates = filter_second_above_candidates_by_chord_identity(pos.candidates, ctx);
        else if (pos.others.empty())
          pos.candidates = filter_primary_above_candidates_by_reachable_identity(pos.candidates, ctx);
      }
    }

    std::optional<Position> next;
    // The look-ahead uses plain consonant candidates without the chosen generator or the filters,
    // since it needs only an estimate of what can follow.
    if (i + 1 < melody.size()) {
      next = position_at(i + 1);
      next->candidates = generate_consonant_candidates(next->melodyPitch, voice_range, scale_pitch_classes, placement);
      if (next->candidates.empty()) next->candidates = range_fallback(next->melodyPitch, true);
      if (next->candidates.empty()) next->candidates = {centre};
    }

    struct Extension {
      // Index into the present beam; the line itself is copied later, and only for the extensions
      // that are kept.
      std::size_t parent = 0;
      double pitch = 0;
      double score = 0;
      double leapCount = 0;
      bool wasLeap = false;
    };
    std::vector<Extension> extensions;
    extensions.reserve(beam.size() * pos.candidates.size());
    // The look-ahead's best depends only on the candidate and the leap it
    // makes, so lines sharing both weigh the next note once; the counters the
    // weighing advanced are advanced again wherever its answer is reused.
    struct LookAhead {
      double leapCount = 0;
      bool wasLeap = false;
      double best = kNegInf;
      work_count::Counts counted{};
    };
    // One list per candidate, holding a result for each different leap state met so far at this
    // note.
    std::vector<std::vector<LookAhead>> look_aheads(next ? pos.candidates.size() : 0);
    for (std::size_t e = 0; e < beam.size(); ++e) {
      const BeamEntry& entry = beam[e];
      const CounterpointScoringContext ctx = context_for(pos, entry.prevMelodyPitch, entry.prevCounterpointPitch,
                                                         entry.consecutiveLeapCount, entry.wasLargeLeap);
      for (std::size_t ci = 0; ci < pos.candidates.size(); ++ci) {
        const double c = pos.candidates[ci];
        double s = score(c, ctx);
        // Counts how often the pitch occurred in the last 8 notes of this line.
        const std::size_t window = std::min<std::size_t>(8, entry.line.size());
        double k = 0;
        for (std::size_t w = entry.line.size() - window; w < entry.line.size(); ++w)
          if (entry.line[w] == c) k += 1;
        if (c < m && pos.others.empty()) {
          // Under the melody in two voices both tests may apply: a pitch already used three times
          // costs 12, and 20 more when it lies within 9 semitones.
          if (k >= 3) s += (k - 2) * -12;
          if (m - c <= 9 && k >= 2) s += (k - 1) * -10;
        } else if (!pos.others.empty() && k >= 2) {
          s += (k - 1) * -14;
        }
        s -= motif_reuse_penalty(melody, entry.line, static_cast<double>(i), c, static_cast<double>(pos.others.size()));
        // Far heavier than most single terms, so a parallel is taken only when the alternatives
        // are very poor.
        s -= 80 * count_parallels(checked, entry.line, c, static_cast<double>(i));
        for (const double v : pos.others) {
          // Keeps the new voice outside the existing ones: over each of them when placed above,
          // otherwise under each. A unison counts as a breach.
          if (placement == "above" ? v >= c : c >= v) s -= 30;
        }
        double leap_count = 0;
        bool was_leap = false;
        // The same limit of 5 semitones as in the scorer; the first note of a line is not a leap.
        if (entry.prevCounterpointPitch && std::fabs(c - *entry.prevCounterpointPitch) > 5) {
          leap_count = entry.consecutiveLeapCount + 1;
          was_leap = true;
        }
        if (next) {
          std::vector<LookAhead>& seen = look_aheads[ci];
          const auto same = std::find_if(seen.begin(), seen.end(), [&](const LookAhead& a) {
            // Compared by bits, so a stored result is reused for exactly the same count.
            return a.wasLeap == was_leap && std::bit_cast<std::uint64_t>(a.leapCount) == std::bit_cast<std::uint64_t>(leap_count);
          });
          double best = kNegInf;
          if (same != seen.end()) {
            best = same->best;
            work_count::advance_all(same->counted);
          } else {
            // The difference taken after the loop is what one weighing adds to the counters, which
            // a later reuse adds again.
            const work_count::Counts before = work_count::counts();
            const CounterpointScoringContext ahead = context_for(*next, m, c, leap_count, was_leap);
            for (const double x : next->candidates) {
              const double v = score(x, ahead);
              // A NaN score never compares greater and so cannot become the best.
              if (v > best) best = v;
            }
            seen.push_back({leap_count, was_leap, best, work_count::since(before)});
          }
          // Without a usable score best is still minus infinity, and adding that would ruin the
          // line.
          if (best > kNegInf) s += 0.3 * best;
        }
        // The look-ahead share stays in the running score and is not taken back at the next note.
        extensions.push_back({e, c, entry.score + s, leap_count, was_leap});
      }
    }
    // Stable and best first: ties keep the order of parent and then candidate, and beam.front() is
    // the best line at the next note.
    tsr::stable_sort_by_key_nan_last(extensions, [](const Extension& x) { return x.score; }, true);
    const std::size_t kept = std::min(width, extensions.size());
    std::vector<BeamEntry> next_beam;
    next_beam.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
      const Extension& x = extensions[k];
      BeamEntry entry;
      entry.prevCounterpointPitch = x.pitch;
      entry.prevMelodyPitch = m;
      entry.line = beam[x.parent].line;
      entry.line.push_back(x.pitch);
      // A node is added only for kept lines and points to its parent's last node, so lines with a
      // common beginning share those nodes.
      history.emplace_back(x.pitch, beam[x.parent].node);
      entry.node = history.size() - 1;
      entry.score = x.score;
      entry.consecutiveLeapCount = x.leapCount;
      entry.wasLargeLeap = x.wasLeap;
      next_beam.push_back(std::move(entry));
    }
    // Replaced only after the loop, because the new entries read their parents from the old beam.
    beam = std::move(next_beam);
    if (beam.empty()) break;
  }
  if (beam.empty()) return tsr::error("Reduce of empty array with no initial value");

  std::size_t chosen = 0;
  for (std::size_t k = 1; k < beam.size(); ++k)
    if (beam[k].score >= beam[chosen].score) chosen = k;
  // size() gives the length of the whole line, not of the short tail it holds.
  std::vector<double> line(beam[chosen].line.size());
  // The history links backwards, so the line is filled from its end: for three notes slots 2, 1
  // and 0 are written in turn, following .second to the pitch before.
  for (std::size_t node = beam[chosen].node, k = line.size(); k-- > 0; node = history[node].second)
    line[k] = history[node].first;
  std::vector<Note> out;
  out.reserve(melody.size());
  // Rhythm is copied from the melody note by note; a melody note without a velocity gives 0.7.
  for (std::size_t k = 0; k < melody.size() && k < line.size(); ++k)
    out.push_back(Note{line[k], melody[k].start, melody[k].duration, melody[k].velocity.value_or(0.7), std::nullopt});
  return out;
}

}  // namespace harmony_core::engine::single_voice_generator
