// Request texts the engine benchmarks share, in the shape the front end sends.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace tsr_bench {

// A request for `voices` harmony voices of `preset` in C major over the given
// "melodyNotes" and "melodyPitches" array bodies (without brackets).
// `input_fields` are further fields of "input" (placement, aboveVoiceCount,
// skeletonMode, ...), each with a leading comma; without a "skeletonMode" the
// request asks for "melody-aligned". `profile_switches` are further
// voice-leading settings of the style profile, each with a leading comma.
std::string generation_request(const std::string& melody_notes, const std::string& melody_pitches, int voices,
                               const std::string& preset, const std::string& input_fields = "",
                               const std::string& profile_switches = "", int seed = 1);

// The same over a stepwise C-major line of `notes` notes that turns at the
// octave, one beat per note.
std::string stepwise_request(std::size_t notes, int voices, const std::string& preset = "basic-triads",
                             const std::string& input_fields = "", const std::string& profile_switches = "");

// Times plan_generate on the request text, once per iteration of `state`;
// a request that does not parse or fails skips the benchmark with its error.
void time_plan_generate(benchmark::State& state, const std::string& request_text);

}  // namespace tsr_bench
