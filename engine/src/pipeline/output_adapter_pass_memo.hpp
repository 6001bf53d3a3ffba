#pragma once
// A finishing pass that left the voices as they were leaves the same voices
// as they are again when it is asked again with the same inputs: the repeat
// is skipped, and the work it counted is counted again, so the meters see
// what they would have seen.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_pass_memo {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// Whether two voice lists are the same bit for bit: a NaN equals only the
// same NaN, and -0 is not 0.
bool same_bits(const Voices& a, const Voices& b);

// What one call site of a pass remembers of its last call, when that call
// changed nothing: the voices it was given, the text input that varies
// between calls (when any), and the work it counted.
class NoChangeMemo {
 public:
  // Runs `pass` on `voices`, unless its last call was given these same
  // voices and `key`, and left them as they were.
  template <class Pass>
  void run(Voices& voices, std::optional<std::string_view> key, Pass&& pass) {
    if (matches(voices, key)) {
      charge_again();
      return;
    }
    Voices before = voices;
    const work_count::Counts start = work_count::counts();
    std::forward<Pass>(pass)();
    const work_count::Counts end = work_count::counts();
    remember(std::move(before), voices, key, start, end);
  }

 private:
  bool matches(const Voices& voices, std::optional<std::string_view> key) const;
  void charge_again() const;
  void remember(Voices before, const Voices& after, std::optional<std::string_view> key,
                const work_count::Counts& start, const work_count::Counts& end);

  bool kept_ = false;
  Voices voices_;
  std::optional<std::string> key_;
  work_count::Counts charged_{};
};

}  // namespace harmony_core::engine::output_adapter_pass_memo
