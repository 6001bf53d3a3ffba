// Every test runs with JUCE's message manager, as inside a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace {

class JuceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The small test SoundFont, so that every prepared processor has a synthesiser.
    setenv("TESSIRO_SOUNDFONT", TSR_TEST_SOUNDFONT, 1);
    juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
  }
  void TearDown() override { juce_.reset(); }

 private:
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

}  // namespace
