// End to end: with the generic cleanups in place, a three-voice basic-triads
// generation hands back voices on the requested side, below the melody in
// register order. Above it the chain's contour revoice may lift an inner
// voice over the outer one, so there only the side is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace {

using api_requests::note;
using api_requests::request;

TEST(GenericCleanupRoad, BasicTriadsThreeVoicesAreOrderedAndOnTheirSideAtEveryOnset) {
  const std::vector<harmony_core::types::Note> melody = {note(67, 0), note(69, 1), note(71, 2), note(72, 3),
                                                         note(74, 4), note(72, 5), note(71, 6), note(67, 7)};
  for (const bool above : {true, false}) {
    const auto r = harmony_core::api::plan_generate(request("basic-triads", 3, melody, above ? "above" : "below"));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& voices = r.value().output.voices;
    ASSERT_EQ(voices.size(), 3U);
    for (std::size_t i = 0; i < melody.size(); ++i) {
      std::string at = std::string(above ? "above" : "below") + " onset " + std::to_string(i) + ":";
      for (const auto& v : voices) at += " " + std::to_string(v.notes.at(i).pitch);
      // Outward from the melody: voice k + 1 stands beyond voice k, and voice 0 beyond the melody.
      double inner = melody[i].pitch;
      for (const auto& v : voices) {
        const double p = v.notes.at(i).pitch;
        if (above) {
          EXPECT_GT(p, melody[i].pitch) << at;
        } else {
          EXPECT_LT(p, inner) << at;
          inner = p;
        }
      }
    }
  }
}

}  // namespace
