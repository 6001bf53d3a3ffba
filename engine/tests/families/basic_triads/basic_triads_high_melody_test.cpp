// Whole generations of "basic-triads" with one and two voices above a high
// melody: no harmony pitch leaves the keyboard, and a request answers the same
// bytes twice.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace {

std::vector<harmony_core::types::Note> high_line() {
  std::vector<harmony_core::types::Note> notes;
  const double pitches[] = {88, 91, 93, 95, 96, 98, 100, 98, 96, 93, 91, 88};
  double t = 0;
  for (const double p : pitches) notes.push_back(api_requests::note(p, t++));
  return notes;
}

}  // namespace

TEST(BasicTriadsHighMelody, VoicesAboveStayOnTheKeyboardAndRepeat) {
  for (const double voices : {1.0, 2.0}) {
    const auto request = api_requests::request("basic-triads", voices, high_line(), "above");
    const auto first = harmony_core::api::plan_generate(request);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first->output.voices.size(), static_cast<std::size_t>(voices));
    for (const auto& voice : first->output.voices)
      for (const auto& n : voice.notes) EXPECT_LE(n.pitch, 108) << voices << " voices at " << n.start;
    const auto second = harmony_core::api::plan_generate(request);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(tsr::json::to_json_text(first.value()), tsr::json::to_json_text(second.value()));
  }
}
