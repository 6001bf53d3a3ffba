#include "pipeline/output_adapter_pass_memo.hpp"

#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_pass_memo {

namespace {

bool same_note(const types::Note& a, const types::Note& b) {
  if (!tsr::same_bits(a.pitch, b.pitch) || !tsr::same_bits(a.start, b.start) || !tsr::same_bits(a.duration, b.duration))
    return false;
  if (a.velocity.has_value() != b.velocity.has_value()) return false;
  if (a.velocity && !tsr::same_bits(*a.velocity, *b.velocity)) return false;
  return a.id == b.id;
}

}  // namespace

bool same_bits(const Voices& a, const Voices& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t v = 0; v < a.size(); ++v) {
    if (a[v].id != b[v].id || a[v].notes.size() != b[v].notes.size()) return false;
    for (std::size_t i = 0; i < a[v].notes.size(); ++i) {
      if (!same_note(a[v].notes[i], b[v].notes[i])) return false;
    }
  }
  return true;
}

bool NoChangeMemo::matches(const Voices& voices, std::optional<std::string_view> key) const {
  if (!kept_ || key.has_value() != key_.has_value()) return false;
  if (key && *key != *key_) return false;
  return same_bits(voices, voices_);
}

void NoChangeMemo::charge_again() const { work_count::advance_all(charged_); }

void NoChangeMemo::remember(Voices before, const Voices& after, std::optional<std::string_view> key,
                            const work_count::Counts& start, const work_count::Counts& end) {
  // A call that changed the voices tells nothing about the next one; the
  // last call that changed nothing stays remembered.
  if (!same_bits(before, after)) return;
  kept_ = true;
  voices_ = std::move(before);
  key_ = key ? std::optional<std::string>(*key) : std::nullopt;
  // The counters wrap, and so does the difference: advancing by it again
  // adds what the call added.
  for (std::size_t k = 0; k < charged_.size(); ++k) charged_[k] = end[k] - start[k];
}

}  // namespace harmony_core::engine::output_adapter_pass_memo
