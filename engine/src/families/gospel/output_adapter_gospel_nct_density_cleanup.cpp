/*
 * Walks gospel stacks position by position and moves clashing harmony notes onto tones of the
 * chord sounding there; only pitches change, never timing or note counts. For each position the
 * pass works out the start time, the melody pitch and the chord tones, and binds them with the
 * voices in one object. The phases then run in a fixed order on that object. Each takes a survey
 * of the stack, ranks the notes it dislikes and asks for them to be repitched, and the new pitch
 * is written straight into the shared voices, so later phases judge the stack as earlier ones left
 * it.
 */
#include "families/gospel/output_adapter_gospel_nct_density_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/latest_begun.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_gospel_nct_density_cleanup {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;

// The second remainder brings negative pitches into 0 to 12: -1 gives -1, then 11.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// A semitone or major seventh rubs at any octave, a whole tone only close by: against melody 72,
// pitches 73, 85 and 74 rub but 86 does not.
bool rubs(double x, double m) {
  const double d = std::fabs(x - m);
  const double c = jsmath::js_rem12(d);
  return c == 1 || c == 11 || (d <= 9 && (c == 2 || c == 10));
}

// A snapshot of one voice's note at survey time. The flags and pitch are not refreshed by a later
// move, while the voice and note indices keep pointing at the live note.
struct Entry {
  std::size_t voice = 0;
  std::size_t note = 0;
  double pitch = 0;
  bool chordTone = false;
  bool rub = false;
};

// The note of `voice` at position i, or its note starting nearest `time`.
std::size_t note_at(const std::vector<types::Note>& notes, std::size_t i, double time) {
  // The index wins over the time whenever the voice is long enough. On equal distances the earlier
  // note stays, and the list must not be empty.
  if (i < notes.size()) return i;
  std::size_t best = 0;
  for (std::size_t k = 1; k < notes.size(); ++k)
    if (std::fabs(notes[k].start - time) < std::fabs(notes[best].start - time)) best = k;
  return best;
}

// The stack at one position. It borrows the voices and arguments, so it must not outlive the
// pass's call, but owns its chord tones.
class Position {
 public:
  Position(std::vector<OutputHarmonyVoice>& voices, const GospelNctDensityCleanupArgs& args, double above,
           std::vector<double> tones, double m, double time, std::size_t i)
      : voices_(voices), args_(args), above_(above), tones_(std::move(tones)), m_(m), time_(time), i_(i) {}

  std::vector<Entry> survey() const {
    std::vector<Entry> out;
    for (std::size_t v = 0; v < voices_.size(); ++v) {
      const auto& notes = voices_[v].notes;
      if (notes.empty()) continue;
      // A voice with fewer notes contributes its nearest one, so the same note can come up again
      // at later positions.
      const std::size_t k = note_at(notes, i_, time_);
      const double p = notes[k].pitch;
      out.push_back({v, k, p, has(tones_, pc(p)), rubs(p, m_)});
    }
    return out;
  }

  bool is_above(std::size_t v) const { return static_cast<double>(v) < above_; }
  double melody() const { return m_; }
  bool both() const { return args_.placement == "both"; }

  // Moves one entry onto a chord tone that passes every test; false when none does.
  bool repitch(const Entry& e, int mode, const std::vector<Entry>& survey) {
    auto& notes = voices_[e.voice].notes;
    if (notes.size() <= e.note) return false;
    const double p = notes[e.note].pitch;
    const bool below = rp::get_voice_dir(args_.rangeContext, e.voice) == rp::VoiceDir::Below;
    // Chord tones are tried from two octaves below the note's own octave to two above; the present
    // pitch is left out, so success always means a real change.
    const double o = std::floor(p / 12.0);
    std::vector<double> cands;
    for (double t : tones_)
      for (double k = -2; k <= 2; k += 1) {
        const double x = 12.0 * (o + k) + t;
        if (x != p && !has(cands, x)) cands.push_back(x);
      }
    // Cheapest is nearest. With p 62, tones 0, 4, 7 and melody 72, mode 0 tries 60 before 64, both
    // at cost 2, because the stable sort keeps chord-tone order. In mode 1 a lower voice pays 8
    // for not going down, so 64 costs 10 and falls behind 60 and 55.
    std::vector<std::pair<double, double>> keyed;
    for (double x : cands)
      keyed.push_back({std::fabs(x - p) + (rubs(x, m_) ? 100 : 0) + (mode == 1 && below && x >= p ? 8 : 0), x});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double floor = static_cast<double>(e.voice) == args_.bassVoiceIdx ? args_.harmonyMinPitchBass
                                                                             : args_.harmonyMinPitchUpper;
    const auto& rc = args_.rangeContext;
    for (const auto& [cost, x] : keyed) {
      (void)cost;
      if (below) {
        const double ceiling = rp::get_voice_max_pitch(rc, rp::VoiceDir::Below, e.voice);
        if (!(x <= ceiling && x >= floor && x < m_)) continue;
      } else {
        const double ceiling = rc.harmonyMaxAbove;
        if (!(x <= ceiling && x >= floor)) continue;
        // An upper voice must stay over the melody, unless the melody is within a semitone of the
        // ceiling or higher and leaves no room; then it may go under.
        if (!(x > m_) && !(m_ >= ceiling - 1)) continue;
      }
      // Without a scale every chord tone is allowed; with one, a chord tone outside it is refused.
      if (args_.scalePitchClasses && !args_.scalePitchClasses->empty()) {
        bool in = false;
        for (double s : *args_.scalePitchClasses) in = in || pc(s) == pc(x);
        if (!in) continue;
      }
      if (!has(tones_, pc(x)) || rubs(x, m_)) continue;
      if (!fits_others(e.voice, x, survey, below)) continue;
      notes[e.note].pitch = x;
      return true;
    }
    return false;
  }

 private:
  bool fits_others(std::size_t v, double x, const std::vector<Entry>& survey, bool below) const {
    for (const Entry& u : survey) {
      if (u.voice == v || voices_[u.voice].notes.size() <= u.note) continue;
      // The pitch is read from the voices, not from the survey entry; the survey only says which
      // notes sound together.
      const double o = voices_[u.voice].notes[u.note].pitch;
      const double d = std::fabs(x - o);
      const double c = jsmath::js_rem12(d);
      // Unisons and semitone clashes are refused between all voices, at any octave; plain octaves
      // pass.
      if (x == o || c == 1 || c == 11) return false;
      const double lo = std::min(x, o);
      const double hi = std::max(x, o);
      // Voices on opposite sides of the melody only have to avoid tight spacing in the low
      // register; the order and upper-pair tests below do not concern them.
      if (both() && is_above(v) != is_above(u.voice)) {
        if (lo <= 57 && d <= 2) return false;
        continue;
      }
      // For whole-number pitches this and the next test together bar every whole tone within one
      // side: 58 and 60 fail here, 57 and 59 fail there.
      if (hi >= 60 && d == 2) return false;
      if (lo <= 57 && d <= 2) return false;
      const bool upper_pair = args_.placement == "above" || (both() && is_above(v) && is_above(u.voice));
      // Under a high melody, from 79 up, two upper voices may not form a tritone either.
      if (upper_pair && m_ >= 79 && d <= 6 && (c == 6 || c == 2 || c == 10)) return false;
      // Keeps voices from crossing: below the melody a higher index means a lower pitch, above it
      // a higher pitch.
      if (below) {
        if (v < u.voice ? !(x > o) : !(x < o)) return false;
      } else {
        if (v < u.voice ? !(x < o) : !(x > o)) return false;
      }
    }
    return true;
  }

  std::vector<OutputHarmonyVoice>& voices_;
  const GospelNctDensityCleanupArgs& args_;
  double above_;
  std::vector<double> tones_;
  double m_;
  double time_;
  std::size_t i_;
};

// Tries the entries in order until one moves.
bool move_first(Position& pos, const std::vector<Entry>& order, int mode, const std::vector<Entry>& survey) {
  for (const Entry& e : order)
    if (pos.repitch(e, mode, survey)) return true;
  return false;
}

// One non-chord tone is tolerated, so work starts at two. Two rounds move at most two notes: three
// non-chord tones can shrink to one.
void phase_density(Position& pos) {
  for (int round = 0; round < 2; ++round) {
    const auto survey = pos.survey();
    std::vector<Entry> nct;
    for (const auto& e : survey)
      if (!e.chordTone) nct.push_back(e);
    if (nct.size() < 2) return;
    // Melody rubs go first, then upper voices when both sides are used, then whatever lies nearest
    // the melody.
    std::stable_sort(nct.begin(), nct.end(), [&](const Entry& a, const Entry& b) {
      if (a.rub != b.rub) return a.rub;
      if (pos.both() && pos.is_above(a.voice) != pos.is_above(b.voice)) return pos.is_above(a.voice);
      return std::fabs(a.pitch - pos.melody()) < std::fabs(b.pitch - pos.melody());
    });
    if (!move_first(pos, nct, 0, survey)) return;
  }
}

// Ranks the upper voices by how much they clash and moves the worst that can move, at most once
// per round.
void phase_upper(Position& pos, bool above_placement) {
  for (int round = 0; round < 2; ++round) {
    const auto survey = pos.survey();
    std::vector<Entry> upper;
    for (const auto& e : survey)
      if (above_placement || pos.is_above(e.voice)) upper.push_back(e);
    if (upper.size() < 2) return;
    const double m = pos.melody();
    std::vector<std::pair<double, Entry>> scored;
    for (const auto& e : upper) {
      // With melody 80, a non-chord tone at 82 scores 4 + 3 + 2 = 9 before its clashes with other
      // upper voices are added.
      double s = e.chordTone ? 0 : 4;
      if (e.rub) s += 3;
      const double dm = std::fabs(e.pitch - m);
      const double cm = jsmath::js_rem12(dm);
      if (m >= 79 && dm <= 6 && (cm == 2 || cm == 10)) s += 2;
      for (const auto& o : upper) {
        if (o.voice == e.voice) continue;
        const double d = std::fabs(e.pitch - o.pitch);
        const double c = jsmath::js_rem12(d);
        if (c == 1 || c == 11) s += 3;
        if (d <= 6 && (c == 6 || c == 2 || c == 10)) s += 2;
      }
      // Voices without a clash are left out; if none remains, the order is empty and the phase
      // ends.
      if (s > 0) scored.push_back({s, e});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Entry> order;
    for (const auto& s : scored) order.push_back(s.second);
    if (!move_first(pos, order, 0, survey)) return;
  }
}

// Treats each lower voice that rubs the melody, even a chord tone. Unlike the two phases before, a
// note that cannot move does not stop the rest.
void phase_lower_rubs(Position& pos) {
  if (!pos.both()) return;
  const auto survey = pos.survey();
  std::vector<Entry> kept;
  for (const auto& e : survey)
    if (e.rub && !pos.is_above(e.voice)) kept.push_back(e);
  if (kept.size() >= 2)
    std::stable_sort(kept.begin(), kept.end(), [&](const Entry& a, const Entry& b) {
      // Non-chord tones get the first chance, since each move narrows the room for the next.
      if (a.chordTone != b.chordTone) return !a.chordTone;
      return std::fabs(a.pitch - pos.melody()) < std::fabs(b.pitch - pos.melody());
    });
  for (const Entry& k : kept) {
    const auto fresh = pos.survey();
    for (const auto& e : fresh)
      if (e.voice == k.voice && e.rub) {
        pos.repitch(e, 1, fresh);
        break;
      }
  }
}

// Opens a whole-tone pair at the top of the lower voices when it sits close under the melody.
// Melody 64 over 61 and 59 qualifies if 61 is not a chord tone: the gaps are 3 and 5.
void phase_cluster(Position& pos) {
  const auto survey = pos.survey();
  std::vector<Entry> below;
  for (const auto& e : survey)
    if (!pos.is_above(e.voice)) below.push_back(e);
  if (below.size() < 2) return;
  std::stable_sort(below.begin(), below.end(), [](const Entry& a, const Entry& b) { return a.pitch > b.pitch; });
  const Entry& e0 = below[0];
  const Entry& e1 = below[1];
  const double d = std::fabs(e0.pitch - e1.pitch);
  const double c = jsmath::js_rem12(d);
  const double m = pos.melody();
  if (!(d <= 2 && (c == 2 || c == 10)) || std::fabs(m - e0.pitch) > 4 || std::fabs(m - e1.pitch) > 7 || e0.chordTone)
    return;
  // The second voice moves only when the upper one finds no place.
  if (!pos.repitch(e0, 1, survey)) pos.repitch(e1, 1, survey);
}

}  // namespace

// Gives the pitch classes root first, which also settles ties between equally near candidates.
// Root interval 7, tonic 2 and a major quality give 9, 1, 4, and a 7 in the symbol adds 7. Nothing
// is returned when root or quality cannot be read.
std::optional<std::vector<double>> nct_chord_tones(std::string_view symbol, double tonic) {
  const auto interval = chord_metadata::chord_root_interval(symbol);
  const auto quality = chord_metadata::chord_quality(symbol);
  if (!interval || !quality) return std::nullopt;
  const double r = pc(*interval + tonic);
  const double third = *quality == "major" || *quality == "augmented" ? 4 : 3;
  const double fifth = *quality == "augmented" ? 8 : (*quality == "diminished" ? 6 : 7);
  std::vector<double> tones;
  for (double t : {r, pc(r + third), pc(r + fifth)})
    if (!has(tones, t)) tones.push_back(t);
  std::optional<double> seventh;
  // Must be tested before the bare 7, which this text also contains.
  if (symbol.find("Maj7") != std::string_view::npos)
    seventh = pc(r + 11);
  else if (symbol.find('7') != std::string_view::npos)
    seventh = pc(r + 10);
  if (seventh && !has(tones, *seventh)) tones.push_back(*seventh);
  return tones;
}

void run_output_adapter_gospel_nct_density_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                        std::size_t voice_count,
                                                        const GospelNctDensityCleanupArgs& args) {
  // Moves piled-up non-chord tones and melody rubs of gospel stacks onto chord tones.
  if (args.melodyNotes.empty() || !args.placement || (*args.placement != "above" && *args.placement != "both"))
    return;
  if (args.preset != "gospel-voicings" || voice_count < 3 || args.chordStates.empty()) return;
  const bool above_placement = *args.placement == "above";
  // Voices with an index under this count lie above the melody: by default all of them for
  // "above", one for "both".
  const double a = args.aboveVoiceCount.value_or(above_placement ? static_cast<double>(voice_count) : 1.0);
  std::size_t L = 0;
  for (const auto& v : voices) L = std::max(L, v.notes.size());
  const double tonic = args.tonic.value_or(0.0);
  const auto melody = args.melodyNotes;
  for (std::size_t i = 0; i < L; ++i) {
    double S = 0;
    // Some voice always has a note here, because i stays under the longest length.
    for (const auto& v : voices)
      if (v.notes.size() > i) {
        S = v.notes[i].start;
        break;
      }
    double m = 0;
    // Melody and harmony are paired by index; only past the melody's end does the nearest start
    // decide.
    if (i < melody.size()) {
      m = melody[i].pitch;
    } else {
      std::size_t best = 0;
      for (std::size_t k = 1; k < melody.size(); ++k)
        if (std::fabs(melody[k].start - S) < std::fabs(melody[best].start - S)) best = k;
      m = melody[best].pitch;
    }
    // The latest readable chord begun by S, of equal starts the later.
    work_count::advance_passes(args.chordStates.size());
    // Stops the whole pass; positions already worked keep their new pitches.
    if (work_count::request_spent()) return;
    // The 0.01 lets a chord at 4.0 count for a note starting at 3.995.
    std::optional<std::vector<double>> tones = latest_begun::latest_begun(
        args.chordStates, S + 0.01, [](const auto& s) { return s.position; },
        [&](const auto& s) { return nct_chord_tones(s.chord, tonic); });
    if (!tones) continue;
    Position pos(voices, args, a, std::move(*tones), m, S, i);
    phase_density(pos);
    if (a >= 2) phase_upper(pos, above_placement);
    phase_lower_rubs(pos);
    // Needs a single upper voice, given or by default.
    if (pos.both() && (!args.aboveVoiceCount || *args.aboveVoiceCount == 1)) phase_cluster(pos);
  }
}

}  // namespace harmony_core::engine::output_adapter_gospel_nct_density_cleanup
