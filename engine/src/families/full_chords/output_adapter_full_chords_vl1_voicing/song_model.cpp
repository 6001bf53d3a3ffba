/*
 * Turns a melody, its chord lists and its parts into phrases, chord runs and a table of sounding
 * pitches, and answers harmonic questions about them. `build_song` makes one `Chord` per melody
 * note first, because `PhraseMap::make` needs the chords to split phrases into runs of the same
 * chord. The six-four tests then look up what sounds at a melody onset and weigh it against chord
 * identity and metric position. `Timeline::build` uses the same lookup at the onsets of melody and
 * parts together. The song holds a span over the melody, so the caller's notes must outlive it.
 */
#include "families/full_chords/output_adapter_full_chords_vl1_voicing/song_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "analysis/vertical_sonority_microscope.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::song_model {

namespace {

// Shared by the note lookup and the timeline, so onsets merged into one row are also read with the
// same tolerance.
constexpr double kOnsetEps = 1e-9;

// Takes a copy, so a chord's own pitch class list keeps its order and duplicates.
std::vector<int> sorted_set(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Reads an unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Catches blank text and a lone "+", which would otherwise read as 0.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checking after each digit keeps `v` within 32 bits before the next multiplication, so a long
    // digit string cannot wrap the 64-bit total.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Splits at the first slash, so "6/8" gives {6, 8} and "4/4/4" fails on its second half. A zero on
// either side is still returned, and callers must test for it before dividing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_meter(const std::optional<std::string>& meter) {
  if (!meter) return std::nullopt;
  const auto slash = meter->find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto n = read_u32(std::string_view(*meter).substr(0, slash));
  const auto d = read_u32(std::string_view(*meter).substr(slash + 1));
  if (!n || !d) return std::nullopt;
  return std::pair{*n, *d};
}

// The tolerance is a fraction of `unit`, not a time: with a unit of 4, t may miss the grid by just
// under 0.000004. `unit` must not be zero.
bool on_grid(double t, double unit) { return std::fabs(t / unit - std::round(t / unit)) < 1e-6; }

}  // namespace

long long round_int(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // The bound is 2^63, the first double too large for the type. The cast below is undefined from
  // there on, so it has to be caught first.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(r);
}

int pc(double x) {
  // The C++ remainder takes the sign of the dividend: -1 gives -1 here, and the next line lifts it
  // to 11.
  const long long r = round_int(x) % 12;
  return static_cast<int>(r < 0 ? r + 12 : r);
}

Chord Chord::make(std::span<const double> pitch_classes, std::optional<double> root, std::optional<std::string> quality) {
  Chord c;
  for (const double v : pitch_classes) c.pcs.push_back(pc(v));
  if (root) c.root = pc(*root);
  if (c.root && quality) {
    int iv = -1;
    if (*quality == "major" || *quality == "augmented") iv = 4;
    else if (*quality == "minor" || *quality == "diminished") iv = 3;
    if (iv >= 0) {
      // For root 9 and "minor" this is (9 + 3) % 12 = 0. The third is recorded only if the chord
      // really lists that pitch class; other qualities leave it empty.
      const int t = (*c.root + iv) % 12;
      if (std::find(c.pcs.begin(), c.pcs.end(), t) != c.pcs.end()) c.third = t;
    }
  }
  c.quality = std::move(quality);
  return c;
}

// Quality, order and duplicates are ignored, so {0, 4, 7, 0} matches {7, 4, 0} if the roots agree.
// Two chords without a root can match, but a null chord matches nothing, not even another null.
bool same_chord(const Chord* a, const Chord* b) {
  if (!a || !b) return false;
  if (a->root.has_value() != b->root.has_value()) return false;
  if (a->root && *a->root != *b->root) return false;
  return sorted_set(a->pcs) == sorted_set(b->pcs);
}

// `ends` must be ascending. With n = 8 and ends {3} the phrases are (0, 3) and (4, 7); with n = 0
// all lists stay empty.
PhraseMap PhraseMap::make(std::size_t n, std::span<const std::size_t> ends, const std::vector<Chord>& chords) {
  PhraseMap map;
  std::size_t a = 0;
  for (const std::size_t e : ends) {
    if (a <= e && e < n) {
      map.phrases.emplace_back(a, e);
      a = e + 1;
    }
  }
  // Closes the tail after the last end. If that end was n - 1, `a` equals n and no empty phrase is
  // added.
  if (a < n) map.phrases.emplace_back(a, n - 1);
  map.phrase_of.assign(n, 0);
  map.group_of.assign(n, 0);
  const auto chord = [&](std::size_t k) -> const Chord* { return k < chords.size() ? &chords[k] : nullptr; };
  // Group numbers run on across phrases, while a group itself stops at the phrase end even if the
  // chord continues.
  std::size_t g = 0;
  for (std::size_t p = 0; p < map.phrases.size(); ++p) {
    const auto [first, last] = map.phrases[p];
    map.groups.emplace_back();
    std::size_t j = first;
    while (true) {
      std::size_t k = j;
      while (k < last && same_chord(chord(k + 1), chord(j))) ++k;
      map.groups[p].push_back(g);
      for (std::size_t q = j; q <= k; ++q) {
        map.phrase_of[q] = p;
        map.group_of[q] = g;
      }
      ++g;
      j = k + 1;
      if (k >= last) break;
    }
  }
  return map;
}

Song build_song(std::span<const types::Note> melody, std::span<const std::vector<double>> chord_pcs,
                std::optional<std::span<const double>> roots, std::optional<std::span<const std::string>> qualities,
                std::span<const cadence_detector::PhraseBoundary> boundaries, double tonic,
                const std::optional<std::string>& meter, bool with_phrases) {
  Song s;
  const std::size_t n = melody.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::optional<double> root;
    // Short root, quality or chord lists are tolerated: the missing entries give a chord with
    // empty fields, so there is still one chord per melody note.
    if (roots && k < roots->size()) root = (*roots)[k];
    std::optional<std::string> quality;
    if (qualities && k < qualities->size()) quality = (*qualities)[k];
    s.chords.push_back(Chord::make(k < chord_pcs.size() ? std::span<const double>(chord_pcs[k])
                                                        : std::span<const double>(),
                                   root, quality));
  }
  std::vector<std::size_t> ends;
  if (with_phrases) {
    for (const auto& b : boundaries) {
      if (b.type != "strong") continue;
      // A negative index is pulled up to 0, while one at or past the last note is dropped below or
      // ends the final phrase.
      const long long r = std::max(0LL, round_int(b.noteIndex));
      if (static_cast<unsigned long long>(r) < n) ends.push_back(static_cast<std::size_t>(r));
    }
    // Phrase building walks the ends from left to right and skips one that lies behind it, so
    // unsorted ends would lose phrases.
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  }
  s.phrase_map = PhraseMap::make(n, ends, s.chords);
  s.melody = melody;
  s.tonic = pc(tonic);
  s.meter = meter;
  return s;
}

std::optional<std::size_t> sounding_note(std::span<const types::Note> line, double t) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto& n = line[i];
    // Written as a negated test so that a NaN start or duration fails it and the note is skipped.
    if (!(n.start <= t + kOnsetEps && n.start + n.duration > t + kOnsetEps)) continue;
    if (!best || n.start > line[*best].start) best = i;
  }
  return best;
}

std::optional<double> sounding_pitch(std::span<const types::Note> line, double t) {
  const auto k = sounding_note(line, t);
  if (!k) return std::nullopt;
  return line[*k].pitch;
}

Timeline Timeline::build(std::span<const types::Note> melody, const Parts& parts) {
  std::vector<double> starts;
  for (const auto& n : melody) starts.push_back(n.start);
  for (const auto& p : parts)
    for (const auto& n : p) starts.push_back(n.start);
  // A plain "less than" is no valid sort order once a NaN is present, hence the comparator that
  // puts it last.
  std::stable_sort(starts.begin(), starts.end(), lower_first);
  Timeline tl;
  for (const double t : starts) {
    if (tl.onsets.empty() || std::fabs(t - tl.onsets.back()) > kOnsetEps) tl.onsets.push_back(t);
  }
  for (const double t : tl.onsets) {
    // Column 0 is the melody and part p is column p + 1. Silence is stored as an empty value,
    // which keeps the columns aligned.
    std::vector<std::optional<double>> row{sounding_pitch(melody, t)};
    for (const auto& p : parts) row.push_back(sounding_pitch(p, t));
    tl.sounding.push_back(std::move(row));
  }
  return tl;
}

double beat_length(const std::optional<std::string>& meter) {
  const auto nd = read_meter(meter);
  if (!nd || nd->second == 0) return 1.0;
  const auto [n, d] = *nd;
  // Compound meters count three units to a beat: 6/8 gives 3 * 0.5 = 1.5. The n >= 4 test leaves
  // 3/8 with a beat of 0.5.
  if (d == 8 && n >= 4 && n % 3 == 0) return 3.0 * (4.0 / d);
  return 4.0 / d;
}

// Gives 3 on a bar line, 2 on the half bar, 1 on another beat and 0 elsewhere, with bars counted
// from time 0. In 4/4, times 0, 2, 1 and 0.5 give 3, 2, 1 and 0. In 3/4 the bar has an odd number
// of beats, so 2 does not occur.
int metric_weight(const std::optional<std::string>& meter, double t) {
  const auto nd = read_meter(meter);
  const double bar = nd && nd->first != 0 && nd->second != 0 ? nd->first * 4.0 / nd->second : 4.0;
  const double beat = beat_length(meter);
  if (on_grid(t, bar)) return 3;
  const double mr = std::clamp(std::round(bar / beat), 0.0, 4294967295.0);
  if (mr >= 2 && std::fmod(mr, 2.0) == 0 && on_grid(t, bar / 2)) return 2;
  if (on_grid(t, beat)) return 1;
  return 0;
}

int bass_position(std::span<const double> pitches, double melody_pitch, const Chord& chord) {
  if (!chord.root) return 5;
  // The melody counts as the bass when no part lies below it. A NaN melody pitch gives way to the
  // first part.
  double bass = melody_pitch;
  for (const double p : pitches)
    if (p < bass || std::isnan(bass)) bass = p;
  const int b = pc(bass);
  const int r = *chord.root;
  int third = 4, fifth = 7;
  if (chord.quality == "minor") third = 3;
  else if (chord.quality == "diminished") third = 3, fifth = 6;
  else if (chord.quality == "augmented") fifth = 8;
  const bool in_pcs = std::find(chord.pcs.begin(), chord.pcs.end(), b) != chord.pcs.end();
  // Root, third and fifth of the stated quality pass even if the chord's list omits them; other
  // tones must be listed.
  if (b != r && b != (r + third) % 12 && b != (r + fifth) % 12 && !in_pcs) return 4;
  // Measured upwards from the root: bass 7 over root 0 gives 7, a six-four, and a listed seventh
  // at 10 falls through to 3.
  const int d = ((b - r) % 12 + 12) % 12;
  if (d == 0) return 0;
  if (d == 3 || d == 4) return 1;
  if (d >= 6 && d <= 8) return 2;
  return 3;
}

std::vector<double> sounding_pitches(const Parts& parts, double t) {
  std::vector<double> out;
  for (const auto& p : parts)
    if (const auto x = sounding_pitch(p, t)) out.push_back(*x);
  return out;
}

int Song::bass_code(const Parts& parts, std::size_t k) const {
  const auto ps = sounding_pitches(parts, melody[k].start);
  return bass_position(ps, melody[k].pitch, chords[k]);
}

// Does not check that position i is a six-four; `unclassified_at` tests the bass code first. The
// rules are tried in turn and one match is enough.
bool Song::six_four_typed(const Parts& parts, std::size_t i) const {
  const std::size_t n = melody.size();
  if (i >= n) return false;
  const auto bass = [&](std::size_t k) {
    double b = melody[k].pitch;
    for (const double p : sounding_pitches(parts, melody[k].start))
      if (p < b) b = p;
    return b;
  };
  const auto R = [&](std::size_t k) -> std::optional<int> {
    const Chord* c = chord(k);
    return c ? c->root : std::nullopt;
  };
  const auto W = [&](std::size_t k) { return metric_weight(meter, melody[k].start); };
  const auto same = [&](std::size_t a, std::size_t b) { return same_chord(chord(a), chord(b)); };
  // The first rule needs this same bass to be the root of the next chord. With 43 held from a C
  // chord to a G chord, root 7 equals pc(43), and this position must be metrically stronger than
  // the next.
  const double Bi = bass(i);
  // Resolution over a held bass.
  if (i + 1 < n && bass(i + 1) == Bi && R(i + 1) == pc(Bi) && W(i) > W(i + 1)) return true;
  if (i >= 1 && i + 1 < n) {
    const double Bp = bass(i - 1), Bn = bass(i + 1);
    // Pedal.
    if (Bp == Bi && Bi == Bn && same(i - 1, i + 1) && R(i - 1) == pc(Bi)) return true;
    // Passing.
    const double s1 = Bi - Bp, s2 = Bn - Bi;
    // Both steps must be one or two semitones in the same direction, as in bass 48, 50, 52 with
    // the same chord on either side.
    if (std::fabs(s1) >= 1 && std::fabs(s1) <= 2 && std::fabs(s2) >= 1 && std::fabs(s2) <= 2 && (s1 > 0) == (s2 > 0) &&
        same(i - 1, i + 1))
      return true;
  }
  if (i >= 1) {
    const double Bp = bass(i - 1);
    // Neighbour.
    if (Bp == Bi && W(i) < W(i - 1) && W(i) < 2) {
      // Both lists start with the melody and are compared by index. Two voices must rise by a step
      // above the held bass: 64 to 65 and 67 to 69 are enough.
      std::vector<double> a{melody[i - 1].pitch}, b{melody[i].pitch};
      for (const double p : sounding_pitches(parts, melody[i - 1].start)) a.push_back(p);
      for (const double p : sounding_pitches(parts, melody[i].start)) b.push_back(p);
      int rising = 0;
      for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        const double up = b[k] - a[k];
        if (a[k] > Bi && b[k] > Bi && up >= 1 && up <= 2) ++rising;
      }
      if (rising >= 2) return true;
    }
    // Arpeggiated over a held chord.
    if (same(i - 1, i) && i < chords.size() && std::fabs(Bi - Bp) >= 3) {
      const auto& pcs = chords[i].pcs;
      if (std::find(pcs.begin(), pcs.end(), pc(Bp)) != pcs.end()) {
        std::size_t lo = i, hi = i;
        while (lo > 0 && same(lo - 1, i)) --lo;
        while (hi + 1 < n && same(hi + 1, i)) ++hi;
        // The run of the same chord lasts until the next chord's onset, or to the end of the last
        // note. It must fill two beats, less a rounding allowance.
        const double end = hi + 1 < n ? melody[hi + 1].start : melody[hi].start + melody[hi].duration;
        if (end - melody[lo].start >= 2 * beat_length(meter) - 1e-9) return true;
      }
    }
    // Root falling to the fifth.
    if (same(i - 1, i) && R(i) && *R(i) == pc(Bp) && Bi == Bp - 5 && W(i) < W(i - 1)) return true;
  }
  return false;
}

std::size_t Song::unclassified_at(const Parts& parts, std::span<const std::size_t> positions) const {
  std::size_t count = 0;
  for (const std::size_t p : positions)
    if (p < melody.size() && bass_code(parts, p) == 2 && !six_four_typed(parts, p)) ++count;
  return count;
}

int low_interval_limit(long long d) {
  switch (d) {
    case 1: return 64;
    case 2: return 60;
    case 3: return 48;
    case 4: return 45;
    case 5: return 43;
    case 6: return 46;
    default: return std::numeric_limits<int>::min();
  }
}

bool respells(std::span<const int> pitch_classes, const Chord& chord, bool skip) {
  // Without a root there is nothing for the recognised chord to contradict.
  if (skip || !chord.root) return false;
  std::vector<double> pcs(pitch_classes.begin(), pitch_classes.end());
  std::vector<double> support(chord.pcs.begin(), chord.pcs.end());
  const auto rec = vertical_sonority_microscope::recognize_chord_from_pitch_classes(pcs, support);
  // The recognised root is reduced to 0..11 before the comparison. Low confidence or no recognised
  // chord counts as no respelling.
  return rec && rec->confidence >= 0.8 && pc(rec->rootPitchClass) != *chord.root;
}

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::song_model
