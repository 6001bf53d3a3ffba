#include "voice_leading.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tessiro/numeric.hpp"

namespace notation_core::voice_leading {

namespace {

constexpr double kEps = 1e-6;
constexpr double kOctave = 12.000001;  // spacing limit of adjacent upper parts
constexpr double kStep = 2.000001;     // largest move that still counts as a step
constexpr int kMaxFixDistance = 7;

int mod12(std::int64_t v) { return static_cast<int>(((v % 12) + 12) % 12); }

std::int64_t round_pitch(double p) { return tsr::saturating_cast<std::int64_t>(std::round(p)); }

int pitch_class(double p) { return mod12(round_pitch(p)); }

// 0 for unisons and octaves, 7 for fifths, compound intervals included.
int interval_class(double a, double b) { return mod12(round_pitch(std::fabs(a - b))); }

bool is_chorale(const std::string& preset) {
  return preset == "counterpoint" || preset == "basic-triads" || preset == "four-part-satb";
}

// Which checks a request runs.
struct Checks {
  bool lt_doubled = false;
  bool chorale = false;  // spacing and crossing
  bool parallel8 = false;
  bool parallel5 = false;
  bool hidden = false;
  bool lt_unresolved = false;
  bool any() const { return lt_doubled || chorale || parallel8 || parallel5 || hidden || lt_unresolved; }
};

Checks checks_for(const Request& r) {
  Checks c;
  const std::string level = r.level.value_or("standard");
  if (is_chorale(r.preset)) {
    c.lt_doubled = c.chorale = c.parallel8 = c.parallel5 = true;
    c.hidden = level != "relaxed";
    c.lt_unresolved = level == "strict";
  } else if (r.preset == "close-harmony" || r.preset == "quartal-voicings") {
    c.lt_doubled = true;
    std::size_t harmony_parts = 0;
    for (const PartIn& p : r.parts) {
      if (!p.melody && !p.notes.empty()) ++harmony_parts;
    }
    // Small close voicings move in parallel by design unless the request asks otherwise.
    const bool parallels = (harmony_parts != 2 && harmony_parts != 3) || r.parallelMotion == "avoid";
    c.parallel8 = c.parallel5 = parallels;
  } else if (r.preset == "gospel-voicings") {
    c.lt_doubled = c.parallel8 = true;
  } else if (r.preset == "smooth-pop-chords") {
    c.lt_doubled = c.parallel8 = c.parallel5 = true;
  }
  if (!r.tonic) c.lt_doubled = c.lt_unresolved = false;
  if (r.chords.empty()) c.lt_unresolved = false;
  return c;
}

// Takes note i as the part's sounding note when it is the first weighed or
// wins over the one taken so far.
void weigh(const PartIn& part, std::size_t i, std::optional<std::size_t>& best) {
  const NoteIn& n = part.notes[i];
  if (!best) {
    best = i;
    return;
  }
  const NoteIn& b = part.notes[*best];
  if (n.start > b.start + kEps || (std::fabs(n.start - b.start) <= kEps && n.pitch > b.pitch)) best = i;
}

// The note of a part that sounds at t: the latest start, the higher pitch
// among starts within eps of each other, the earlier note on equal pitch.
std::optional<std::size_t> sounding(const PartIn& part, double t) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < part.notes.size(); ++i) {
    const NoteIn& n = part.notes[i];
    if (n.start <= t + kEps && t + kEps < n.start + n.duration) weigh(part, i, best);
  }
  return best;
}

const ChordIn* chord_at(const std::vector<ChordIn>& chords, double t) {
  for (const ChordIn& c : chords) {
    if (c.start <= t + kEps && t + kEps < c.end) return &c;
  }
  return nullptr;
}

// The sounding note of one part at ascending times, as `sounding` finds it,
// without a scan of the whole part at every time. Only the notes whose
// starts lie within a chain of eps steps below the latest sounding start can
// win that scan (every earlier start loses to any of them), so the scan runs
// over those alone, in list order, and only when the part's sounding notes
// changed; when they all share one start, the first of the highest wins.
class SoundingWalk {
 public:
  // `by_start` is the part's start order.
  SoundingWalk(const PartIn& part, const std::vector<std::size_t>& by_start) : part_(part), by_start_(by_start) {}

  // Times must not decrease from one call to the next.
  std::optional<std::size_t> at(double t) {
    const double now = t + kEps;
    if (std::isnan(now)) return std::nullopt;
    bool changed = false;
    for (; next_ < by_start_.size() && part_.notes[by_start_[next_]].start <= now; ++next_) {
      const std::size_t i = by_start_[next_];
      const NoteIn& n = part_.notes[i];
      if (!(now < n.start + n.duration)) continue;  // already over, or never sounds
      groups_[n.start].add(n.pitch, i);
      ends_.emplace(n.start + n.duration, i);
      changed = true;
    }
    while (!ends_.empty() && !(now < ends_.begin()->first)) {
      const std::size_t i = ends_.begin()->second;
      const auto group = groups_.find(part_.notes[i].start);
      group->second.remove(part_.notes[i].pitch, i);
      if (group->second.members.empty()) groups_.erase(group);
      ends_.erase(ends_.begin());
      changed = true;
    }
    if (changed) best_ = scan();
    return best_;
  }

 private:
  // The sounding notes with one start.
  struct Group {
    std::set<std::size_t> members;  // by list position
    // Those whose pitch is a number, the highest first, the earlier listed on a tie: of notes
    // with one start the scan keeps the first of the highest.
    std::set<std::pair<double, std::size_t>, bool (*)(const std::pair<double, std::size_t>&,
                                                      const std::pair<double, std::size_t>&)>
        by_pitch{[](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
          return a.first > b.first || (a.first == b.first && a.second < b.second);
        }};
    std::size_t unpitched = 0;  // notes whose pitch is not a number

    void add(double pitch, std::size_t i) {
      members.insert(i);
      if (std::isnan(pitch)) ++unpitched;
      else by_pitch.emplace(pitch, i);
    }
    void remove(double pitch, std::size_t i) {
      members.erase(i);
      if (std::isnan(pitch)) --unpitched;
      else by_pitch.erase(std::make_pair(pitch, i));
    }
  };

  std::optional<std::size_t> scan() const {
    if (groups_.empty()) return std::nullopt;
    std::vector<const Group*> chain;
    double lowest = groups_.rbegin()->first;
    for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
      const double start = it->first;
      if (lowest - start > kEps && lowest > start + kEps) break;
      lowest = start;
      chain.push_back(&it->second);
    }
    if (chain.size() == 1 && chain.front()->unpitched == 0) return chain.front()->by_pitch.begin()->second;
    std::vector<std::size_t> notes;
    for (const Group* g : chain) notes.insert(notes.end(), g->members.begin(), g->members.end());
    std::sort(notes.begin(), notes.end());
    std::optional<std::size_t> best;
    for (const std::size_t i : notes) weigh(part_, i, best);
    return best;
  }

  const PartIn& part_;
  const std::vector<std::size_t>& by_start_;
  std::size_t next_ = 0;
  std::map<double, Group> groups_;                // by start
  std::set<std::pair<double, std::size_t>> ends_;  // by end
  std::optional<std::size_t> best_;
};

// The first chord of the list that holds each of ascending times, as
// `chord_at` finds it.
class ChordWalk {
 public:
  // `by_start` is the chords' start order.
  ChordWalk(const std::vector<ChordIn>& chords, const std::vector<std::size_t>& by_start)
      : chords_(chords), by_start_(by_start) {}

  // Times must not decrease from one call to the next.
  const ChordIn* at(double t) {
    const double now = t + kEps;
    if (std::isnan(now)) return nullptr;
    for (; next_ < by_start_.size() && chords_[by_start_[next_]].start <= now; ++next_) open_.insert(by_start_[next_]);
    // A chord that has ended stays ended at the later times.
    while (!open_.empty() && !(now < chords_[*open_.begin()].end)) open_.erase(open_.begin());
    return open_.empty() ? nullptr : &chords_[*open_.begin()];
  }

 private:
  const std::vector<ChordIn>& chords_;
  const std::vector<std::size_t>& by_start_;
  std::size_t next_ = 0;
  std::set<std::size_t> open_;  // by list position
};

// The positions of the items with a start, ordered by start (list order on a tie).
template <class Item>
std::vector<std::size_t> start_order(const std::vector<Item>& items) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(items[i].start)) order.push_back(i);
  }
  tsr::stable_sort_by_key_nan_last(order, [&](std::size_t i) { return items[i].start; });
  return order;
}

// The start orders of a request's parts and chords; a pitch move keeps them.
struct Orders {
  std::vector<std::vector<std::size_t>> parts;
  std::vector<std::size_t> chords;
};

Orders orders_of(const Request& r) {
  Orders o;
  for (const PartIn& p : r.parts) o.parts.push_back(start_order(p.notes));
  o.chords = start_order(r.chords);
  return o;
}

std::vector<double> onsets_of(const Request& r) {
  std::vector<double> starts;
  const auto melody = std::find_if(r.parts.begin(), r.parts.end(), [](const PartIn& p) { return p.melody; });
  if (melody != r.parts.end()) {
    for (const NoteIn& n : melody->notes) starts.push_back(n.start);
  } else {
    for (const PartIn& p : r.parts) {
      for (const NoteIn& n : p.notes) starts.push_back(n.start);
    }
  }
  tsr::stable_sort_by_key_nan_last(starts, [](double s) { return s; });
  std::vector<double> onsets;
  for (const double s : starts) {
    if (onsets.empty() || std::fabs(s - onsets.back()) > kEps) onsets.push_back(s);
  }
  return onsets;
}

// What sounds at one onset: the sounding note index of every part.
struct Slice {
  double beat = 0;
  std::vector<std::optional<std::size_t>> notes;
  const ChordIn* chord = nullptr;
};

// The highest sounding part (the later on equal pitch) and the lowest (the earlier).
struct Outer {
  std::size_t top = 0;
  std::size_t bottom = 0;
  std::size_t sounding = 0;
};

class Checker {
 public:
  Checker(const Request& r, const Checks& checks) : r_(r), c_(checks) {
    if (r.tonic) {
      tonic_ = mod12(*r.tonic);
      leading_tone_ = (tonic_ + 11) % 12;
      dominant_ = (tonic_ + 7) % 12;
    }
    const auto melody = std::find_if(r.parts.begin(), r.parts.end(), [](const PartIn& p) { return p.melody; });
    if (melody != r.parts.end()) first_melody_ = static_cast<std::size_t>(melody - r.parts.begin());
  }

  // The findings at onsets [from, to) of the request's onsets, in the order
  // found; the onset before `from` is heard as the one before.
  std::vector<Finding> at_onsets(const std::vector<double>& onsets, const Orders& orders, std::size_t from,
                                 std::size_t to) {
    found_.clear();
    std::vector<SoundingWalk> parts;
    parts.reserve(r_.parts.size());
    for (std::size_t p = 0; p < r_.parts.size(); ++p) parts.emplace_back(r_.parts[p], orders.parts[p]);
    ChordWalk chords(r_.chords, orders.chords);
    std::optional<Slice> before;
    for (std::size_t k = from > 0 ? from - 1 : 0; k < to && !too_many_; ++k) {
      const double t = onsets[k];
      Slice now{t, {}, chords.at(t)};
      for (SoundingWalk& p : parts) now.notes.push_back(p.at(t));
      if (k >= from) {
        if (c_.lt_doubled) lt_doubled(now);
        if (c_.chorale) {
          spacing(now);
          vertical_crossing(now);
        }
        if (before) {
          motion(*before, now);
          if (c_.hidden) hidden(*before, now);
          if (c_.lt_unresolved) lt_unresolved(*before, now);
        }
      }
      before = std::move(now);
    }
    return std::move(found_);
  }

  // Whether the last run stopped at kMaxFindings.
  bool too_many() const { return too_many_; }

  std::vector<Finding> run() {
    const std::vector<double> onsets = onsets_of(r_);
    std::vector<Finding> found = at_onsets(onsets, orders_of(r_), 0, onsets.size());
    if (too_many_) return {};
    // Faults to correct first, then the rest; each group by beat.
    std::vector<Finding> fixes;
    std::vector<Finding> looks;
    for (Finding& f : found) (f.level == "fix" ? fixes : looks).push_back(std::move(f));
    tsr::stable_sort_by_key_nan_last(fixes, [](const Finding& f) { return f.beat; });
    tsr::stable_sort_by_key_nan_last(looks, [](const Finding& f) { return f.beat; });
    fixes.insert(fixes.end(), looks.begin(), looks.end());
    return fixes;
  }

 private:
  double pitch(const Slice& s, std::size_t part) const { return r_.parts[part].notes[*s.notes[part]].pitch; }
  NoteRef ref(const Slice& s, std::size_t part) const { return NoteRef{part, *s.notes[part]}; }
  bool sounds(const Slice& s, std::size_t part) const { return s.notes[part].has_value(); }
  bool is_melody(std::size_t part) const { return r_.parts[part].melody; }
  bool dominant_root(const ChordIn* c) const {
    return c != nullptr && (mod12(c->root) == dominant_ || mod12(c->root) == leading_tone_);
  }

  void add(const char* kind, const char* level, const char* label, double beat, NotePair notes,
           std::vector<NoteRef> from = {}) {
    if (found_.size() >= kMaxFindings) {
      too_many_ = true;
      return;
    }
    found_.push_back(Finding{kind, level, beat, notes, std::move(from), label});
  }

  Outer outer(const Slice& s) const {
    Outer o;
    for (std::size_t p = 0; p < s.notes.size(); ++p) {
      if (!sounds(s, p)) continue;
      if (o.sounding == 0 || pitch(s, p) >= pitch(s, o.top)) o.top = p;
      if (o.sounding == 0 || pitch(s, p) < pitch(s, o.bottom)) o.bottom = p;
      ++o.sounding;
    }
    return o;
  }

  void lt_doubled(const Slice& s) {
    if (!dominant_root(s.chord)) return;
    std::vector<std::size_t> parts;
    for (std::size_t p = 0; p < s.notes.size(); ++p) {
      if (sounds(s, p) && pitch_class(pitch(s, p)) == leading_tone_) parts.push_back(p);
    }
    if (parts.size() >= 2) add("ltDoubled", "fix", "LT", s.beat, {ref(s, parts[0]), ref(s, parts[1])});
  }

  void spacing(const Slice& s) {
    std::vector<std::size_t> parts;
    for (std::size_t p = 0; p < s.notes.size(); ++p) {
      if (sounds(s, p)) parts.push_back(p);
    }
    tsr::stable_sort_by_key_nan_last(parts, [&](std::size_t p) { return pitch(s, p); }, true);
    // The lowest pair may lie wider apart.
    for (std::size_t k = 0; k + 2 < parts.size(); ++k) {
      if (pitch(s, parts[k]) - pitch(s, parts[k + 1]) > kOctave)
        add("spacing", "look", "spacing", s.beat, {ref(s, parts[k]), ref(s, parts[k + 1])});
    }
  }

  void vertical_crossing(const Slice& s) {
    const std::size_t n = s.notes.size();
    for (std::size_t a = 0; a < n; ++a) {
      if (!r_.parts[a].above || is_melody(a) || !sounds(s, a)) continue;
      for (std::size_t b = 0; b < n; ++b) {
        if (r_.parts[b].above || is_melody(b) || !sounds(s, b)) continue;
        if (pitch(s, b) > pitch(s, a) + kEps) add("crossing", "look", "crossing", s.beat, {ref(s, a), ref(s, b)});
      }
    }
  }

  void motion(const Slice& before, const Slice& now) {
    const std::size_t n = now.notes.size();
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        if (!sounds(now, a) || !sounds(now, b) || !sounds(before, a) || !sounds(before, b)) continue;
        const NotePair pair_now{ref(now, a), ref(now, b)};
        const std::vector<NoteRef> pair_before{ref(before, a), ref(before, b)};
        const double move_a = pitch(now, a) - pitch(before, a);
        const double move_b = pitch(now, b) - pitch(before, b);
        const bool parallel = (move_a > kEps && move_b > kEps) || (move_a < -kEps && move_b < -kEps);
        const int ic = interval_class(pitch(now, a), pitch(now, b));
        if (parallel && ic == interval_class(pitch(before, a), pitch(before, b))) {
          if (ic == 0 && c_.parallel8) add("parallel8", "fix", "P8", now.beat, pair_now, pair_before);
          if (ic == 7 && c_.parallel5) add("parallel5", "fix", "P5", now.beat, pair_now, pair_before);
        }
        if (c_.chorale && r_.parts[a].above == r_.parts[b].above && a != first_melody_ && b != first_melody_) {
          const bool b_over_now = pitch(now, b) > pitch(now, a) + kEps;
          const bool a_over_now = pitch(now, a) > pitch(now, b) + kEps;
          const bool b_over_before = pitch(before, b) > pitch(before, a) + kEps;
          const bool a_over_before = pitch(before, a) > pitch(before, b) + kEps;
          if ((b_over_now && a_over_before) || (a_over_now && b_over_before))
            add("crossing", "look", "crossing", now.beat, pair_now, pair_before);
        }
      }
    }
  }

  // Similar motion into a perfect interval of the outer parts with a leap on top.
  void hidden(const Slice& before, const Slice& now) {
    const Outer o_now = outer(now);
    const Outer o_before = outer(before);
    if (o_now.sounding < 2 || o_before.sounding < 2) return;
    const bool same_parts = (o_now.top == o_before.top && o_now.bottom == o_before.bottom) ||
                            (o_now.top == o_before.bottom && o_now.bottom == o_before.top);
    if (!same_parts) return;
    const std::size_t top = o_now.top;
    const std::size_t bottom = o_now.bottom;
    const double move_top = pitch(now, top) - pitch(before, top);
    const double move_bottom = pitch(now, bottom) - pitch(before, bottom);
    const bool similar = (move_top > kEps && move_bottom > kEps) || (move_top < -kEps && move_bottom < -kEps);
    if (!similar) return;
    const int ic = interval_class(pitch(now, top), pitch(now, bottom));
    if ((ic != 0 && ic != 7) || ic == interval_class(pitch(before, top), pitch(before, bottom))) return;
    if (std::fabs(move_top) <= kStep) return;
    // Excused within one harmony when the bass moves by step.
    if (now.chord != nullptr && before.chord != nullptr && mod12(now.chord->root) == mod12(before.chord->root) &&
        std::fabs(move_bottom) <= kStep)
      return;
    add(ic == 0 ? "hidden8" : "hidden5", "look", ic == 0 ? "H8" : "H5", now.beat, {ref(now, top), ref(now, bottom)},
        {ref(before, top), ref(before, bottom)});
  }

  void lt_unresolved(const Slice& before, const Slice& now) {
    if (!dominant_root(before.chord) || now.chord == nullptr || mod12(now.chord->root) != tonic_) return;
    const Outer o = outer(before);
    if (o.sounding == 0) return;
    std::vector<std::size_t> parts{o.top};
    if (o.bottom != o.top) parts.push_back(o.bottom);  // a single sounding part is examined once
    for (const std::size_t p : parts) {
      if (!sounds(now, p)) continue;
      const double old_pitch = pitch(before, p);
      if (pitch_class(old_pitch) != leading_tone_) continue;
      if (std::fabs(pitch(now, p) - old_pitch - 1) > kEps)
        add("ltUnresolved", "fix", "LT", now.beat, {ref(before, p), ref(now, p)}, {ref(before, p)});
    }
  }

  const Request& r_;
  const Checks& c_;
  int tonic_ = 0;
  int leading_tone_ = 0;
  int dominant_ = 0;
  std::size_t first_melody_ = std::numeric_limits<std::size_t>::max();
  std::vector<Finding> found_;
  bool too_many_ = false;
};

std::int64_t cost_of(const std::vector<Finding>& findings) {
  std::int64_t cost = 0;
  for (const Finding& f : findings) cost += f.level == "fix" ? 10 : 1;
  return cost;
}

using FixKey = std::pair<std::string, std::int64_t>;

FixKey fix_key(const Finding& f) { return {f.kind, tsr::saturating_cast<std::int64_t>(std::round(f.beat * 1000))}; }

// The pitch classes a moved note may take: the tones of the chord at its
// start, else what the other parts sound there.
std::set<int> allowed_classes(const Request& r, std::size_t part, const NoteIn& note) {
  std::set<int> allowed;
  const ChordIn* chord = chord_at(r.chords, note.start);
  if (chord != nullptr && !chord->tones.empty()) {
    for (const std::int64_t t : chord->tones) allowed.insert(mod12(t));
    return allowed;
  }
  for (std::size_t p = 0; p < r.parts.size(); ++p) {
    if (p == part) continue;
    if (const auto i = sounding(r.parts[p], note.start)) allowed.insert(pitch_class(r.parts[p].notes[*i].pitch));
  }
  return allowed;
}

}  // namespace

tsr::Result<Reply> check(const Request& request) {
  const Checks checks = checks_for(request);
  if (!checks.any()) return Reply{};
  Checker checker(request, checks);
  Reply reply{checker.run()};
  if (checker.too_many()) return tsr::error(std::string(kTooManyFindings));
  return reply;
}

tsr::Result<std::optional<Move>> suggest_fix(const FixRequest& request) {
  const TargetIn& target = request.target;
  const Request base = request.check_request();
  auto checked = check(base);
  if (!checked.ok()) return std::move(checked).take_error();
  const std::vector<Finding> findings = std::move(checked).value().findings;
  const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
    return f.kind == target.kind && std::fabs(f.beat - target.beat) <= kEps && f.notes == target.notes;
  });
  if (!found) return std::optional<Move>();

  const std::int64_t base_cost = cost_of(findings);
  std::set<FixKey> base_keys;
  for (const Finding& f : findings) {
    if (f.level == "fix") base_keys.insert(fix_key(f));
  }

  // A move changes only what is heard at the onsets where the moved note
  // sounds and at the onset after each: the findings elsewhere stay the
  // base's, so only those onsets are checked again. A finding's beat is its
  // onset.
  const Checks checks = checks_for(base);
  const std::vector<double> onsets = onsets_of(base);
  const Orders orders = orders_of(base);
  std::vector<std::int64_t> cost_to(onsets.size() + 1, 0);  // of the base's findings before each onset
  for (const Finding& f : findings) {
    const auto at = std::lower_bound(onsets.begin(), onsets.end(), f.beat);
    if (at != onsets.end() && *at == f.beat) cost_to[static_cast<std::size_t>(at - onsets.begin()) + 1] += cost_of({f});
  }
  for (std::size_t k = 0; k < onsets.size(); ++k) cost_to[k + 1] += cost_to[k];

  struct Best {
    Move move;
    int distance = 0;
    std::int64_t cost = 0;
  };
  std::optional<Best> best;
  Request moved = base;
  for (const NoteRef& m : request.movable) {
    if (m.part >= base.parts.size() || m.note >= base.parts[m.part].notes.size()) continue;
    const NoteIn& note = base.parts[m.part].notes[m.note];
    const std::int64_t p0 = round_pitch(note.pitch);
    const std::set<int> allowed = allowed_classes(base, m.part, note);
    // The onsets where the note sounds, and the one after them.
    const auto first = std::partition_point(onsets.begin(), onsets.end(), [&](double t) { return t + kEps < note.start; });
    const auto past = std::partition_point(first, onsets.end(), [&](double t) { return t + kEps < note.start + note.duration; });
    if (first == past) continue;  // no move changes what is heard
    const std::size_t from = static_cast<std::size_t>(first - onsets.begin());
    const std::size_t to = std::min(static_cast<std::size_t>(past - onsets.begin()) + 1, onsets.size());
    double& pitch = moved.parts[m.part].notes[m.note].pitch;
    for (int d = 1; d <= kMaxFixDistance; ++d) {
      for (const int sign : {-1, 1}) {
        std::int64_t candidate = 0;
        if (__builtin_add_overflow(p0, sign * d, &candidate)) continue;
        if (allowed.count(mod12(candidate)) == 0) continue;
        pitch = static_cast<double>(candidate);
        const std::vector<Finding> after = Checker(moved, checks).at_onsets(onsets, orders, from, to);
        pitch = note.pitch;
        const bool rejected = std::any_of(after.begin(), after.end(), [&](const Finding& f) {
          const bool target_again = f.kind == target.kind && std::fabs(f.beat - target.beat) <= kEps &&
                                    (f.notes[0] == m || f.notes[1] == m);
          const bool new_fault = f.level == "fix" && base_keys.count(fix_key(f)) == 0;
          return target_again || new_fault;
        });
        const std::int64_t cost = base_cost - (cost_to[to] - cost_to[from]) + cost_of(after);
        if (rejected || cost >= base_cost) continue;
        if (!best || d < best->distance || (d == best->distance && cost < best->cost))
          best = Best{Move{m.part, m.note, candidate}, d, cost};
      }
      if (best && best->distance <= d) break;
    }
  }
  if (!best) return std::optional<Move>();
  return std::optional<Move>(best->move);
}

}  // namespace notation_core::voice_leading
