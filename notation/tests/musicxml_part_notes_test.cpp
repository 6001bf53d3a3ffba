// The indexed voice lists and waiting ties against a plain model that scans
// the lists as the matching rules read.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "musicxml_read/part_notes.hpp"

namespace {

using notation_core::musicxml_read::NoteOut;
using notation_core::musicxml_read::detail::meets;
using notation_core::musicxml_read::detail::PartNotes;
using notation_core::musicxml_read::detail::VoiceKey;
using notation_core::musicxml_read::detail::WaitingTie;

// The rules as plain list scans.
struct Model {
  // The map walks its keys in order, staff first, and both the tie-break in latest_started and the
  // result of finish depend on that order.
  std::map<VoiceKey, std::vector<NoteOut>> voices;
  // Kept in the order the ties began to wait, so a scan from the front finds the oldest match
  // first.
  std::vector<WaitingTie> waiting;
  std::vector<bool> any_time;  // per waiting tie: a stop at any time of its voice may still end it

  // Tries four passes, strictest first, and removes the tie it returns. The first three need the
  // tie's end to meet the time; the last ignores time but needs the exact staff, voice and pitch,
  // and a tie not yet closed by close_waiting.
  std::optional<WaitingTie> take_tie(std::uint32_t staff, const std::string& voice, std::int32_t pitch, double time) {
    const auto ends = [&](const WaitingTie& w) { return meets(w.note.start + w.note.duration, time); };
    const std::vector<std::function<bool(const WaitingTie&)>> passes = {
        [&](const WaitingTie& w) { return w.staff == staff && w.voice == voice && w.note.pitch == pitch && ends(w); },
        [&](const WaitingTie& w) { return w.note.pitch == pitch && w.staff == staff && ends(w); },
        [&](const WaitingTie& w) { return w.note.pitch == pitch && ends(w); },
        [&](const WaitingTie& w) { return w.staff == staff && w.voice == voice && w.note.pitch == pitch; },
    };
    // The passes are the outer loop, so a better match beats an older one. With two ties of pitch
    // 60 on staff 1 both ending at 1.0, voice "1" waiting before voice "2", a stop in voice "2"
    // takes the second.
    for (std::size_t p = 0; p < passes.size(); ++p) {
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (!passes[p](waiting[i]) || (p == 3 && !any_time[i])) continue;
        WaitingTie found = waiting[i];
        // Both lists lose the same index, or the flags would belong to other ties.
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
        any_time.erase(any_time.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
    return std::nullopt;
  }

  void wait(const WaitingTie& w) {
    waiting.push_back(w);
    any_time.push_back(true);
  }

  void close_waiting(std::uint32_t staff, const std::string& voice, std::int32_t pitch, double time) {
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const WaitingTie& w = waiting[i];
      // A tie closed here can still be taken by the passes that check its end. At time 1.0 a start
      // of 1.0 - 9e-7 is closed, while 1.0 + 1.1e-6 counts as later and stays open.
      if (w.staff == staff && w.voice == voice && w.note.pitch == pitch && w.note.start <= time + 1e-6)
        any_time[i] = false;
    }
  }

  NoteOut* latest_started(std::uint32_t staff, double time) {
    NoteOut* last = nullptr;
    const auto consider = [&](NoteOut& n) {
      // On equal starts the note considered last wins, so a waiting tie beats a note already in a
      // voice.
      if (n.start < time + 1e-6 && (last == nullptr || n.start >= last->start)) last = &n;
    };
    for (auto& [key, notes] : voices) {
      if (key.first != staff) continue;
      for (NoteOut& n : notes) consider(n);
    }
    for (WaitingTie& w : waiting) {
      if (w.staff == staff) consider(w.note);
    }
    return last;
  }

  std::map<VoiceKey, std::vector<NoteOut>> finish() {
    // Ties never stopped go to the end of their voice. This changes the model, so a second call
    // would add them again.
    for (WaitingTie& w : waiting) voices[{w.staff, w.voice}].push_back(w.note);
    return voices;
  }
};

// The test stores a running number in the articulation as each note's identity; merged notes keep
// it.
std::string id_of(const NoteOut* n) { return n == nullptr ? "none" : n->articulation.value_or("?"); }

TEST(MusicXmlPartNotes, MatchesThePlainListRules) {
  // Times lie on a grid with near misses around the tolerance, so that every
  // pass and every tie-break is taken many times.
  const double times[] = {0.0, 0.5, 1.0, 1.0 - 9e-7, 1.0 + 1.1e-6, 1.5, 2.0, 2.0 + 5e-7};
  const double lengths[] = {0.5, 1.0, 0.5 - 5e-7, 1.0 + 2e-6};
  // As text "10" sorts before "2", so key order differs from numeric order.
  const std::string voices[] = {"1", "2", "10"};
  // A fixed seed repeats the same steps on each run, so a traced round and step can be found
  // again.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 200; ++round) {
    PartNotes fast;
    Model plain;
    int next_id = 0;
    for (int step = 0; step < 60; ++step) {
      const auto staff = static_cast<std::uint32_t>(1 + rng() % 2);
      const std::string& voice = voices[rng() % 3];
      const auto pitch = static_cast<std::int32_t>(60 + rng() % 2);
      const double time = times[rng() % std::size(times)];
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      switch (rng() % 5) {
        case 0:
        case 1: {
          NoteOut n;
          n.pitch = pitch;
          n.start = time;
          n.duration = lengths[rng() % std::size(lengths)];
          n.articulation = std::to_string(next_id++);
          if (rng() % 2 == 0) {
            fast.append(staff, voice, n);
            plain.voices[{staff, voice}].push_back(n);
          } else {
            fast.wait(staff, voice, n);
            plain.wait(WaitingTie{staff, voice, n, {}});
          }
          break;
        }
        case 2: {
          const auto a = fast.take_tie(staff, voice, pitch, time);
          const auto b = plain.take_tie(staff, voice, pitch, time);
          // Stops the test on a mismatch, so b holds a tie wherever a does.
          ASSERT_EQ(a.has_value(), b.has_value());
          if (a) {
            EXPECT_EQ(a->note.articulation, b->note.articulation);
            EXPECT_EQ(a->staff, b->staff);
            EXPECT_EQ(a->voice, b->voice);
            // Merged ties wait again or join a voice, as the reader does.
            NoteOut merged = a->note;
            merged.duration += 0.5;
            // Waiting again uses the stop's staff and voice, which a looser pass may have matched
            // to a tie from elsewhere; joining uses the tie's own.
            if (rng() % 2 == 0) {
              fast.wait(staff, voice, merged);
              plain.wait(WaitingTie{staff, voice, merged, {}});
            } else {
              fast.append(a->staff, a->voice, merged);
              plain.voices[{a->staff, a->voice}].push_back(merged);
            }
          }
          break;
        }
        // Nothing is returned to compare: a difference shows only in later take_tie steps.
        case 3:
          // A new note of the voice and pitch: earlier ties wait only for a stop that meets their end.
          fast.close_waiting(staff, voice, pitch, time);
          plain.close_waiting(staff, voice, pitch, time);
          break;
        default: {
          NoteOut* a = fast.latest_started(staff, time);
          NoteOut* b = plain.latest_started(staff, time);
          // Equal ids also mean that both pointers are null or neither is.
          ASSERT_EQ(id_of(a), id_of(b));
          if (a != nullptr && !a->hairpin) {
            // Written through the pointer, so the final comparison shows whether it led to the
            // stored note or to a copy.
            a->hairpin = "stop";
            b->hairpin = "stop";
          }
          break;
        }
      }
    }
    const auto a = fast.finish();
    const auto b = plain.finish();
    // The loop below checks only the end of a, so the sizes must agree first.
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      ASSERT_EQ(ia->first, ib->first);
      ASSERT_EQ(ia->second.size(), ib->second.size());
      for (std::size_t i = 0; i < ia->second.size(); ++i) {
        EXPECT_EQ(ia->second[i].articulation, ib->second[i].articulation);
        // Exact equality holds because both sides add the same 0.5 to the same lengths.
        EXPECT_EQ(ia->second[i].duration, ib->second[i].duration);
        EXPECT_EQ(ia->second[i].hairpin, ib->second[i].hairpin);
      }
    }
  }
}

}  // namespace
