/*
 * Checks the candidate lists the search builds for a window of struck notes, first on small cases
 * worked by hand, then on seeded random ones compared with plainly written references. A window
 * goes through enumerate_candidates, which combines the alternatives of its notes, adds relabelled
 * variants and, on request, moves of the note before; sixfour_pair_candidates then builds on that
 * result. plain_candidates and plain_pairs repeat these steps with fresh vectors, so the order of
 * entries and the moment a cap is reported are compared as well as the content. The reference
 * still calls relabel_at itself, which has its own comparison with a plain sort further down.
 */
#include "stage/enumeration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "stage/members.hpp"
#include "stage_test_support.hpp"
#include "tessiro/numeric.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;

namespace {

vm::Song song_of(std::vector<vm::TuneNote> t, const vm::PlannedChord& c) {
  // The length is read before the move: inside the call the arguments have no fixed order, so
  // t.size() could see a vector already moved from.
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, c));
}

// The window of every part's note at onset v.
std::vector<vm::NoteMove> window_at(const std::vector<vm::Part>& parts, std::size_t v) {
  // The onset index doubles as the note index, so each part needs at least v + 1 notes and one
  // note per onset; the access is unchecked.
  std::vector<vm::NoteMove> w;
  for (std::size_t p = 0; p < parts.size(); ++p) w.push_back({p, v, parts[p][v].pitch});
  return w;
}

}  // namespace

TEST(StageEnumeration, OneNoteYieldsItsAlternatives) {
  const vm::Song s = song_of(tune({72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({64})};
  const std::vector<std::size_t> order = {0};
  const search::Candidates c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  // C, E and G within an octave of 64, without 64 itself.
  std::vector<double> pitches;
  // Each entry holds exactly one move because the window has one note; keeping 64 would be the
  // empty combination, which is not listed.
  for (const auto& m : c.list) {
    ASSERT_EQ(m.size(), 1u);
    pitches.push_back(m[0].pitch);
  }
  EXPECT_EQ(pitches, (std::vector<double>{52, 55, 60, 67, 72, 76}));
  EXPECT_FALSE(c.capped);
  // Near the bottom of the range: nothing under 28, nothing over 42.
  const std::vector<vm::Part> low = {part({30})};
  // With all twelve classes allowed, only the register limit and the octave reach decide: 30 - 12
  // = 18 is cut off at 28, while 30 + 12 = 42 stays the top.
  const vm::Song every = song_of(tune({72}), chord({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0));
  const search::Candidates d = search::enumerate_candidates(every.view(), low, 0, window_at(low, 0), order, false, false);
  EXPECT_EQ(d.list.size(), 14u);  // 28, 29, 31..42
  EXPECT_EQ(d.list.front()[0].pitch, 28);
  EXPECT_EQ(d.list.back()[0].pitch, 42);
}

TEST(StageEnumeration, TheProductStopsAtItsCap) {
  // Each note has 25 pitches, its own and 24 neighbours, so three notes would already make 15,625
  // combinations. Cut to 2,000, these are the first 80 pairs times 25, and 80 pairs reach just
  // four pitches of the first note. The fourth note then extends the first 80 of those triples.
  const vm::Song s = song_of(tune({84}), chord({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0));
  const std::vector<vm::Part> parts = {part({70}), part({60}), part({50}), part({40})};
  const std::vector<std::size_t> order = search::mean_pitch_order(parts);
  const search::Candidates c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  EXPECT_TRUE(c.capped);
  // The exact size also shows that a full product leaves no room for relabelled variants: moving
  // the 40 up to 52 crosses the 50 and would otherwise add one.
  EXPECT_EQ(c.list.size(), 1999u);  // 2,000 with the empty combination, which is dropped
  // The third and fourth notes vary only within the first combinations: no
  // candidate moves the first note off its third alternative.
  std::set<double> first_note;
  for (const auto& m : c.list) {
    for (const auto& x : m) {
      if (x.part == 0) first_note.insert(x.pitch);
    }
  }
  EXPECT_LE(first_note.size(), 4u);
}

TEST(StageEnumeration, RelabelledAndPreviousNoteVariants) {
  // The chord and the tune's E allow the same three classes, so differences between the lists
  // below come from the flags and the window, not from the pitch set.
  const vm::Song s = song_of(tune({76, 76}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({60, 60}), part({67, 55})};
  const std::vector<std::size_t> order = {1, 0};
  // Relabel hands the highest pitch to the first part of the order.
  EXPECT_TRUE(search::relabel_at(window_at(parts, 0), order).empty());  // already in register order
  const std::vector<std::size_t> by_mean = {0, 1};
  // Order {0, 1} wants part 0 on top, but it sounds 60 under 67, so the two parts exchange pitches
  // and both moves are returned.
  EXPECT_EQ(search::relabel_at(window_at(parts, 0), by_mean), (search::Moves{{0, 0, 67}, {1, 0, 60}}));
  // An order shorter than the vertical cannot place each note, so nothing is relabelled, not even
  // the part it names.
  EXPECT_TRUE(search::relabel_at(window_at(parts, 0), std::vector<std::size_t>{0}).empty());
  // A window of only some parts has no relabelled variants.
  const std::vector<vm::NoteMove> one = {{0, 1, 60}};
  const auto without = search::enumerate_candidates(s.view(), parts, 1, one, by_mean, false, false);
  const auto with_previous = search::enumerate_candidates(s.view(), parts, 1, one, by_mean, true, false);
  EXPECT_GT(with_previous.list.size(), without.list.size());
  // The window names note 1 of part 0, so a move of note 0 can come only from the previous-note
  // variants.
  bool moves_previous = false;
  for (const auto& m : with_previous.list) {
    for (const auto& x : m) moves_previous = moves_previous || (x.part == 0 && x.note == 0);
  }
  EXPECT_TRUE(moves_previous);
}

TEST(StageEnumeration, EveryCombinationGetsItsRelabelledVariant) {
  const vm::Song s = song_of(tune({76}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({60}), part({67}), part({64})};
  const std::vector<std::size_t> order = {0, 1, 2};
  const auto c = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0), order, false, false);
  // Each note has its own pitch and six chord tones within an octave, so the product is 7 x 7 x 7
  // = 343. The checks below need an uncapped list, since a capped one may leave variants out.
  ASSERT_FALSE(c.capped);
  const auto listed = [&](const search::Moves& m) { return std::find(c.list.begin(), c.list.end(), m) != c.list.end(); };
  // A move of part 2 to 55 leaves it lowest: the variant keeps that move
  // and hands 67 and 60 to parts 0 and 1.
  EXPECT_TRUE(listed(search::Moves{{2, 0, 55}, {0, 0, 67}, {1, 0, 60}}));
  // The unmoved vertical's own relabelling.
  EXPECT_TRUE(listed(search::Moves{{0, 0, 67}, {1, 0, 64}, {2, 0, 60}}));
  // Each combination's variant (the empty one's too), built from the moved
  // vertical, is listed.
  std::vector<search::Moves> all = c.list;
  // The empty combination is not in the returned list but still gets a variant, so it is put back
  // here before the variants are counted.
  all.emplace_back();
  std::size_t variants = 0;
  for (const search::Moves& m : all) {
    std::vector<vm::NoteMove> vertical = window_at(parts, 0);
    for (vm::NoteMove& n : vertical) {
      for (const vm::NoteMove& x : m) {
        if (x.part == n.part && x.note == n.note) n.pitch = x.pitch;
      }
    }
    const search::Moves relabel = search::relabel_at(vertical, order);
    // The list also holds the variants themselves. Applying one gives a vertical already in
    // register order, so relabel_at returns nothing and it is not counted a second time.
    if (relabel.empty()) continue;
    search::Moves variant;
    for (const vm::NoteMove& x : m) {
      // The relabelled pitches already take the combination's moves into account, so a part that
      // relabelling moves keeps just that move. Keeping both would move one note twice, which
      // candidate_key rejects.
      if (std::none_of(relabel.begin(), relabel.end(), [&](const vm::NoteMove& r) { return r.part == x.part; })) {
        variant.push_back(x);
      }
    }
    variant.insert(variant.end(), relabel.begin(), relabel.end());
    EXPECT_TRUE(listed(variant)) << m.size();
    ++variants;
  }
  EXPECT_GT(variants, 100u);
  // An order naming a part the window lacks gives no variants.
  const auto none = search::enumerate_candidates(s.view(), parts, 0, window_at(parts, 0),
                                                 std::vector<std::size_t>{0, 1, 3}, false, false);
  // Without a usable order just the product remains, 343 - 1 = 342 entries, so the difference
  // between the lists must be exactly the variants counted above.
  EXPECT_EQ(none.list.size() + variants, c.list.size());
}

TEST(StageEnumeration, KeysAndDistinctCandidates) {
  const search::Moves a = {{1, 0, 60}, {0, 2, 64}};
  const search::Moves b = {{0, 2, 64}, {1, 0, 60}};
  EXPECT_EQ(search::candidate_key(a), search::candidate_key(b));
  // Two moves of the same note contradict each other, so such a list has no key, whatever the
  // pitches.
  EXPECT_FALSE(search::candidate_key(search::Moves{{0, 2, 64}, {0, 2, 65}}).has_value());
  // A reused key list holds only the new key.
  search::Moves reused = {{3, 3, 50}, {4, 4, 51}, {5, 5, 52}};
  ASSERT_TRUE(search::candidate_key_into(b, reused));
  EXPECT_EQ(reused, *search::candidate_key(a));
  EXPECT_FALSE(search::candidate_key_into(search::Moves{{0, 2, 64}, {0, 2, 65}}, reused));
  const std::vector<search::Moves> list = {a, b, {{0, 2, 64}, {0, 2, 65}}, {{0, 2, 64}, {0, 2, 65}}};
  // The lists a and b share a key and count once. The two keyless lists are equal but still count
  // one each, giving 1 + 2 = 3.
  EXPECT_EQ(search::distinct_candidates(list), 3u);
}

TEST(StageEnumeration, TuneClashAndSixFourPairs) {
  vm::Song s = song_of(tune({73, 72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> parts = {part({64, 64})};
  const std::vector<std::int64_t> consonances = {3, 4, 8, 9};
  // Against the tune's C sharp: of the classes 4, 5, 9 and 10 above it, 4
  // sounds already and 10 is out of the scale.
  const auto c = search::tune_clash_candidates(s.view(), parts, 0, window_at(parts, 0), consonances, 0xAB5);
  ASSERT_FALSE(c.empty());
  for (const auto& m : c) {
    const auto k = vm::pc(m[0].pitch);
    EXPECT_TRUE(k == 5 || k == 9) << m[0].pitch;
  }
  // A mask with no bits set admits no class, so the clash gets no candidates at all.
  EXPECT_TRUE(search::tune_clash_candidates(s.view(), parts, 0, window_at(parts, 0), consonances, 0).empty());
  // At onset 1 the tune has a C, which belongs to the chord, and the same part gets no candidates.
  EXPECT_TRUE(search::tune_clash_candidates(s.view(), parts, 1, window_at(parts, 1), consonances, 0xAB5).empty());
  // Six-four pairs move a neighbour onto a tone of its chords, after the
  // empty base and the small existing candidates.
  const vm::Song three = song_of(tune({72, 72, 72}), chord({0, 4, 7}, 0));
  const std::vector<vm::Part> bass = {part({48, 55, 48})};
  const std::vector<search::Moves> existing = {{{0, 1, 52}}};
  // Both neighbours are 48 and have six chord tones within an octave: 36, 40, 43, 52, 55 and 60.
  // With two bases, the empty one and the existing move to 52, that makes 2 x 2 x 6 = 24 entries,
  // starting with the earlier neighbour on its lowest tone.
  const search::Candidates pairs = search::sixfour_pair_candidates(three.view(), bass, window_at(bass, 1), existing);
  EXPECT_FALSE(pairs.capped);
  ASSERT_FALSE(pairs.list.empty());
  EXPECT_EQ(pairs.list.front(), (search::Moves{{0, 0, 36}}));
  const bool extends_existing = std::any_of(pairs.list.begin(), pairs.list.end(), [](const search::Moves& m) {
    return m.size() == 2 && m[0] == vm::NoteMove{0, 1, 52};
  });
  EXPECT_TRUE(extends_existing);
}

TEST(StageEnumeration, MeanPitchOrder) {
  const std::vector<vm::Part> parts = {part({60, 62}), {}, part({61}), part({70, 52})};
  // The three parts with notes all average 61, the last as (70 + 52) / 2, so they keep their index
  // order; the part without notes has no mean and goes last.
  EXPECT_EQ(search::mean_pitch_order(parts), (std::vector<std::size_t>{0, 2, 3, 1}));
}

namespace {

bool same_moves(const search::Moves& a, const search::Moves& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Pitches are compared by their bits, because a NaN is unequal to itself under == and
    // identical lists that carry one would seem to differ.
    if (a[i].part != b[i].part || a[i].note != b[i].note ||
        std::bit_cast<std::uint64_t>(a[i].pitch) != std::bit_cast<std::uint64_t>(b[i].pitch)) {
      return false;
    }
  }
  return true;
}

bool same_lists(std::span<const search::Moves> a, std::span<const search::Moves> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_moves(a[i], b[i])) return false;
  }
  return true;
}

// The second remainder brings negative values into 0 to 11 as well: -1 gives -1, then 11.
vm::PitchClass class_of(std::int64_t p) { return ((p % 12) + 12) % 12; }

// Lists the whole pitches up to an octave either side of the rounded pitch, lowest first, that lie
// in 28 to 96 and pass keep. The rounded pitch itself is left out: 60.5 rounds to 61, so 60 may be
// offered but 61 may not.
template <class Keep>
std::vector<double> plain_neighbours(double pitch, Keep keep) {
  std::vector<double> out;
  // The clamp keeps r - 12 and r + 12 far from the ends of the integer range when the pitch is
  // huge or infinite.
  const std::int64_t r = std::clamp<std::int64_t>(tsr::saturating_cast<std::int64_t>(std::round(pitch)), -1000, 1000);
  for (std::int64_t p = r - 12; p <= r + 12; ++p) {
    if (p != r && p >= 28 && p <= 96 && keep(class_of(p))) out.push_back(static_cast<double>(p));
  }
  return out;
}

bool contains(const std::vector<vm::PitchClass>& set, vm::PitchClass c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// The candidates built list by list: the product grown one window note at a
// time and cut at its cap, then each combination's relabelled variant, then
// the variants that move a note before the window, then the empties dropped.
search::Candidates plain_candidates(const vm::SongView& run, const std::vector<vm::Part>& parts, std::size_t v,
                                    const std::vector<vm::NoteMove>& window, const std::vector<std::size_t>& order,
                                    bool previous_notes, bool chord_members) {
  search::Candidates out;
  // The allowed classes are those of the chord, those the parts sound at v and, under a condition,
  // the tune's. Repeats do no harm, since the set is only searched.
  std::vector<vm::PitchClass> set;
  const vm::PlannedChord* chord = v < run.chords.size() ? &run.chords[v] : nullptr;
  if (chord != nullptr) set = chord->pcs;
  for (const auto& [pitch, identity] : vls::faults::parts_at(run, parts, v)) {
    if (identity != 0) set.push_back(vm::pc(pitch));
  }
  if (v < run.tune.size()) {
    const vm::PitchClass t = vm::pc(run.tune[v].pitch);
    // With chord_members set, a tune note foreign to the chord does not open its class to the
    // parts; without a chord at v the tune then adds nothing.
    if (!chord_members || (chord != nullptr && contains(chord->pcs, t))) set.push_back(t);
  }
  const auto in_set = [&](vm::PitchClass c) { return contains(set, c); };
  // The product grows from one empty combination; starting from an empty list, it would have
  // nothing to extend.
  std::vector<search::Moves> list{search::Moves{}};
  for (const vm::NoteMove& note : window) {
    // The note's own pitch comes first, so the combination that leaves all notes in place stays at
    // the front of the list, and later notes vary fastest. Both the cut at the cap and the
    // previous-note step depend on that order.
    std::vector<double> alternatives{note.pitch};
    for (const double p : plain_neighbours(note.pitch, in_set)) alternatives.push_back(p);
    std::vector<search::Moves> next;
    for (const search::Moves& combination : list) {
      for (const double alternative : alternatives) {
        if (next.size() >= search::kProductCap) break;
        search::Moves c = combination;
        // Keeping the pitch adds no move. A NaN is unequal to itself, so a NaN note is recorded as
        // moved to NaN, and no combination of such a window is empty.
        if (alternative != note.pitch) c.push_back({note.part, note.note, alternative});
        next.push_back(c);
      }
    }
    // Reaching the cap exactly counts as capped even if nothing was cut. The loop goes on, so
    // later window notes extend the shortened list.
    if (next.size() >= search::kProductCap) out.capped = true;
    list = next;
  }
  if (window.size() == parts.size() && !window.empty()) {
    std::vector<search::Moves> variants;
    // Only when every part of the order strikes in the window.
    const bool placed = order.size() == window.size() && std::all_of(order.begin(), order.end(), [&](std::size_t p) {
      return std::any_of(window.begin(), window.end(), [&](const vm::NoteMove& m) { return m.part == p; });
    });
    for (const search::Moves& combination : placed ? list : std::vector<search::Moves>{}) {
      // The cap covers the product and its variants together, so a large product leaves less room
      // for variants.
      if (list.size() + variants.size() >= search::kRelabelCap) {
        out.capped = true;
        break;
      }
      std::vector<vm::NoteMove> vertical = window;
      // A window naming a note twice can give a combination two moves of it. The later move then
      // sets the pitch in both entries.
      for (vm::NoteMove& n : vertical) {
        for (const vm::NoteMove& m : combination) {
          if (m.part == n.part && m.note == n.note) n.pitch = m.pitch;
        }
      }
      const search::Moves relabel = search::relabel_at(vertical, order);
      if (relabel.empty()) continue;
      search::Moves variant;
      for (const vm::NoteMove& m : combination) {
        if (std::none_of(relabel.begin(), relabel.end(), [&](const vm::NoteMove& r) { return r.part == m.part; })) {
          variant.push_back(m);
        }
      }
      variant.insert(variant.end(), relabel.begin(), relabel.end());
      variants.push_back(variant);
    }
    // Tested again after the loop, because the last variant may fill the cap exactly, and a
    // product without a usable order never enters the loop.
    if (list.size() + variants.size() >= search::kRelabelCap) out.capped = true;
    list.insert(list.end(), variants.begin(), variants.end());
  }
  if (previous_notes) {
    // Read before this step can set the flag itself, so that hitting the cap here does not change
    // how many bases a later note gets.
    const bool was_capped = out.capped;
    std::vector<search::Moves> variants;
    bool stop = false;
    for (const vm::NoteMove& note : window) {
      if (note.note == 0 || stop) continue;
      const double before = parts.at(note.part).at(note.note - 1).pitch;
      // After an earlier cap just the first combination, with all notes on their own pitches,
      // serves as a base, and line by line the loop stops after the first note that has one before
      // it. Otherwise relabelled variants serve as bases too.
      const std::size_t bases = was_capped ? std::min<std::size_t>(1, list.size()) : list.size();
      for (std::size_t b = 0; b < bases && !stop; ++b) {
        for (const double a : plain_neighbours(before, in_set)) {
          if (list.size() + variants.size() >= search::kPreviousNoteCap) {
            out.capped = true;
            stop = true;
            break;
          }
          search::Moves c = list[b];
          c.push_back({note.part, note.note - 1, a});
          variants.push_back(c);
        }
      }
      if (was_capped) stop = true;
    }
    list.insert(list.end(), variants.begin(), variants.end());
  }
  // The empties go last, because until here the empty combination is a base: it yields the
  // relabelling of the unmoved vertical and the candidates that move just the note before.
  std::erase_if(list, [](const search::Moves& c) { return c.empty(); });
  out.list = list;
  return out;
}

// The six-four pairs built from pointers to the bases.
search::Candidates plain_pairs(const vm::SongView& run, const std::vector<vm::Part>& parts,
                               const std::vector<vm::NoteMove>& window, const std::vector<search::Moves>& existing) {
  search::Candidates out;
  for (const vm::NoteMove& note : window) {
    const vm::Part& p = parts[note.part];
    // The note before comes ahead of the note after, which fixes the order of the pairs; at either
    // end of the part just one neighbour exists.
    std::vector<std::size_t> around;
    if (note.note > 0) around.push_back(note.note - 1);
    if (note.note + 1 < p.size()) around.push_back(note.note + 1);
    for (const std::size_t k : around) {
      const auto span = search::onset_span(run, p[k]);
      if (!span) continue;
      // A neighbour may sound over several onsets, so its new pitch must belong to the chord at
      // each of them. An onset without a chord rules out all pitches.
      const auto in_every_chord = [&](vm::PitchClass c) {
        for (std::size_t o = span->first; o <= span->second; ++o) {
          if (o >= run.chords.size() || !contains(run.chords[o].pcs, c)) return false;
        }
        return true;
      };
      const search::Moves empty;
      std::vector<const search::Moves*> bases{&empty};
      for (const search::Moves& c : existing) {
        const bool moves_it = std::any_of(c.begin(), c.end(), [&](const vm::NoteMove& m) {
          return m.part == note.part && m.note == k;
        });
        // A base that already moves this neighbour would move it twice. With at most two moves in
        // a base, a result has at most three.
        if (!c.empty() && c.size() <= 2 && !moves_it) bases.push_back(&c);
      }
      for (const search::Moves* base : bases) {
        for (const double a : plain_neighbours(p[k].pitch, in_every_chord)) {
          // The existing candidates count towards this cap. Unlike the product's, the flag is set
          // only when one more pair is waiting, so a list that is exactly full is not reported as
          // capped.
          if (existing.size() + out.list.size() >= search::kSixFourCap) {
            out.capped = true;
            return out;
          }
          search::Moves c = *base;
          c.push_back({note.part, k, a});
          out.list.push_back(c);
        }
      }
    }
  }
  return out;
}

}  // namespace

// Windows of one to four parts with held notes, rests, pitches between
// semitones and NaN, some naming a note twice, chords of one to twelve classes (which reach every cap),
// orders that do and do not place every part: the candidates, the reused
// list's and the six-four pairs match the list-by-list construction in
// content, order and cap.
TEST(StageEnumeration, MatchesTheListByListConstruction) {
  std::mt19937 random(2027);
  // Draws from 0 to n - 1, so n must not be 0: n - 1 would wrap around to the largest value.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Kept across the trials, so moves or entries left over from a longer earlier list would show up
  // in the comparison.
  search::CandidateList reused;
  std::size_t capped = 0, relabelled = 0, previous = 0, paired = 0, pairs_capped = 0, repeated = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 3 + pick(3);
    std::vector<vm::TuneNote> t;
    std::vector<vm::PlannedChord> chords;
    for (std::size_t i = 0; i < n; ++i) {
      t.push_back({60.0 + static_cast<double>(pick(24)), static_cast<double>(i), 1});
      std::vector<double> pcs;
      // About one chord in four has all twelve classes, which makes the products large enough to
      // hit the caps; the others draw one to five classes, possibly repeated.
      const std::size_t classes = pick(4) == 0 ? 12 : 1 + pick(5);
      for (std::size_t c = 0; c < classes; ++c) pcs.push_back(static_cast<double>(classes == 12 ? c : pick(12)));
      chords.push_back(chord(pcs, pcs.front()));
    }
    const vm::Song s = stage_test::song(t, chords);
    std::vector<vm::Part> parts(1 + pick(4));
    for (vm::Part& p : parts) {
      double at = 0;
      while (at < static_cast<double>(n)) {
        const double length = pick(4) == 0 ? 2 : 1;
        const std::size_t kind = pick(20);
        const double pitch = kind == 0 ? nan : kind == 1 ? 60.5 : 30.0 + static_cast<double>(pick(66));
        // Time advances even when the note is skipped, which leaves a rest. A note of length 2
        // sounds through the next onset without being struck there.
        if (pick(10) != 0) p.push_back({pitch, at, length});
        at += length;
      }
      if (p.empty()) p.push_back({55, 0, 1});
    }
    const std::size_t v = pick(n);
    std::vector<vm::NoteMove> window;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        // Only a note struck at v enters the window, and now and then even that is left out, so
        // the window is often smaller than the set of parts and gets no relabelling.
        if (parts[p][k].start == static_cast<double>(v) && pick(6) != 0) {
          window.push_back({p, k, parts[p][k].pitch});
          break;
        }
      }
    }
    std::vector<std::size_t> order = search::mean_pitch_order(parts);
    if (pick(4) == 0) std::shuffle(order.begin(), order.end(), random);
    // The number of parts is one past the last valid index, so this order names a part that no
    // window has.
    if (pick(8) == 0) order.back() = parts.size();
    // A window naming one note twice, with an order of its parts.
    const bool twice = window.size() >= 2 && pick(6) == 0;
    if (twice) {
      // The order is rebuilt from the window and names the doubled part twice, so its size matches
      // and each part is found: relabelling still runs on the repeated note.
      window.back() = window.front();
      order.clear();
      for (const vm::NoteMove& m : window) order.push_back(m.part);
    }
    repeated += twice && window.size() == parts.size() ? 1u : 0u;
    const bool previous_notes = pick(2) == 0;
    const bool chord_members = pick(2) == 0;
    const search::Candidates plain = plain_candidates(s.view(), parts, v, window, order, previous_notes, chord_members);
    const search::Candidates found =
        search::enumerate_candidates(s.view(), parts, v, window, order, previous_notes, chord_members);
    EXPECT_EQ(found.capped, plain.capped) << "trial " << trial;
    EXPECT_TRUE(same_lists(found.list, plain.list)) << "trial " << trial << ": " << found.list.size() << " against "
                                                    << plain.list.size();
    EXPECT_EQ(search::enumerate_candidates_into(s.view(), parts, v, window, order, previous_notes, chord_members, reused),
              plain.capped);
    EXPECT_TRUE(same_lists(reused.view(), plain.list)) << "trial " << trial;
    capped += plain.capped ? 1u : 0u;
    relabelled += window.size() == parts.size() && parts.size() > 1 ? 1u : 0u;
    previous += std::any_of(plain.list.begin(), plain.list.end(), [&](const search::Moves& m) {
      return std::any_of(m.begin(), m.end(), [&](const vm::NoteMove& x) {
        // A moved note that the window does not name can come only from the previous-note step.
        return std::none_of(window.begin(), window.end(), [&](const vm::NoteMove& w) { return w.note == x.note && w.part == x.part; });
      });
    }) ? 1u : 0u;
    // The pairs, after the candidates in the same list.
    const search::Candidates plain_more = plain_pairs(s.view(), parts, window, plain.list);
    const search::Candidates more = search::sixfour_pair_candidates(s.view(), parts, window, plain.list);
    EXPECT_EQ(more.capped, plain_more.capped) << "trial " << trial;
    EXPECT_TRUE(same_lists(more.list, plain_more.list)) << "trial " << trial;
    // The pairs are appended to the list their bases are read from, so the earlier entries must
    // come out unchanged and the new ones start at this index.
    const std::size_t listed = reused.size();
    EXPECT_EQ(search::sixfour_pair_candidates_into(s.view(), parts, window, reused), plain_more.capped);
    EXPECT_TRUE(same_lists(reused.view().subspan(0, listed), plain.list));
    EXPECT_TRUE(same_lists(reused.view().subspan(listed), plain_more.list)) << "trial " << trial;
    paired += plain_more.list.empty() ? 0u : 1u;
    pairs_capped += plain_more.capped ? 1u : 0u;
  }
  // These floors show that the random cases really reached each branch. Exact counts would not
  // carry over, as standard libraries may turn the same engine output into different draws.
  EXPECT_GT(capped, 20u);
  EXPECT_GT(previous, 20u);
  EXPECT_GT(paired, 20u);
  EXPECT_GT(pairs_capped, 0u);
  EXPECT_GT(relabelled, 20u);
  EXPECT_GT(repeated, 5u);
}

// A list keeps the order of what it keeps, and a reused slot holds only what
// was written into it since.
TEST(StageEnumeration, CandidateListsDropInOrderAndReuseSlots) {
  search::CandidateList list;
  for (std::size_t i = 0; i < 6; ++i) {
    search::Moves& m = list.push();
    // Candidate i gets i + 1 moves, all labelled with part i, so both its size and its first move
    // tell which candidate it is.
    for (std::size_t k = 0; k <= i; ++k) m.push_back({i, k, static_cast<double>(60 + k)});
  }
  std::vector<std::size_t> asked;
  list.erase_if([&](const search::Moves& m) {
    asked.push_back(m.front().part);
    return m.size() % 2 == 0;
  });
  // The predicate is asked once per candidate, in list order, dropped ones included.
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i].size(), 2 * i + 1);
  // Leading drops, then a candidate added after them.
  asked.clear();
  list.erase_if([&](const search::Moves& m) {
    asked.push_back(m.size());
    return m.size() < 5;
  });
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 3, 5}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), 5u);
  // The slot pushed here may have held a dropped candidate; the comparison below fails if any of
  // its old moves remain.
  list.push().push_back({7, 7, 70});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.view().back(), (search::Moves{{7, 7, 70}}));
  EXPECT_EQ(list.view().front().size(), 5u);
  list.erase_if([](const search::Moves&) { return true; });
  EXPECT_TRUE(list.empty());
  list.clear();
  EXPECT_TRUE(list.empty());
  list.push().push_back({9, 9, 50});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (search::Moves{{9, 9, 50}}));
}

// Keys against a plain sort of a copy, on moves that repeat notes and carry
// NaN, and one longer than the short-range sort.
TEST(StageEnumeration, KeysMatchASortedCopy) {
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  search::Moves key;
  std::size_t keyed = 0;
  for (int trial = 0; trial < 500; ++trial) {
    search::Moves moves;
    // Trial 0 makes an empty list and each later fiftieth trial one of 20 to 29 moves; the rest
    // have one to six. The long ones draw from 40 note numbers instead of 4, so that they are not
    // bound to repeat a note.
    for (std::size_t m = trial == 0 ? 0 : trial % 50 == 0 ? 20 + pick(10) : 1 + pick(6); m > 0; --m) {
      moves.push_back({pick(4), pick(trial % 50 == 0 ? 40 : 4),
                       pick(8) == 0 ? std::numeric_limits<double>::quiet_NaN() : 40.0 + static_cast<double>(pick(30))});
    }
    search::Moves sorted = moves;
    std::sort(sorted.begin(), sorted.end(), [](const vm::NoteMove& a, const vm::NoteMove& b) {
      if (a.part != b.part) return a.part < b.part;
      if (a.note != b.note) return a.note < b.note;
      return a.pitch < b.pitch;
    });
    bool distinct = true;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      // After sorting, two moves of the same note stand next to each other, so comparing
      // neighbours is enough.
      distinct = distinct && !(sorted[i].part == sorted[i - 1].part && sorted[i].note == sorted[i - 1].note);
    }
    EXPECT_EQ(search::candidate_key_into(moves, key), distinct) << "trial " << trial;
    // The key list is compared in the failing case too: it holds all the moves in sorted order
    // even when a repeated note makes the call return false.
    EXPECT_TRUE(same_moves(key, sorted)) << "trial " << trial;
    keyed += distinct ? 1u : 0u;
  }
  EXPECT_GT(keyed, 100u);
  EXPECT_LT(keyed, 450u);
}

// Relabelling against a plain stable sort of the vertical's pitches, on
// verticals already in register order, with equal pitches, NaN, one note,
// and orders that name a part twice or miss one.
TEST(StageEnumeration, RelabelMatchesAPlainSort) {
  std::mt19937 random(11);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::size_t moved = 0;
  std::size_t ordered = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    // Now and then more pitches than sort on the stack.
    const std::size_t n = trial % 10 == 9 ? 9 + pick(4) : 1 + pick(5);
    std::vector<std::size_t> order(n);
    for (std::size_t p = 0; p < n; ++p) order[p] = p;
    std::shuffle(order.begin(), order.end(), random);
    if (trial % 40 == 0 && n > 1) order[0] = order[1];  // a part named twice, another missing
    std::vector<vm::NoteMove> vertical;
    // Six possible pitches make ties frequent, and part p sits at index p, which the
    // register-order step below relies on.
    for (std::size_t p = 0; p < n; ++p) vertical.push_back({p, pick(3), 60.0 + static_cast<double>(pick(6))});
    if (trial % 3 == 0) {
      // In register order along the order.
      std::vector<double> pitches;
      for (const vm::NoteMove& m : vertical) pitches.push_back(m.pitch);
      std::sort(pitches.begin(), pitches.end(), std::greater<>());
      for (std::size_t k = 0; k < n; ++k) vertical[order[k]].pitch = pitches[k];
    }
    // The NaN goes in after the sort above, because std::sort needs a consistent ordering and
    // comparisons with NaN do not give one.
    if (trial % 17 == 0) vertical[pick(n)].pitch = nan;
    // The plain relabelling.
    search::Moves expected;
    // Holds, for each place in the order, the index of that part's entry. A part named twice is
    // found twice, so its entry may be given two pitches.
    std::vector<std::size_t> at;
    for (const std::size_t p : order) {
      for (std::size_t i = 0; i < n; ++i) {
        if (vertical[i].part == p) {
          at.push_back(i);
          break;
        }
      }
    }
    if (at.size() == n) {
      // Highest first by insertion, equal (and NaN) pitches kept in place.
      std::vector<double> sorted;
      for (const vm::NoteMove& m : vertical) {
        sorted.push_back(m.pitch);
        // The strict comparison leaves equal pitches in place. Nothing passes a NaN, as comparing
        // with it is false: 60, NaN, 64 stays as it is, although 64 is the highest.
        for (std::size_t j = sorted.size() - 1; j > 0 && sorted[j] > sorted[j - 1]; --j) std::swap(sorted[j], sorted[j - 1]);
      }
      for (std::size_t k = 0; k < n; ++k) {
        // A NaN is unequal even to itself, so the part that receives it is listed as moved even if
        // it had it before.
        if (vertical[at[k]].pitch != sorted[k]) expected.push_back({vertical[at[k]].part, vertical[at[k]].note, sorted[k]});
      }
    }
    const search::Moves got = search::relabel_at(vertical, order);
    EXPECT_TRUE(same_moves(got, expected)) << "trial " << trial;
    moved += got.empty() ? 0u : 1u;
    ordered += got.empty() && at.size() == n ? 1u : 0u;
  }
  // Both outcomes must be common, since a relabelling that returned nothing, or one that listed
  // unchanged notes, could otherwise pass on a one-sided sample.
  EXPECT_GT(moved, 300u);
  EXPECT_GT(ordered, 300u);
}

// Over ascending tunes with repeated starts, the binary search finds the
// scan's onsets for notes that start between onsets, on them, within the
// tolerance of them, before and after the tune, with no or a negative
// length, and with a NaN start or length; tunes with a start below the one
// before or a NaN start are not ascending.
TEST(StageEnumeration, OnsetSpansBySearchMatchTheScan) {
  std::mt19937 random(99);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::size_t found = 0, missed = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<vm::TuneNote> t;
    double at = 0;
    for (std::size_t i = pick(7); i > 0; --i) {
      t.push_back({60, at, 1});
      // A step of 0 repeats the start before, so the starts rise without being strictly
      // increasing.
      at += static_cast<double>(pick(3)) * 0.5;  // repeats and half beats
    }
    const vm::Song s = stage_test::song(t, std::vector<vm::PlannedChord>(t.size(), chord({0, 4, 7}, 0)));
    // The search over ascending starts may be used only when this holds; a tune without notes
    // counts as ascending too.
    ASSERT_TRUE(search::starts_ascend(s.view()));
    for (int k = 0; k < 30; ++k) {
      // The offsets put starts and ends just inside, on and just outside the 1e-9 tolerance, where
      // a search and a scan would most easily disagree.
      const double offsets[] = {0, 1e-10, -1e-10, 1e-9, 2e-9, -2e-9, 0.25};
      // Starts run from -1 to 3 in half beats and lengths from -0.5 to 2, before the offset, so
      // notes may lie outside the tune or have no length.
      double start = static_cast<double>(pick(9)) * 0.5 - 1 + offsets[pick(7)];
      double length = static_cast<double>(pick(6)) * 0.5 - 0.5 + offsets[pick(7)];
      if (pick(20) == 0) start = nan;
      if (pick(20) == 0) length = nan;
      const vm::StageNote note{60, start, length};
      const auto scan = search::onset_span(s.view(), note);
      // The whole result is compared, both the first and last onset and the case where the note
      // covers none.
      EXPECT_EQ(search::onset_span_ascending(s.view(), note), scan) << "trial " << trial << " start " << start
                                                                      << " length " << length;
      (scan ? found : missed) += 1;
    }
  }
  EXPECT_GT(found, 500u);
  EXPECT_GT(missed, 500u);
  // The last tune has a single NaN start, so comparing neighbouring starts is not enough: a lone
  // start must be checked as well.
  for (const std::vector<vm::TuneNote>& t : {std::vector<vm::TuneNote>{{60, 1, 1}, {60, 0, 1}},
                                              std::vector<vm::TuneNote>{{60, 0, 1}, {60, nan, 1}},
                                              std::vector<vm::TuneNote>{{60, nan, 1}}}) {
    const vm::Song s = stage_test::song(t, std::vector<vm::PlannedChord>(t.size(), chord({0, 4, 7}, 0)));
    EXPECT_FALSE(search::starts_ascend(s.view()));
  }
}
