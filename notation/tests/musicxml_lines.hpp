#pragma once
// The lines of a read part as the front end's MusicXML import makes them
// (they become its tracks): the part's voices by staff, then by mean pitch
// from the highest; each voice split so that the top notes of chords form its
// first line, the next ones down the second, and so on; each line cut where
// it would overlap its next note; and a line of another voice that never
// sounds with an earlier line of its staff (among the part's first 64) joined
// to the nearest of those in pitch.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engrave_request_support.hpp"
#include "tessiro/json/value.hpp"

namespace musicxml_test {

inline std::vector<std::vector<engrave_test::Performed>> front_end_lines(const tsr::json::Value& part) {
  using engrave_test::Performed;
  constexpr double kEps = 1e-6;
  struct Voice {
    double staff;
    double mean;
    std::vector<Performed> notes;
  };
  const auto mean_of = [](const std::vector<Performed>& notes) {
    double sum = 0;
    for (const Performed& n : notes) sum += n.pitch;
    return sum / static_cast<double>(notes.size());
  };
  std::vector<Voice> voices;
  for (const tsr::json::Value& v : part.find("voices")->as_array()) {
    Voice out{v.find("staff") != nullptr ? v.find("staff")->as_double() : 1.0, 0, {}};
    for (const tsr::json::Value& n : v.find("notes")->as_array())
      out.notes.push_back({n.find("pitch")->as_double(), n.find("start")->as_double(), n.find("duration")->as_double()});
    if (out.notes.empty()) continue;
    out.mean = mean_of(out.notes);
    voices.push_back(std::move(out));
  }
  std::stable_sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
    return a.staff < b.staff || (a.staff == b.staff && a.mean > b.mean);
  });
  const auto apart = [&](const std::vector<Performed>& a, const std::vector<Performed>& b) {
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
      if (a[i].onset + a[i].duration <= b[j].onset + kEps) ++i;
      else if (b[j].onset + b[j].duration <= a[i].onset + kEps) ++j;
      else return false;
    }
    return true;
  };
  struct Kept {
    std::size_t voice;
    double staff;
    std::vector<Performed> notes;
  };
  std::vector<Kept> kept;
  for (std::size_t k = 0; k < voices.size(); ++k) {
    Voice& v = voices[k];
    std::stable_sort(v.notes.begin(), v.notes.end(), [](const Performed& a, const Performed& b) {
      return a.onset < b.onset || (a.onset == b.onset && a.pitch > b.pitch);
    });
    std::vector<std::vector<Performed>> own;
    std::size_t index = 0;
    for (std::size_t i = 0; i < v.notes.size(); ++i) {
      index = i > 0 && std::fabs(v.notes[i].onset - v.notes[i - 1].onset) < kEps ? index + 1 : 0;
      if (own.size() <= index) own.resize(index + 1);
      own[index].push_back(v.notes[i]);
    }
    for (auto& line : own) {
      for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i].onset + line[i].duration > line[i + 1].onset + kEps)
          line[i].duration = line[i + 1].onset - line[i].onset;
      const double mean = mean_of(line);
      Kept* best = nullptr;
      for (std::size_t j = 0; j < std::min<std::size_t>(kept.size(), 64); ++j) {
        Kept& other = kept[j];
        if (other.voice == k || other.staff != v.staff || !apart(other.notes, line)) continue;
        if (best == nullptr || std::fabs(mean_of(other.notes) - mean) < std::fabs(mean_of(best->notes) - mean))
          best = &other;
      }
      if (best == nullptr) {
        kept.push_back({k, v.staff, std::move(line)});
        continue;
      }
      best->notes.insert(best->notes.end(), line.begin(), line.end());
      std::stable_sort(best->notes.begin(), best->notes.end(),
                       [](const Performed& a, const Performed& b) { return a.onset < b.onset; });
    }
  }
  std::vector<std::vector<Performed>> lines;
  for (Kept& k : kept) lines.push_back(std::move(k.notes));
  return lines;
}

}  // namespace musicxml_test
