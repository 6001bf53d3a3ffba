/*
 * Judges the accidentals drawn on each staff by replaying it bar by bar in reading order. check
 * works out the key in force at each bar and calls read_bar, which gathers the staff's sounding
 * notes, sorts them by onset and tests each one against a BarState. That state starts afresh in
 * each bar; only the carried set passes from one bar to the next, so the bars of a staff must be
 * read in ascending order.
 */
#include "check/accidentals.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "model/pitch.hpp"

namespace notation_core::check::accidentals {

namespace {

// (letter in upper case, octave).
using PitchKey = std::pair<char32_t, int>;

struct Placed {
  std::uint32_t onset;
  std::size_t voice;
  std::size_t event;
  std::size_t note;
};

// What a reader holds in mind while reading one bar of one staff.
struct BarState {
  std::set<PitchKey> seen;
  std::map<PitchKey, int> in_force;
  // Pitches altered by a tied-in note and not yet struck afresh; the first fresh note at that
  // pitch removes its entry, while held_alterations keeps it to the end of the bar.
  std::set<PitchKey> held;
  std::set<std::pair<PitchKey, int>> held_alterations;  // every held note's pitch and alteration
  std::set<PitchKey> next_carried;
};

// Whether the same letter in another octave stands at an alteration other
// than alter, established earlier in the bar or by a held note.
bool altered_in_other_octave(const BarState& st, const PitchKey& key, int alter) {
  auto differs = [&](const PitchKey& other, int a) { return other.second != key.second && a != alter; };
  // The lowest possible octave sorts before every real one, so lower_bound lands on the letter's
  // first entry, and the loop stops when the letter changes.
  const PitchKey letter{key.first, std::numeric_limits<int>::min()};
  for (auto it = st.in_force.lower_bound(letter); it != st.in_force.end() && it->first.first == key.first; ++it) {
    if (differs(it->first, it->second)) return true;
  }
  for (auto it = st.held_alterations.lower_bound({letter, std::numeric_limits<int>::min()});
       it != st.held_alterations.end() && it->first.first == key.first; ++it) {
    if (differs(it->first, it->second)) return true;
  }
  return false;
}

void read_bar(const model::Bar& bar, std::size_t s, int fifths, std::set<PitchKey>& carried,
              std::vector<Finding>& out) {
  const model::Staff& staff = bar.staves[s];
  std::vector<Placed> notes;
  for (std::size_t v = 0; v < staff.voices.size(); ++v) {
    const auto& events = staff.voices[v].events;
    for (std::size_t e = 0; e < events.size(); ++e) {
      if (events[e].rest) continue;
      for (std::size_t n = 0; n < events[e].notes.size(); ++n) notes.push_back({events[e].onset, v, e, n});
    }
  }
  // All voices share one reading order, since an accidental in one voice binds the others; voice,
  // event and note settle ties of onset.
  std::sort(notes.begin(), notes.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.onset, a.voice, a.event, a.note) < std::tie(b.onset, b.voice, b.event, b.note);
  });

  BarState st;
  for (const Placed& p : notes) {
    const model::Note& note = staff.voices[p.voice].events[p.event].notes[p.note];
    const PitchKey key{pitch::upper(note.step.code), note.octave};
    const int k = pitch::key_alter(fifths, note.step.code);
    const int alter = note.alter;
    auto report = [&](std::string_view rule, Severity severity, std::string message) {
      out.push_back(finding(rule, severity, bar, s, p.voice, p.event, std::move(message)));
    };
    // Keeps next_carried to pitches whose latest recorded alteration departs from the key: in C
    // major an F sharp adds its pitch, and a later F natural in the same bar and octave takes it
    // out.
    auto record = [&] {
      st.in_force[key] = alter;
      if (alter != k) st.next_carried.insert(key);
      else st.next_carried.erase(key);
    };

    const bool was_seen = st.seen.count(key) > 0;
    st.seen.insert(key);

    if (note.tieEnd) {
      const bool restate = p.onset == 0 && bar.systemStart;
      if (!note.accidental) {
        if (restate && alter != k) {
          report("A4", Severity::Style, "after a line break, restate the tied note's accidental (Varen)");
        }
      } else {
        if (!restate) report("A4", Severity::Error, "a tied note doesn't repeat its accidental");
        st.in_force[key] = model::alteration_of(*note.accidental);
      }
      if (alter != k) {
        st.held.insert(key);
        st.held_alterations.emplace(key, alter);
      }
      // A tied note skips the tests below. Without a drawn accidental it leaves in_force alone, so
      // a fresh altered note after it still needs its own.
      continue;
    }

    const auto found = st.in_force.find(key);
    const int in_force = found != st.in_force.end() ? found->second : k;
    if (note.accidental && model::alteration_of(*note.accidental) != alter) {
      report("A1", Severity::Error, "the accidental shown doesn't match the note");
    }
    if (alter != in_force) {
      if (!note.accidental) {
        report("A1", Severity::Error,
               model::Step{key.first}.text() + std::to_string(note.octave) + " needs an accidental here");
      }
      // Recorded even when the accidental is missing, so repeats at the same alteration don't
      // report it again.
      st.held.erase(key);
      record();
      continue;
    }
    // Only the first note at this pitch in the bar can owe a reminder of the bar before.
    const bool last = carried.count(key) > 0 && !was_seen;
    const bool held = st.held.count(key) > 0;
    const bool other_octave = altered_in_other_octave(st, key, alter);
    if (!note.accidental) {
      if (last) report("A3", Severity::Convention, "a courtesy accidental is due: the last bar altered this note");
      else if (held) report("A3", Severity::Convention, "a courtesy accidental is due: a held note altered it");
      else if (other_octave)
        report("A3", Severity::Convention, "a courtesy accidental is due: this letter is altered in another octave");
    } else if (!last && !held && !other_octave) {
      report("A1", Severity::Style, "an accidental the reader doesn't need");
    }
    st.held.erase(key);
    if (note.accidental) record();
  }
  // Replaced only after the loop, which still reads the previous bar's set; a reminder is thus due
  // for one bar at most.
  carried = std::move(st.next_carried);
}

}  // namespace

void check(const model::DrawnScore& score, std::vector<Finding>& findings) {
  const auto keys = model::keys_in_force(score);
  std::size_t staves = 0;
  for (const model::Bar& bar : score.bars) staves = std::max(staves, bar.staves.size());
  for (std::size_t s = 0; s < staves; ++s) {
    std::set<PitchKey> carried;
    for (std::size_t b = 0; b < score.bars.size(); ++b) {
      const model::Bar& bar = score.bars[b];
      if (s >= bar.staves.size()) continue;
      read_bar(bar, s, keys[b], carried, findings);
    }
  }
}

}  // namespace notation_core::check::accidentals
