#include "families/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"
#include "families/full_chords/full_chords_test_support.hpp"

namespace cti = harmony_core::engine::output_adapter_full_chords_chord_tone_integrity;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace full_chords_test;

namespace {

double pc(double x) { return std::fmod(std::fmod(x, 12.0) + 12.0, 12.0); }

struct Cell {
  std::string placement = "below";
  std::vector<Note> melody;
  std::vector<std::vector<double>> pcs;
  std::vector<std::optional<double>> roots;
  std::vector<std::optional<std::string>> qualities;
  std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
  std::string preset = "basic-triads";
  std::optional<double> above;
  double above_ceiling = 96;
};

Cell c_major(std::string placement, std::vector<Note> melody) {
  Cell s;
  s.placement = std::move(placement);
  s.melody = std::move(melody);
  s.pcs.assign(s.melody.size(), {0, 4, 7});
  s.roots.assign(s.melody.size(), 0.0);
  s.qualities.assign(s.melody.size(), std::string("major"));
  return s;
}

void run(std::vector<OutputHarmonyVoice>& voices, const Cell& s, cti::BelowStackSearches* searches = nullptr) {
  const double n = static_cast<double>(voices.size());
  const auto rc = rp::from_scalars(s.placement, n, s.above, n - 1, 84, s.above_ceiling, 28, 40);
  cti::FullChordsChordToneIntegrityArgs args{s.preset, s.preset, s.placement, s.melody, s.pcs, s.roots,
                                             s.qualities, s.scale, s.above, n - 1, 28, 40, rc, searches};
  cti::run_output_adapter_full_chords_chord_tone_integrity_pass(voices, voices.size(), args);
}

}  // namespace

TEST(ChordToneIntegrity, GatesLeaveTheVoicesExactlyAsGiven) {
  const auto base = c_major("below", line({72}));
  const std::vector<OutputHarmonyVoice> start{voice(1, {note(65, 0)})};
  struct Case {
    const char* name;
    Cell s;
  };
  std::vector<Case> cases{{"other preset", base}, {"no melody", base}, {"no chord lists", base}};
  cases[0].s.preset = "close-harmony";
  cases[1].s.melody.clear();
  cases[2].s.pcs.clear();
  for (auto& c : cases) {
    auto voices = start;
    run(voices, c.s);
    EXPECT_EQ(voices, start) << c.name;
  }
  std::vector<OutputHarmonyVoice> none;
  run(none, base);
  EXPECT_TRUE(none.empty());
  // Without a placement: built by hand, since the helper always sets one.
  auto voices = start;
  const auto rc = rp::from_scalars(std::nullopt, 1, std::nullopt, 0, 84, 96, 28, 40);
  cti::run_output_adapter_full_chords_chord_tone_integrity_pass(
      voices, 1, {"basic-triads", "basic-triads", std::nullopt, base.melody, base.pcs, base.roots, base.qualities,
                  base.scale, std::nullopt, 0, 28, 40, rc});
  EXPECT_EQ(voices, start);
}

TEST(ChordToneIntegrity, RepairsANonChordToneAndLeavesACleanChordTone) {
  const auto s = c_major("below", line({72, 72}));
  std::vector<OutputHarmonyVoice> voices{voice(1, {note(65, 0), note(64, 1)})};
  run(voices, s);
  const double fixed = voices[0].notes[0].pitch;
  EXPECT_TRUE(pc(fixed) == 0 || pc(fixed) == 4 || pc(fixed) == 7) << fixed;
  EXPECT_LT(fixed, 72);
  EXPECT_EQ(voices[0].notes[1].pitch, 64);  // E under C, a sixth away, no contact
}

TEST(ChordToneIntegrity, AKnownRootWinsOverThePitchClassListAndEmptyPositionsAreSkipped) {
  auto s = c_major("below", line({72, 72}));
  s.pcs = {{}, {2, 5, 9}};  // D minor by the list, C major by the root at position 1
  s.roots = {std::nullopt, 0.0};
  std::vector<OutputHarmonyVoice> voices{voice(1, {note(62, 0), note(62, 1)})};
  run(voices, s);
  EXPECT_EQ(voices[0].notes[0].pitch, 62);  // no root and no classes: skipped
  const double p = voices[0].notes[1].pitch;
  EXPECT_TRUE(pc(p) == 0 || pc(p) == 4 || pc(p) == 7) << p;
}

TEST(ChordToneIntegrity, AHeldNoteIsTheAlignedNoteOfEveryMelodyNoteItSpans) {
  const auto s = c_major("below", line({72, 76}));
  std::vector<OutputHarmonyVoice> voices{voice(1, {note(65, 0, 2)})};
  run(voices, s);
  ASSERT_EQ(voices[0].notes.size(), 1u);
  const double p = voices[0].notes[0].pitch;
  EXPECT_TRUE(pc(p) == 0 || pc(p) == 4 || pc(p) == 7) << p;
}

// Over chord-tone melodies every placement and voice count ends on chord
// tones free of semitone contacts with the melody and between the voices,
// with the number of notes of every voice unchanged.
TEST(ChordToneIntegrity, EveryCellEndsOnChordTonesWithoutSemitoneContacts) {
  const std::vector<double> tune{72, 76, 79, 77, 76, 74, 72};
  for (const std::string placement : {"below", "above", "both"})
    for (std::size_t n = 1; n <= 3; ++n) {
      auto s = c_major(placement, line({72, 76, 79, 77, 76, 74, 72}));
      // Chord per note: C, C, C, G, C, G, C.
      for (const std::size_t k : {3u, 5u}) {
        s.pcs[k] = {7, 11, 2};
        s.roots[k] = 7.0;
      }
      std::vector<OutputHarmonyVoice> voices;
      for (std::size_t v = 0; v < n; ++v) {
        const double start = placement == "below" ? 65.0 - 7.0 * static_cast<double>(v)
                             : placement == "above" ? 81.0 + 5.0 * static_cast<double>(v)
                                                    : (v == 0 ? 81.0 : 65.0 - 7.0 * static_cast<double>(v));
        std::vector<Note> notes;
        for (std::size_t k = 0; k < tune.size(); ++k) notes.push_back(note(start + static_cast<double>(k % 2), static_cast<double>(k)));
        voices.push_back(voice(static_cast<int>(v + 1), notes));
      }
      run(voices, s);
      for (std::size_t k = 0; k < tune.size(); ++k) {
        const double m = tune[k];
        const double root = *s.roots[k];
        for (std::size_t v = 0; v < n; ++v) {
          ASSERT_EQ(voices[v].notes.size(), tune.size());
          const double p = voices[v].notes[k].pitch;
          const double rel = pc(p - root);
          EXPECT_TRUE(rel == 0 || rel == 4 || rel == 7) << placement << " " << n << " at " << k << ": " << p;
          const double dm = std::fmod(std::fabs(p - m), 12.0);
          EXPECT_FALSE(dm == 1 || dm == 11) << placement << " " << n << " at " << k;
          for (std::size_t u = v + 1; u < n; ++u) {
            const double du = std::fmod(std::fabs(p - voices[u].notes[k].pitch), 12.0);
            EXPECT_FALSE(du == 1 || du == 11) << placement << " " << n << " at " << k;
          }
        }
      }
    }
}

TEST(ChordToneIntegrity, RoleTargetsByTable) {
  using T = std::vector<double>;
  struct Case {
    bool stack;
    bool below;
    double rank, count;
    T expected;
  };
  const std::vector<Case> cases{
      {true, true, 0, 1, {5, 7, 8, 9, 12, 14, 17}},     {true, true, 0, 2, {3, 4, 5, 7, 9, 12}},
      {true, true, 1, 2, {7, 8, 9, 10, 12, 14, 17}},    {true, false, 0, 1, {3, 4, 5, 7, 9, 12}},
      {true, false, 0, 2, {3, 4, 5, 7, 9}},             {true, false, 1, 2, {7, 8, 9, 10, 12, 14}},
      {true, true, 1, 3, {7, 8, 9, 10, 12}},            {false, true, 0, 1, {7, 8, 9, 10, 12, 14, 17}},
      {false, false, 1, 2, {7, 8, 9, 10, 12, 14, 17}},  {false, true, 0, 3, {3, 4, 5, 7}},
      {false, false, 0, 3, {3, 4, 5, 7, 9}},            {false, false, 1, 3, {7, 8, 9, 10, 12, 14}},
      {false, true, 2, 3, {12, 14, 17, 19}},            {false, true, 5, 4, {12, 14, 17, 19}},
  };
  for (const auto& c : cases) {
    const T got = c.stack ? cti::role_gap_targets_for_stack(c.below, c.rank, c.count)
                          : cti::role_gap_targets_for_three_voice(c.below, c.rank, c.count);
    EXPECT_EQ(got, c.expected) << c.stack << c.below << c.rank << c.count;
  }
  const std::vector<double> targets{3, 4, 5, 7};
  EXPECT_EQ(cti::closest_target_gap(targets, 10), 3);
  EXPECT_TRUE(std::isnan(cti::closest_target_gap(targets, std::nan(""))));
}

TEST(ChordToneIntegrity, EffectiveCoverageCountsToneTheMelodyBlocks) {
  // C major under melody F5: E is a semitone from F and counts as covered.
  const auto ctx = cti::build_pos_ctx(77, 0.0, "major", std::nullopt);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->chord_pcs, (std::vector<double>{0, 4, 7}));
  const std::vector<double> root_fifth{0, 7};
  EXPECT_EQ(ctx->resolve_effective_missing(root_fifth), 0);
  EXPECT_EQ(ctx->resolve_effective_coverage(root_fifth), 3);
  const std::vector<double> root_only{0};
  EXPECT_EQ(ctx->resolve_effective_missing(root_only), 1);
  // Register table.
  EXPECT_EQ(cti::build_pos_ctx(96, 0.0, "minor", std::nullopt)->depth_limit, 9);
  EXPECT_EQ(cti::build_pos_ctx(84, 0.0, "minor", std::nullopt)->foundation_targets, (std::vector<double>{5, 7, 9, 12}));
  EXPECT_EQ(cti::build_pos_ctx(83, 2.0, "diminished", std::nullopt)->chord_pcs, (std::vector<double>{2, 5, 8}));
  EXPECT_FALSE(cti::build_pos_ctx(60, std::nullopt, std::nullopt, std::nullopt));
}

TEST(ChordToneIntegrity, EffectiveCountsMatchTheirFullWorkAtEverySize) {
  // Stacks from none to twelve pitches, past the few held in place: octaves,
  // repeats and a NaN pitch, under melodies on, beside and a semitone from
  // the chord, against the counts worked out from a list of distinct classes.
  namespace cmb = harmony_core::engine::chordal_melody_blockers;
  const double nan = std::nan("");
  const std::vector<double> pool{60, 72, 64, 67, nan, 48, 65, 76, 55, 43, 71, 62};
  for (const double m : {77.0, 79.0, 73.0}) {
    for (const auto& [root, quality] : {std::pair{0.0, "major"}, std::pair{9.0, "minor"}}) {
      const auto ctx = cti::build_pos_ctx(m, root, quality, std::nullopt);
      ASSERT_TRUE(ctx);
      for (std::size_t size = 0; size <= pool.size(); ++size) {
        const std::span<const double> stack(pool.data(), size);
        std::vector<double> classes;
        for (const double p : stack) {
          const double k = harmony_core::engine::pitch_arithmetic::pitch_class(p);
          if (std::find(classes.begin(), classes.end(), k) == classes.end()) classes.push_back(k);
        }
        double missing = 0;
        double covered = 0;
        for (const double c : ctx->chord_pcs) {
          const bool in = std::find(classes.begin(), classes.end(), c) != classes.end();
          missing += in ? 0 : 1;
          covered += in ? 1 : 0;
        }
        const auto blocked = static_cast<double>(cmb::count_blocked_uncovered_chord_tones(
            ctx->chord_pcs, classes, ctx->third.has_value(), ctx->melody_pitch, ctx->third.value_or(0)));
        EXPECT_EQ(ctx->resolve_effective_missing(stack), std::max(0.0, missing - blocked))
            << size << " pitches under " << m << " root " << root;
        EXPECT_EQ(ctx->resolve_effective_coverage(stack),
                  std::min(static_cast<double>(ctx->chord_pcs.size()), covered + blocked))
            << size << " pitches under " << m << " root " << root;
      }
    }
  }
}

TEST(ChordToneIntegrity, AnAcceptableAbovePairStaysEvenWhenACloserPairExists) {
  // Melody C4 under G4 and E5: complete, clean and spaced; nothing moves.
  const auto s = c_major("above", line({60}));
  std::vector<OutputHarmonyVoice> voices{voice(1, {note(67, 0)}), voice(2, {note(76, 0)})};
  run(voices, s);
  EXPECT_EQ(pitches(voices[0]), (std::vector<double>{67}));
  EXPECT_EQ(pitches(voices[1]), (std::vector<double>{76}));
  // G5 instead of E5 stands more than 17 above a low melody: pulled into a compact pair.
  std::vector<OutputHarmonyVoice> spread{voice(1, {note(64, 0)}), voice(2, {note(79, 0)})};
  run(spread, s);
  EXPECT_LE(spread[1].notes[0].pitch - 60, 17);
  // A pair a whole tone apart is not acceptable and is re-chosen as a spaced chord pair.
  std::vector<OutputHarmonyVoice> tight{voice(1, {note(76, 0)}), voice(2, {note(79, 0)}) };
  auto t = c_major("above", line({72}));
  tight[1].notes[0].pitch = 77;  // F over E: a semitone, and not a chord tone
  run(tight, t);
  const double a = tight[0].notes[0].pitch, b = tight[1].notes[0].pitch;
  EXPECT_GT(a, 74);
  EXPECT_GE(b - a, 3);
  EXPECT_TRUE(pc(a) == 0 || pc(a) == 4 || pc(a) == 7);
  EXPECT_TRUE(pc(b) == 0 || pc(b) == 4 || pc(b) == 7);
}

TEST(ChordToneIntegrity, OverAHighMelodyTheLowerOfTwoAboveMayGoUnderIt) {
  // Two voices over a melody at 84 or higher with the above ceiling at 84:
  // no pair fits over the melody, so the lower voice goes under it onto a
  // chord tone clear of the melody, and the upper one stays over it on a
  // chord tone.
  const auto clear = [](double d) {
    const double r = std::fmod(std::fabs(d), 12.0);
    return std::fabs(d) > 2 && r != 1 && r != 11 && !(std::fabs(d) <= 8 && r == 6);
  };
  struct Case {
    double m, a, b;
    std::vector<double> pcs;
    double root;
  };
  const Case cases[] = {
      {84, 86, 88, {0, 4, 7}, 0},   // C under E over C: the lower voice takes G under
      {88, 89, 91, {0, 4, 7}, 0},   // over E
      {91, 95, 98, {7, 11, 2}, 7},  // over G in G major
      {89, 93, 96, {5, 9, 0}, 5},   // over F in F major
  };
  for (const Case& c : cases) {
    auto s = c_major("above", line({c.m}));
    s.above_ceiling = 84;
    s.pcs = {c.pcs};
    s.roots = {c.root};
    std::vector<OutputHarmonyVoice> voices{voice(1, {note(c.a, 0)}), voice(2, {note(c.b, 0)})};
    run(voices, s);
    const double a = voices[0].notes[0].pitch, b = voices[1].notes[0].pitch;
    EXPECT_LT(a, c.m) << c.m;
    EXPECT_GT(b, c.m) << c.m;
    for (const double p : {a, b}) {
      EXPECT_NE(std::find(c.pcs.begin(), c.pcs.end(), pc(p)), c.pcs.end()) << c.m << ": " << p;
      EXPECT_TRUE(clear(p - c.m)) << c.m << ": " << p;
    }
    EXPECT_TRUE(clear(b - a)) << c.m;
  }
  // Under 84, or with the voices on both sides, neither voice is moved under
  // the melody by this search.
  for (const std::string placement : {"above", "both"}) {
    auto s = c_major(placement, line({placement == "above" ? 83.0 : 84.0}));
    s.above_ceiling = 84;
    if (placement == "both") s.above = 2;
    std::vector<OutputHarmonyVoice> voices{voice(1, {note(86, 0)}), voice(2, {note(88, 0)})};
    run(voices, s);
    EXPECT_GT(voices[0].notes[0].pitch, s.melody[0].pitch) << placement;
  }
}

namespace {

// The three-voice search under the melody as plainly written: every spaced
// stack counts its missing chord tones, then is refused or priced term by
// term.
std::optional<std::array<double, 3>> plain_below_3v_stack(const cti::PosCtx& c, double m,
                                                          const std::array<double, 3>& q,
                                                          const std::array<std::vector<double>, 3>& lists) {
  namespace pa = harmony_core::engine::pitch_arithmetic;
  const auto mod12 = [](double d) { return harmony_core::jsmath::js_rem12(std::fabs(d)); };
  const auto has = [](const std::vector<double>& v, double x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  const std::array<std::vector<double>, 3> targets{std::vector<double>{3, 4, 5, 7}, std::vector<double>{7, 8, 9, 10, 12},
                                                   std::vector<double>{12, 14, 17, 19}};
  const auto pair_refused = [&](double hi, double lo) {
    const double d = hi - lo;
    return mod12(d) == 1 || (d <= 8 && mod12(d) == 11) || (d <= 2 && lo <= 55);
  };
  double best_cost = std::numeric_limits<double>::infinity();
  std::optional<std::array<double, 3>> best;
  for (const double a : lists[0])
    for (const double b : lists[1]) {
      if (!(b < a && a - b >= 3)) continue;
      for (const double cc : lists[2]) {
        if (!(cc < b && b - cc >= 3)) continue;
        const std::array<double, 3> st{a, b, cc};
        std::vector<double> present;
        if (has(c.chord_pcs, pa::pitch_class(m))) present.push_back(pa::pitch_class(m));
        for (const double p : st)
          if (!has(present, pa::pitch_class(p))) present.push_back(pa::pitch_class(p));
        double cost = 140 * c.resolve_effective_missing(present);
        bool refused = false;
        for (std::size_t r = 0; r < 3 && !refused; ++r) {
          const double x = st[r];
          const double d = m - x;
          const double rr = mod12(d);
          if (d <= 2 || rr == 1 || (d <= 8 && (rr == 6 || rr == 11))) {
            refused = true;
            break;
          }
          cost += (r < 2 ? 18 : 14) * cti::closest_target_gap(targets[r], d) + 1.5 * std::fabs(x - q[r]);
          if (d <= 6 && (rr == 10 || rr == 2 || rr == 11)) cost += 180;
          if (m >= 65) {
            if (r == 0 && d > 10) cost += (d - 10) * 28 + 140;
            if (r == 1 && d > 14) cost += (d - 14) * 24 + 120;
            if (r == 2 && d > 17) cost += (d - 17) * 24 + 120;
          }
          const double k = pa::pitch_class(x);
          if (r < 2) {
            if (c.third && k == *c.third) cost -= 18;
            else if (c.fifth && k == *c.fifth) cost -= 10;
          } else {
            if (c.root && k == *c.root) cost -= 48;
            else if (c.fifth && k == *c.fifth) cost -= 18;
          }
        }
        if (refused || pair_refused(a, b) || pair_refused(b, cc) || pair_refused(a, cc)) continue;
        cost += 12 * cti::closest_target_gap(std::vector<double>{3, 4, 5, 7}, a - b) +
                10 * cti::closest_target_gap(std::vector<double>{3, 4, 5, 7, 9, 12}, b - cc);
        if (cost < best_cost - 1e-6) {
          best_cost = cost;
          best = st;
        }
      }
    }
  return best;
}

}  // namespace

TEST(ChordToneIntegrity, BelowStackSearchMatchesThePlainSearchAndItsWork) {
  // Chord tones (and a few strays, a fractional pitch and repeats) in every
  // order under melodies high and low, on and off the chord, major, minor
  // and a chord of given classes, one a fraction: the same stack, or none,
  // and the same work counted, as the plain search.
  namespace wc = harmony_core::engine::work_count;
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  struct Chord {
    std::optional<double> root;
    const char* quality;
    std::vector<double> given;
  };
  const std::vector<Chord> chords{{0.0, "major", {}}, {9.0, "minor", {}}, {11.0, "diminished", {}},
                                  {std::nullopt, nullptr, {2, 5, 9, 0}}, {std::nullopt, nullptr, {0.5, 4, 7}}};
  std::size_t found = 0;
  for (const double m : {79.0, 72.0, 66.0, 61.0, 55.0}) {
    for (const auto& chord : chords) {
      const auto ctx = cti::build_pos_ctx(m, chord.root,
                                          chord.quality ? std::optional<std::string_view>(chord.quality) : std::nullopt,
                                          chord.given);
      ASSERT_TRUE(ctx);
      for (int trial = 0; trial < 12; ++trial) {
        std::array<std::vector<double>, 3> lists;
        std::array<double, 3> q{};
        for (std::size_t r = 0; r < 3; ++r) {
          const std::size_t size = next() % 14;
          for (std::size_t i = 0; i < size; ++i) {
            const double cls = ctx->chord_pcs[next() % ctx->chord_pcs.size()];
            double x = 12 * static_cast<double>(2 + next() % 5) + cls;
            if (next() % 13 == 0) x += 1;      // a stray off the chord
            if (next() % 29 == 0) x += 0.25;   // a fractional pitch
            if (x >= m) x -= 12;
            lists[r].push_back(x);
          }
          q[r] = m - 4 - 6 * static_cast<double>(r) - static_cast<double>(next() % 4);
        }
        wc::reset();
        const auto plain = plain_below_3v_stack(*ctx, m, q, lists);
        const wc::Counts plain_work = wc::counts();
        wc::reset();
        const auto fast = cti::cheapest_below_3v_stack(*ctx, m, q, lists);
        const wc::Counts fast_work = wc::counts();
        ASSERT_EQ(plain.has_value(), fast.has_value()) << m << " trial " << trial;
        if (plain) {
          ++found;
          EXPECT_EQ(*plain, *fast) << m << " trial " << trial;
        }
        EXPECT_EQ(plain_work, fast_work) << m << " trial " << trial;
      }
    }
  }
  EXPECT_GT(found, 60u);
}

namespace {

// The coverage search's refusals as its pricing met them: each voice against
// the melody, then each pair.
bool plain_coverage_refused(double m, const std::vector<bool>& below, const std::vector<double>& s) {
  const auto semitone = [](double d) {
    const double r = harmony_core::jsmath::js_rem12(std::fabs(d));
    return r == 1 || r == 11;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double d = below[i] ? m - s[i] : s[i] - m;
    const double ad = std::fabs(d);
    const double ic = harmony_core::jsmath::js_rem12(ad);
    if (d <= 2 || ic == 1 || ic == 11 || (ad <= 8 && ic == 6)) return true;
  }
  for (std::size_t i = 0; i < s.size(); ++i)
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      const double a = s[i], b = s[j];
      const double dd = std::fabs(a - b);
      if (semitone(dd)) return true;
      if (below[i] != below[j]) continue;
      if (below[i]) {
        if (b >= a || (dd <= 2 && std::min(a, b) <= 55)) return true;
      } else if (a >= b || dd < 5) {
        return true;
      }
    }
  return false;
}

}  // namespace

// The coverage search refuses a stack before pricing it; the refusals must be
// the ones its pricing used to meet, for two and three voices on either side,
// equal and repeated pitches, the low crowding edge at 55, NaN and infinite
// pitches and melodies.
TEST(ChordToneIntegrity, CoverageRefusalsMatchThePlainOnes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> pitches = {84, 79, 77, 76, 72, 67, 64, 60, 57, 55, 53, 52, 48, 43, nan, inf, -inf};
  const std::vector<std::vector<bool>> sides = {{true, true},  {false, true},       {false, false},
                                                {true, true, true}, {false, true, true}, {false, false, true},
                                                {false, false, false}};
  std::size_t refused = 0, kept = 0;
  for (const double m : {72.0, 67.0, 60.0, 58.0, nan, inf})
    for (const auto& below : sides) {
      std::vector<double> s(below.size(), 0);
      const auto check = [&] {
        std::array<bool, 3> flags{};
        std::copy(below.begin(), below.end(), flags.begin());
        const bool got = cti::detail::coverage_stack_refused(m, std::span<const bool>(flags.data(), below.size()), s);
        ASSERT_EQ(got, plain_coverage_refused(m, below, s))
            << "melody " << m << " stack " << s[0] << "/" << s[1] << (s.size() == 3 ? "/" + std::to_string(s[2]) : "");
        ++(got ? refused : kept);
      };
      for (const double a : pitches)
        for (const double b : pitches) {
          s[0] = a;
          s[1] = b;
          if (s.size() == 2) check();
          else
            for (const double c : pitches) {
              s[2] = c;
              check();
            }
        }
    }
  EXPECT_GT(kept, 100u);  // the grid keeps stacks as well as refusing them
  EXPECT_GT(refused, 100u);
}

// The searches below the melody kept by their inputs stand in for searches
// with the same inputs at later positions and in later calls: the voices and
// the work counted must be what searching everywhere gives. The phrase has a
// crossed stack four times: twice alike, once under another melody note and
// once under another chord; the later calls run on the result, then on the
// start again with another scale, sharing the same kept searches.
// The searches below the melody are kept by their inputs: a search that
// decides differently from another must never find the other's decision
// under its own inputs. Each case changes one thing the search reads, and
// each change does alter the stack chosen here.
TEST(ChordToneIntegrity, EveryInputThatChangesTheBelowSearchChangesTheKey) {
  // A major seventh chord of given classes, which knows no root, third or
  // fifth: two top pitches a step apart both sit on a gap target.
  const std::vector<double> seventh{0, 4, 7, 11};
  const auto ctx = cti::build_pos_ctx(79, std::nullopt, std::nullopt, std::span<const double>(seventh));
  ASSERT_TRUE(ctx);
  struct Search {
    cti::PosCtx ctx;
    cti::Below3vQuery query;
    std::optional<std::vector<double>> admitted;
  };
  const Search base{*ctx, {{70, 64, 50}, 79, {40, 40, 28}, {78, 78, 78}}, std::nullopt};
  using Change = void (*)(Search&);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"voices' pitches", [](Search& s) { s.query.q = {71, 68, 65}; }},
      {"melody", [](Search& s) { s.query.m = 76; }},
      {"top floor", [](Search& s) { s.query.floors[0] = 73; }},
      {"middle floor", [](Search& s) { s.query.floors[1] = 68; }},
      {"lowest floor", [](Search& s) { s.query.floors[2] = 65; }},
      {"top ceiling", [](Search& s) { s.query.ceilings[0] = 71; }},
      {"middle ceiling", [](Search& s) { s.query.ceilings[1] = 66; }},
      {"lowest ceiling", [](Search& s) { s.query.ceilings[2] = 63; }},
      {"root", [](Search& s) { s.ctx.root = 7; }},
      {"third", [](Search& s) { s.ctx.third = 11; }},
      {"fifth", [](Search& s) { s.ctx.fifth = 11; }},
      {"chord classes", [](Search& s) { s.ctx.chord_pcs = {0, 3, 7, 11}; }},
      {"melody of the context", [](Search& s) { s.ctx.melody_pitch = 61; }},
      {"admitted classes", [](Search& s) { s.admitted = std::vector<double>{0, 7, 11}; }},
  };
  const auto search = [](const Search& s) {
    const auto admitted = s.admitted ? std::optional<std::span<const double>>(*s.admitted) : std::nullopt;
    return cti::search_below_3v_stack(s.ctx, s.query, admitted);
  };
  const auto inputs_of = [](const Search& s) {
    const auto admitted = s.admitted ? std::optional<std::span<const double>>(*s.admitted) : std::nullopt;
    std::vector<double> inputs;
    cti::below_3v_search_inputs(s.ctx, s.query, admitted, inputs);
    return inputs;
  };
  const auto base_best = search(base);
  ASSERT_TRUE(base_best);
  cti::BelowStackSearches memo;
  memo.keep(inputs_of(base), {base_best, {}});
  ASSERT_NE(memo.find(inputs_of(base)), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search s = base;
    c.change(s);
    const auto fresh = search(s);
    EXPECT_NE(fresh, base_best) << "the change leaves the stack as it was";
    if (const cti::BelowStackDecision* kept = memo.find(inputs_of(s))) {
      EXPECT_EQ(kept->best, fresh);
    }
  }
}

TEST(ChordToneIntegrity, KeptBelowSearchesMatchFreshSearches) {
  auto s = c_major("below", line({72, 72, 76, 72, 72}));
  s.pcs[3] = {9, 0, 4};
  s.roots[3] = 9.0;
  s.qualities[3] = std::string("minor");
  const std::vector<OutputHarmonyVoice> start{voice(0, line({60, 60, 60, 60, 62})), voice(1, line({67, 67, 67, 67, 67})),
                                              voice(2, line({52, 52, 52, 52, 48}))};
  auto other_scale = s;
  other_scale.scale = {0, 2, 5, 7, 9, 11};
  const auto measured = [](std::vector<OutputHarmonyVoice>& voices, const Cell& cell, cti::BelowStackSearches* kept) {
    harmony_core::engine::work_count::reset();
    run(voices, cell, kept);
    return harmony_core::engine::work_count::counts();
  };
  cti::BelowStackSearches kept;
  auto with = start;
  auto without = start;
  for (const Cell* cell : {&s, &s, &other_scale}) {
    if (cell == &other_scale) with = without = start;
    const auto counted_with = measured(with, *cell, &kept);
    const auto counted_without = measured(without, *cell, nullptr);
    EXPECT_EQ(with, without);
    EXPECT_EQ(counted_with, counted_without);
  }
  EXPECT_NE(without, start) << "the fixture should move some stacks";
  harmony_core::engine::work_count::reset();
}
