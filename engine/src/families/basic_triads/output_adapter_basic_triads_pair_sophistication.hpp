#pragma once
// The shared sophistication score of a two-voice stack, as the basic-triads
// pair costs add it.

#include <optional>
#include <span>
#include <utility>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_pair_sophistication {

// `score` of the stack [first, second] measured against the reference pair
// (aligned with it); `above` when the stack stands above the melody.
template <class Score>
double with_pair_stack(std::optional<double> root, std::optional<double> fifth, std::pair<double, double> pair,
                       std::pair<double, double> reference, std::span<const double> pcs, double melody, bool above,
                       Score score) {
  const double stack[] = {pair.first, pair.second};
  const double previous[] = {reference.first, reference.second};
  output_adapter_full_chords_sophistication::StackSophisticationArgs s;
  s.root_pc = root;
  s.fifth_pc = fifth;
  s.stack_pitches = stack;
  s.chord_pcs = pcs;
  s.reference_pitches = std::span<const double>(previous);
  s.melody_pitch = melody;
  s.stack_above = above;
  return score(s);
}

// The sophistication score of that stack.
inline double pair_stack_sophistication(std::optional<double> root, std::optional<double> fifth,
                                        std::pair<double, double> pair, std::pair<double, double> reference,
                                        std::span<const double> pcs, double melody, bool above) {
  return with_pair_stack(root, fifth, pair, reference, pcs, melody, above, [](const auto& s) {
    return output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(s);
  });
}

// The same given the blocked-third test's answer, uncounted.
inline double pair_stack_sophistication_given_third(std::optional<double> root, std::optional<double> fifth,
                                                    std::pair<double, double> pair,
                                                    std::pair<double, double> reference, std::span<const double> pcs,
                                                    double melody, bool above, bool third_blocked) {
  return with_pair_stack(root, fifth, pair, reference, pcs, melody, above, [&](const auto& s) {
    return output_adapter_full_chords_sophistication::stack_sophistication_given_third(s, third_blocked);
  });
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_pair_sophistication
