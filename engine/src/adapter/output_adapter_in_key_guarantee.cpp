/*
 * Moves harmony notes that lie outside the key and returns how many were moved. The first pass
 * finds notes that neither the key nor the surrounding chords explain, lists nearby in-key
 * pitches, and takes the first whose local fault count is no worse than that of the present pitch.
 * Its lookup tables are built once from starts and durations; they stay valid because the pass
 * writes pitches alone. The second pass handles a raised sixth or seventh in a minor melody and
 * picks among fixed intervals from the melody, without the fault count. Both work in place, so
 * later notes are measured against earlier moves.
 */
#include "adapter/output_adapter_in_key_guarantee.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <set>

#include "adapter/chord_metadata.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_in_key_guarantee {

namespace {

using output_adapter_chord_metadata::MetaChordState;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;
namespace range_policy = output_adapter_range_policy;

// Added to the times asked about, so that a note starting a hair late still counts as starting
// together with the other.
constexpr double kTimeTolerance = 1e-6;
// Candidates are kept to 21 through 108, the range of a piano keyboard in MIDI numbers.
constexpr double kLowestCandidate = 21;
constexpr double kHighestCandidate = 108;
// The pass needs at least this share of melody notes in key: 17 of 20 is enough, 16 of 20 is not.
constexpr double kMinMelodyInKeyShare = 0.85;

// Halves round away from zero, and the cast saturates instead of overflowing on huge values.
std::int64_t rounded(double x) { return tsr::saturating_cast<std::int64_t>(std::round(x)); }
// The second remainder makes negative input come out in 0 to 11: -1 gives 11.
std::int64_t mod12(std::int64_t x) { return ((x % 12) + 12) % 12; }
std::int64_t int_pc(double x) { return mod12(rounded(x)); }
// The difference is rounded, not the two pitches, so fractional pitches a whole number apart keep
// that distance.
std::int64_t interval(double a, double b) { return rounded(std::fabs(a - b)); }

// Entries an octave apart fall together: 0, 12 and 24 all become 0.
std::set<std::int64_t> scale_set(std::span<const double> scale) {
  std::set<std::int64_t> out;
  for (const double s : scale) out.insert(int_pc(s));
  return out;
}

// The note of `notes` sounding at each of `times`: of the notes with
// start <= t < start + duration the latest start wins, the first in list
// order on equal starts. The times are taken in order and the notes begun by
// each kept with the best on top; a note that has stopped by one time has
// stopped by every later one.
std::vector<std::optional<std::size_t>> sounding_notes(const std::vector<Note>& notes, std::span<const double> times) {
  std::vector<std::optional<std::size_t>> out(times.size());
  std::vector<std::size_t> asked;
  // NaN times are left out because they would break the ordering the sort relies on; their answer
  // stays empty.
  for (std::size_t q = 0; q < times.size(); ++q)
    if (!std::isnan(times[q])) asked.push_back(q);
  std::stable_sort(asked.begin(), asked.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  std::vector<std::size_t> by_start;
  // Notes with a NaN start are dropped for the same reason and are not found sounding.
  for (std::size_t k = 0; k < notes.size(); ++k)
    if (!std::isnan(notes[k].start)) by_start.push_back(k);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
  // Lower priority: an earlier start, or the same start later in the list.
  const auto lower = [&](std::size_t a, std::size_t b) {
    return notes[a].start < notes[b].start || (notes[a].start == notes[b].start && a > b);
  };
  // The comparator says which note ranks lower, so the latest start sits on top, and on equal
  // starts the lower list index.
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(lower)> begun(lower);
  std::size_t next = 0;
  for (const std::size_t q : asked) {
    // Ended notes are removed just from the top; one deeper down does no harm until it surfaces.
    // With notes over 0 to 4 and 1 to 2, time 1.5 finds the second, and at 3 it is popped and the
    // first answers again.
    const double t = times[q];
    while (next < by_start.size() && notes[by_start[next]].start <= t) begun.push(by_start[next++]);
    while (!begun.empty() && !(t < notes[begun.top()].start + notes[begun.top()].duration)) begun.pop();
    if (!begun.empty()) out[q] = begun.top();
  }
  return out;
}

// The last melody note (in list order) starting at most `t` + tolerance,
// for many times: by binary search over the least start from each note on.
class MelodyInForce {
 public:
  // Fills the table from the back, which makes it ascending even when the melody is not sorted.
  // Starts 0, 2, 1 give 0, 1, 1, infinity; time 1 first exceeds the limit at place 3, so the
  // answer is note 2.
  explicit MelodyInForce(std::span<const Note> melody) : melody_(melody), least_from_(melody.size() + 1, kNone) {
    for (std::size_t k = melody.size(); k-- > 0;) {
      const double s = std::isnan(melody[k].start) ? kNone : melody[k].start;
      least_from_[k] = std::min(s, least_from_[k + 1]);
    }
  }
  std::optional<std::size_t> at(double t) const {
    const double limit = t + kTimeTolerance;
    // An infinite limit would carry the search past the closing infinity and yield an index beyond
    // the melody, so such limits are answered by a plain scan. A NaN limit finds no note there.
    if (!std::isfinite(limit)) return walk(limit);
    // The first note from which every start lies past the limit.
    const auto past = std::upper_bound(least_from_.begin(), least_from_.end(), limit);
    const auto k = static_cast<std::size_t>(past - least_from_.begin());
    // Even the least start lies after the time, so no melody note has begun.
    if (k == 0) return std::nullopt;
    return k - 1;
  }

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  std::optional<std::size_t> walk(double limit) const {
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < melody_.size(); ++k)
      if (melody_[k].start <= limit) found = k;
    return found;
  }
  std::span<const Note> melody_;
  std::vector<double> least_from_;  // least start of the notes from k on (NaN as infinity), then infinity
};

// The pitch under which the lower note of an interval of g semitones counts as too low. A third of
// 4 semitones on 50 is under 52 and counts; the same third on 52 does not. Callers ask for gaps
// under 13.
double low_register_limit(std::int64_t g) {
  if (g <= 2) return 64;
  if (g <= 4) return 52;
  if (g <= 6) return 47;
  if (g == 7) return 43;
  return 40;
}

int sign(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// Takes interval classes within the octave: 0 stands for unisons and octaves, 7 for fifths.
bool perfect(std::int64_t ic) { return ic == 0 || ic == 7; }

// One pitch sounding at a melody position. The identity matches a part between two positions even
// when another voice falls silent and the list places shift.
struct Part {
  long identity;  // -1 for the melody, else the voice index
  double pitch;
};

// Decides whether a pitch belongs to the key. In minor the raised sixth and seventh are accepted
// beside the scale: for tonic 9 these are the classes 6 and 8.
struct KeyTest {
  std::set<std::int64_t> scale;
  std::int64_t tonic = 0;
  bool minor = false;
  bool in_key(double p) const {
    const std::int64_t c = int_pc(p);
    if (scale.count(c) != 0) return true;
    const std::int64_t degree = mod12(c - tonic);
    return minor && (degree == 9 || degree == 11);
  }
};

KeyTest key_test(const InKeyGuaranteeArgs& args) {
  return KeyTest{scale_set(args.scalePitchClasses), int_pc(args.tonic), args.isMinor};
}

}  // namespace

// ---- census ----

bool Song::no_worse_than(const Song& r) const {
  // The counts are compared one by one, so a gain in one does not pay for a loss in another; equal
  // counts pass.
  return awkward_intervals <= r.awkward_intervals && unrecovered_leaps <= r.unrecovered_leaps &&
         parallel_perfects <= r.parallel_perfects && clash_above_melody <= r.clash_above_melody &&
         low_register_intervals <= r.low_register_intervals && out_of_range <= r.out_of_range;
}

// Links melody positions and notes both ways for each voice. If note 0 sounds at positions 0 and 1
// and note 1 at position 2, the line is (0,0), (1,0), (2,1), and the places are 0 and 1 for note 0
// and 2 for note 1. A note that sounds at no melody start has no places.
SongIndex::SongIndex(std::span<const Note> melody, const std::vector<OutputHarmonyVoice>& voices)
    : positions_(melody.size()) {
  std::vector<double> times;
  times.reserve(melody.size());
  for (const Note& m : melody) times.push_back(m.start + kTimeTolerance);
  const MelodyInForce in_force(melody);
  for (const OutputHarmonyVoice& voice : voices) {
    const auto& notes = voice.notes;
    sounding_.push_back(sounding_notes(notes, times));
    std::vector<Entry>& line = lines_.emplace_back();
    std::vector<std::vector<std::size_t>>& places = places_.emplace_back(notes.size());
    for (std::size_t p = 0; p < melody.size(); ++p) {
      if (const auto k = sounding_.back()[p]) {
        places[*k].push_back(line.size());
        line.push_back({p, *k});
      }
    }
    // Looks the other way round, from the note's own start to the melody, so it can succeed for a
    // note without places.
    std::vector<std::optional<std::size_t>>& starts = in_force_.emplace_back();
    starts.reserve(notes.size());
    for (const Note& n : notes) starts.push_back(in_force.at(n.start));
  }
}

// These lookups use at(), so an index outside the tables throws instead of reading past the end.
std::optional<std::size_t> SongIndex::sounding(std::size_t v, std::size_t p) const { return sounding_.at(v).at(p); }
std::span<const SongIndex::Entry> SongIndex::line(std::size_t v) const { return lines_.at(v); }
std::span<const std::size_t> SongIndex::places(std::size_t v, std::size_t k) const { return places_.at(v).at(k); }
std::optional<std::size_t> SongIndex::melody_in_force(std::size_t v, std::size_t k) const {
  return in_force_.at(v).at(k);
}

// Counts the faults around one note as if it had the given pitch, without writing to the voices.
// Results are meant to be compared for the same note at two pitches, not read as totals for the
// song.
Song Song::local(std::span<const Note> melody, const range_policy::OutputAdapterRangeContext& context,
                 const std::vector<OutputHarmonyVoice>& voices, const SongIndex& index, std::size_t voice,
                 std::size_t note, double pitch) {
  Song song;
  // A voice or note that does not exist gives a default Song rather than an error.
  if (voice >= voices.size() || note >= voices[voice].notes.size()) return song;
  const auto& own = voices[voice].notes;
  // Puts the trial pitch in place of the stored one. Readings of this note have to go through
  // here, or the trial would be mixed with the old pitch.
  const auto pitch_of = [&](std::size_t v, std::size_t k) {
    return v == voice && k == note ? pitch : voices[v].notes[k].pitch;
  };

  // The voice's line: (melody position, note index) where a note sounds, and
  // the places in it where this note sounds.
  const std::span<const SongIndex::Entry> line = index.line(voice);
  const std::span<const std::size_t> mine = index.places(voice, note);
  // The places e whose run of `width` line entries from e holds this note,
  // ascending.
  const auto runs_through = [&](std::size_t width) {
    // In a line of six entries with the note at places 3 and 4, width 2 gives 2, 3 and 4; the
    // second 3 is dropped because starts must rise.
    std::vector<std::size_t> out;
    for (const std::size_t m : mine)
      for (std::size_t back = width; back-- > 0;) {
        // The places are unsigned, so a run starting before the line must be skipped before
        // subtracting.
        if (m < back) continue;
        const std::size_t e = m - back;
        if (e + width <= line.size() && (out.empty() || e > out.back())) out.push_back(e);
      }
    return out;
  };

  for (const std::size_t e : runs_through(2)) {
    const std::int64_t d = interval(pitch_of(voice, line[e].note), pitch_of(voice, line[e + 1].note));
    // Counts a tritone, both sevenths and steps beyond an octave. An octave itself passes, and a
    // held note meets itself at distance 0.
    if (d == 6 || d == 10 || d == 11 || d > 12) ++song.awkward_intervals;
  }
  for (const std::size_t e : runs_through(3)) {
    const double a = pitch_of(voice, line[e + 1].note) - pitch_of(voice, line[e].note);
    const double b = pitch_of(voice, line[e + 2].note) - pitch_of(voice, line[e + 1].note);
    const std::int64_t leap = rounded(std::fabs(a));
    // A leap of a fourth up to an octave should be followed by a turn: 60, 67, 69 counts and 60,
    // 67, 65 does not. A repeated pitch after the leap is not counted.
    if (leap >= 5 && leap <= 12 && b != 0 && sign(a) == sign(b)) ++song.unrecovered_leaps;
  }

  // Parts sounding at melody position p, the melody first.
  const auto parts_at = [&](std::size_t p) {
    std::vector<Part> parts{{-1, melody[p].pitch}};
    for (std::size_t v = 0; v < voices.size(); ++v)
      if (const auto k = index.sounding(v, p)) parts.push_back({static_cast<long>(v), pitch_of(v, *k)});
    return parts;
  };
  // The melody positions p >= 1 where the note sounds at p - 1 or p, ascending.
  std::vector<std::size_t> steps;
  // A new pitch alters the move into the position and the move out of it, so a note at position 4
  // concerns steps 4 and 5.
  for (const std::size_t m : mine)
    for (const std::size_t p : {line[m].position, line[m].position + 1})
      if (p >= 1 && p < melody.size() && (steps.empty() || p > steps.back())) steps.push_back(p);
  for (const std::size_t p : steps) {
    const std::vector<Part> before = parts_at(p - 1);
    const std::vector<Part> now = parts_at(p);     // By part identity.
    std::vector<std::pair<double, double>> moves;  // (before, now) of parts present at both
    for (const Part& a : now)
      for (const Part& b : before)
        if (a.identity == b.identity) moves.emplace_back(b.pitch, a.pitch);
    const auto count_pairs = [&](const std::vector<std::pair<double, double>>& m) {
      std::size_t count = 0;
      for (std::size_t i = 0; i < m.size(); ++i) {
        for (std::size_t j = i + 1; j < m.size(); ++j) {
          const int di = sign(m[i].second - m[i].first);
          const int dj = sign(m[j].second - m[j].first);
          // Parts that stand still or move in opposite directions make no parallel.
          if (di == 0 || di != dj) continue;
          const std::int64_t old_ic = interval(m[i].first, m[j].first) % 12;
          const std::int64_t new_ic = interval(m[i].second, m[j].second) % 12;
          // Both intervals must be of the same perfect class: 60 and 67 moving to 62 and 69 count,
          // while a fifth moving to an octave does not.
          if (perfect(old_ic) && old_ic == new_ic) ++count;
        }
      }
      return count;
    };
    song.parallel_perfects += count_pairs(moves);
    // By rank, high to low.
    if (before.size() == now.size()) {
      // The same count is repeated on the sorted pitches, which catches parallels that sound
      // between ranks when voices cross. Where the same parts sound and none cross, a pair is
      // found both ways and counts twice.
      std::vector<double> hb;
      std::vector<double> hn;
      for (const Part& q : before) hb.push_back(q.pitch);
      for (const Part& q : now) hn.push_back(q.pitch);
      // NaN cannot be ordered, so the sorts below would have no valid comparison; the run stops
      // here instead.
      for (const double q : hb)
        if (std::isnan(q)) tsr::panic("finite pitches");
      for (const double q : hn)
        if (std::isnan(q)) tsr::panic("finite pitches");
      std::stable_sort(hb.begin(), hb.end(), std::greater<>());
      std::stable_sort(hn.begin(), hn.end(), std::greater<>());
      std::vector<std::pair<double, double>> ranks;
      for (std::size_t r = 0; r < hb.size(); ++r) ranks.emplace_back(hb[r], hn[r]);
      song.parallel_perfects += count_pairs(ranks);
    }
  }

  const double own_start = own[note].start;
  if (const auto m = index.melody_in_force(voice, note)) {
    const double rise = pitch - melody[*m].pitch;
    // The clash counts when the melody note and this note start together and this one lies up to 2
    // semitones above; a unison is no clash.
    if (std::fabs(melody[*m].start - own_start) <= kTimeTolerance && rise > 0 && rise <= 2) song.clash_above_melody = 1;
  }

  // Spacing is checked at each melody position where the note sounds, against its nearest
  // neighbours there with the melody included.
  for (const std::size_t m : mine) {
    const SongIndex::Entry& e = line[m];
    std::vector<double> others{melody[e.position].pitch};
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (v == voice) continue;
      if (const auto k = index.sounding(v, e.position)) others.push_back(voices[v].notes[*k].pitch);
    }
    std::optional<double> below;
    std::optional<double> above;
    for (const double o : others) {
      // A pitch equal to the note's own is taken as the one below, so a unison is a gap of 0 and
      // counts under 64.
      if (o <= pitch && (!below || o > *below)) below = o;
      if (o > pitch && (!above || o < *above)) above = o;
    }
    if (below) {
      // The lower pitch of the pair is held against the limit: 50 over 46 is a gap of 4 with 46
      // under 52, so it counts. In the gap above, the note itself is the lower one.
      const std::int64_t g = rounded(pitch - *below);
      if (g < 13 && *below < low_register_limit(g)) ++song.low_register_intervals;
    }
    if (above) {
      const std::int64_t g = rounded(*above - pitch);
      if (g < 13 && pitch < low_register_limit(g)) ++song.low_register_intervals;
    }
  }

 const auto dir = range_policy::get_voice_dir(context, voice);
  const double ceiling = range_policy::get_voice_max_pitch(context, dir, voice);
  const double floor =
      static_cast<double>(voice) == context.bassVoiceIdx ? context.harmonyMinPitchBass : context.harmonyMinPitchUpper;
  // A flag rather than a distance, so two pitches outside the range compare as equal however far
  // out they lie.
  if (pitch > ceiling || pitch < floor) song.out_of_range = 1;
  return song;
}

// ---- the guarantee ----

bool full_chords_in_key_enabled() { return defaults::switches::fc_in_key(); }

// Basic triads take part just while the switch is on; the five presets above do not depend on it.
bool in_scope(std::string_view preset) {
  if (preset == "pedal-bass" || preset == "close-harmony" || preset == "smooth-pop-chords" ||
      preset == "simple-harmony-3rds" || preset == "simple-harmony-6ths")
    return true;
  return preset == "basic-triads" && full_chords_in_key_enabled();
}

// Lists in-key pitches nearest first, trying the step toward the melody before the step away. The
// order matters because the pass takes the first that fits. For 66 over a melody of 60 in C major
// and a count of 2, the list is 65, 67, 64.
std::vector<double> candidates(const InKeyGuaranteeArgs& context, int count, double pitch, double tune) {
  std::vector<double> out;
  if (!std::isfinite(pitch) || !std::isfinite(tune)) return out;
  const KeyTest key = key_test(context);
  const bool above = pitch > tune;
  for (int i = 1; i <= count; ++i) {
    const double step = static_cast<double>(i);
    const std::array<double, 2> pair = above ? std::array<double, 2>{pitch - step, pitch + step}
                                             : std::array<double, 2>{pitch + step, pitch - step};
    for (const double c : pair) {
      if (c < kLowestCandidate || c > kHighestCandidate || !key.in_key(c)) continue;
      // Candidates must stay strictly on the note's side of the melody. A pitch equal to the
      // melody is handled as lying below it.
      if (above ? !(c > tune) : !(c < tune)) continue;
      out.push_back(c);
    }
  }
  return out;
}

// Keeps a sorted list of state indices rather than moving the states, so a position found here
// must go through order() to reach a state.
StateAtTable::StateAtTable(std::span<const MetaChordState> states) : count_(states.size()) {
  for (std::size_t k = 0; k < states.size(); ++k) order_.push_back(k);
  const auto time_of = [&](std::size_t k) -> std::optional<double> {
    const auto& p = states[k].position;
    if (p && std::isfinite(*p)) return *p;
    return std::nullopt;
  };
  // When no state has a usable time, the given order is kept and lookups go by melody index.
  any_time_ = std::any_of(order_.begin(), order_.end(), [&](std::size_t k) { return time_of(k).has_value(); });
  if (!any_time_) return;
  // Untimed states first, then the timed ones by time.
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    const auto ta = time_of(a);
    const auto tb = time_of(b);
    if (!ta) return tb.has_value();
    return tb && *ta < *tb;
  });
  while (untimed_ < order_.size() && !time_of(order_[untimed_])) ++untimed_;
  for (std::size_t k = untimed_; k < order_.size(); ++k) timed_.push_back(*time_of(order_[k]));
}

std::optional<std::size_t> StateAtTable::position(std::size_t melody_index, double time) const {
  if (count_ == 0) return std::nullopt;
  // Untimed states pair up with melody notes by index, and the last state serves the melody notes
  // left over.
  if (!any_time_) return std::min(count_ - 1, melody_index);
  // The position is the last k from 1 up to which every state is timed and
  // starts by time + 0.01; 0 when the second state already is not.
  if (untimed_ >= 2) return 0;
  const double limit = time + 0.01;
  if (std::isnan(limit)) return 0;
  // The timed states from place 1 on, ascending.
  const auto first = timed_.begin() + static_cast<std::ptrdiff_t>(untimed_ == 0 ? 1 : 0);
  // Place 0 is the default, so it is not searched. With times 0, 2 and 4, time 2 gives a limit of
  // 2.01 and position 1; a time before the first state still gives 0.
  return static_cast<std::size_t>(std::upper_bound(first, timed_.end(), limit) - first);
}

// Builds a whole table for a single question; with many times to look up, keep one StateAtTable
// and ask it for positions.
std::optional<StateAt> state_at(std::span<const MetaChordState> states, std::size_t melody_index, double time) {
  const StateAtTable table(states);
  const std::optional<std::size_t> position = table.position(melody_index, time);
  if (!position) return std::nullopt;
  return StateAt{table.order(), *position};
}

// Returns root, third, fifth and, where the symbol has one, the seventh. A root interval of 7 with
// major quality and a plain 7 gives 7, 11, 2, 5 on tonic 0. A symbol without a readable root gives
// an empty list.
std::vector<std::int64_t> name_pcs(std::string_view symbol, std::int64_t tonic) {
  const auto root_interval = chord_metadata::chord_root_interval(symbol);
  if (!root_interval) return {};
  const std::int64_t root = mod12(tonic + rounded(*root_interval));
  const std::string_view quality = chord_metadata::chord_quality(symbol).value_or("major");
  const std::int64_t third = quality == "diminished" || quality == "minor" ? 3 : 4;
  const std::int64_t fifth = quality == "diminished" ? 6 : 7;
  std::vector<std::int64_t> out{root, mod12(root + third), mod12(root + fifth)};
  // Maj7 must be tested first, because it contains the 7 that the next test looks for.
  if (symbol.find("Maj7") != std::string_view::npos) out.push_back(mod12(root + 11));
  else if (symbol.find('7') != std::string_view::npos) out.push_back(mod12(root + 10));
  return out;
}

// Changes: out-of-key harmony notes under in-key melody notes, moved to a
// nearby in-key pitch that makes the notes around them no worse.
std::size_t run_in_key_guarantee_pass(std::vector<OutputHarmonyVoice>& voices, const InKeyGuaranteeArgs& args) {
  const auto melody = args.melodyNotes;
  // Without a melody or a scale there is nothing to judge a note by; the melody test also keeps
  // the share below from dividing by zero.
  if (!in_scope(args.preset) || melody.empty() || args.scalePitchClasses.empty()) return 0;
  const KeyTest key = key_test(args);
  std::size_t in_key_notes = 0;
  for (const Note& m : melody)
    if (key.in_key(m.pitch)) ++in_key_notes;
  if (static_cast<double>(in_key_notes) / static_cast<double>(melody.size()) < kMinMelodyInKeyShare) return 0;

  const bool basic = args.preset == "basic-triads";
  const bool interval_preset = args.preset == "simple-harmony-3rds" || args.preset == "simple-harmony-6ths";
  const auto states = args.chordStates;
  // Only pitches change below: the times the census reads stay.
  const SongIndex index(melody, voices);
  const StateAtTable chords_at(states);
  std::size_t moved = 0;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
      const double x = voices[v].notes[n].pitch;
      const double s = voices[v].notes[n].start;
      if (key.in_key(x)) continue;
      const auto m = index.melody_in_force(v, n);
      if (!m) continue;
      const double w = melody[*m].pitch;
      // A note doubling the melody stays, and so does one under a melody note that is itself out
      // of key.
      if (x == w || !key.in_key(w)) continue;

      std::set<std::int64_t> neighbours;
      // Filled for basic triads alone. For the other presets it stays empty, the strict test
      // fails, and the choice starts with the relaxed round.
      std::vector<std::int64_t> strict_tones;
      if (const auto position = chords_at.position(*m, s)) {
        const std::vector<std::size_t>& order = chords_at.order();
        const std::size_t first = *position == 0 ? 0 : *position - 1;
        // The window is the chord before, the current one and the one after, cut at the ends:
        // position 0 of 3 reads places 0 and 1.
        const std::size_t last = std::min(*position + 1, order.size() - 1);
        const MetaChordState& current = states[order[*position]];
        for (std::size_t k = first; k <= last; ++k) {
          const MetaChordState& st = states[order[k]];
          if (basic) {
            for (const auto c : name_pcs(st.chord, key.tonic)) neighbours.insert(c);
          } else if (st.voicing) {
            for (const double c : *st.voicing) neighbours.insert(int_pc(c));
          }
        }
        if (!basic)
          for (const auto c : name_pcs(current.chord, key.tonic)) neighbours.insert(c);
        if (basic) strict_tones = name_pcs(current.chord, key.tonic);
      }
      // A note that belongs to one of these chords is left alone although it lies outside the key.
      if (neighbours.count(int_pc(x)) != 0) continue;

      // Measured at the present pitch, so faults the note already has do not count against a
      // candidate.
      const Song reference = Song::local(melody, args.rangeContext, voices, index, v, n, x);
      // The interval styles keep the note's kind of interval to the melody.
      const std::int64_t d0 = interval(x, w);
      std::optional<std::array<std::int64_t, 2>> allowed;
      if (interval_preset) {
        // Thirds may change between minor and major but stay thirds, and the sixths below work
        // likewise. Notes at other intervals get no such limit.
        if (d0 % 12 == 3 || d0 % 12 == 4) allowed = std::array<std::int64_t, 2>{3, 4};
        if (d0 % 12 == 8 || d0 % 12 == 9) allowed = std::array<std::int64_t, 2>{8, 9};
      }
      const auto interval_ok = [&](double c) {
        if (!allowed) return true;
        const std::int64_t d = interval(c, w);
        // The octave count must match too: a note 16 semitones away may go to 15 but not to 3.
        return (d % 12 == (*allowed)[0] || d % 12 == (*allowed)[1]) && d / 12 == d0 / 12;
      };
      const auto census_ok = [&](double c) {
        return Song::local(melody, args.rangeContext, voices, index, v, n, c).no_worse_than(reference);
      };
      const auto strict = [&](double c) {
        // The census walks through several voices and positions, so it comes last, after the cheap
        // tests.
        return interval_ok(c) &&
               std::find(strict_tones.begin(), strict_tones.end(), int_pc(c)) != strict_tones.end() && census_ok(c);
      };
      const auto relaxed = [&](double c) { return interval_ok(c) && census_ok(c); };

      // Three rounds over up to 4 semitones follow: a chord tone that does not double the melody's
      // pitch class, then any chord tone, then any in-key pitch. A farther candidate in an earlier
      // round therefore beats a nearer one in a later round.
      const std::vector<double> near = candidates(args, 4, x, w);
      std::optional<double> choice;
      for (const double c : near)
        if (!choice && int_pc(c) != int_pc(w) && strict(c)) choice = c;
      for (const double c : near)
        if (!choice && strict(c)) choice = c;
      for (const double c : near)
        if (!choice && relaxed(c)) choice = c;
      // The search widens to an octave and the census comparison is dropped except for range. The
      // interval rule still holds, so a note may end up with no choice and stay out of key.
      if (!choice) {
        // Last resort: never outside the voice's range nor onto the melody.
        for (const double c : candidates(args, 12, x, w)) {
          if (choice || !interval_ok(c) || c == w) continue;
          if (Song::local(melody, args.rangeContext, voices, index, v, n, c).out_of_range != 0) continue;
          choice = c;
        }
      }
      if (choice) {
        // Written at once, so the census of later notes already sees the new pitch.
        voices[v].notes[n].pitch = *choice;
        ++moved;
      }
    }
  }
  return moved;
}

// ---- raised sixth and seventh ----

// Changes: out-of-scale harmony notes against a raised sixth or seventh in a
// minor melody, moved to a fourth, fifth or octave from the melody.
std::size_t run_fifths_octaves_raised_degree_pass(std::vector<OutputHarmonyVoice>& voices,
                                                  const RaisedDegreeArgs& args) {
  const auto melody = args.melodyNotes;
  if (melody.empty() || args.scalePitchClasses.empty()) return 0;
  const std::set<std::int64_t> scale = scale_set(args.scalePitchClasses);
  const std::int64_t t = int_pc(args.tonic);
  // The scale must hold a minor third and no major third above the tonic, else the pass does
  // nothing.
  if (scale.count(mod12(t + 3)) == 0 || scale.count(mod12(t + 4)) != 0) return 0;
  // bassFloor can raise the limit but not bring it under 35, and NaN counts as 35.
  const double floor = std::isnan(args.bassFloor) ? 35.0 : std::max(35.0, args.bassFloor);
  constexpr double kCeiling = 105;
  const MelodyInForce in_force(melody);

  std::size_t moved = 0;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t n = 0; n < voices[v].notes.size(); ++n) {
      const double x = voices[v].notes[n].pitch;
      const double s = voices[v].notes[n].start;
      if (scale.count(int_pc(x)) != 0) continue;
      const auto mi = in_force.at(s);
      if (!mi) continue;
      const double w = melody[*mi].pitch;
      const std::int64_t m = int_pc(w);
      const std::int64_t degree = mod12(m - t);
      // The melody note has to be a sixth or seventh degree raised out of the scale. If the scale
      // itself contains that tone, the harmony note is left as it is.
      if ((degree != 9 && degree != 11) || scale.count(m) != 0) continue;
      if (x == w) continue;
      // Targets are measured in this direction, so the note keeps its side of the melody.
      const double u = x > w ? 1.0 : -1.0;

      std::vector<double> occupied;
      for (std::size_t o = 0; o < voices.size(); ++o) {
        if (o == v) continue;
        std::optional<std::size_t> found;
        const auto& notes = voices[o].notes;
        // Runs to the end without stopping, so of several notes sounding at once the last in the
        // list is taken, not the one that started latest.
        for (std::size_t k = 0; k < notes.size(); ++k)
          if (notes[k].start <= s + kTimeTolerance && s + kTimeTolerance < notes[k].start + notes[k].duration) found = k;
        if (!found) continue;
        const double q = notes[*found].pitch;
        const std::int64_t qc = int_pc(q);
        // Pitches left out here could not collide: a target is in the scale or of the melody's
        // pitch class, and so is whatever equals it.
        if ((scale.count(qc) != 0 || qc == m) && (q - w) * u > 0) occupied.push_back(q);
      }
      const auto free_pitch = [&](double k) {
        return k >= floor && k <= kCeiling && std::find(occupied.begin(), occupied.end(), k) == occupied.end();
      };

      // Tries a fourth, a fifth and an octave from the melody, then the same one and two octaves
      // farther out. In A natural minor with a melody of 66 and a note on 61 below it, 61 is out
      // of scale while 59 and 54 qualify, and 59 is nearer.
      std::vector<double> kept;
      for (int h = 0; h <= 2; ++h) {
        for (const double offset : {5.0, 7.0, 12.0}) {
          const double k = w + u * (offset + 12.0 * h);
          const std::int64_t kc = int_pc(k);
          if (free_pitch(k) && (scale.count(kc) != 0 || kc == m)) kept.push_back(k);
        }
      }
      if (!kept.empty()) {
        std::stable_sort(kept.begin(), kept.end(), [&](double a, double b) {
          const double da = std::fabs(a - x);
          const double db = std::fabs(b - x);
          // On equal distance from the old pitch, the one closer to the melody wins.
          if (da != db) return da < db;
          return std::fabs(a - w) < std::fabs(b - w);
        });
      } else {
        for (const double k : {w + u * 12, w + u * 24, w + u * 36})
          if (free_pitch(k)) kept.push_back(k);
        std::stable_sort(kept.begin(), kept.end(),
                         [&](double a, double b) { return std::fabs(a - x) < std::fabs(b - x); });
      }
      // With each target occupied or out of range the note keeps its pitch and is not counted.
      if (!kept.empty()) {
        voices[v].notes[n].pitch = kept.front();
        ++moved;
      }
    }
  }
  return moved;
}

}  // namespace harmony_core::engine::output_adapter_in_key_guarantee
