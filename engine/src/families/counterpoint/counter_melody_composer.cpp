#include "families/counterpoint/counter_melody_composer.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::counter_melody_composer {

std::vector<types::Note> compose_counter_melody(const CounterMelodyInput&) {
  TSR_PENDING("compose_counter_melody");
  return {};
}

}  // namespace harmony_core::engine::counter_melody_composer
