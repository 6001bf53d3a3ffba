#pragma once
// Fixed probes of parts of the engine that must be reproducible bit for bit:
// the ECMAScript-exact rounding, exponential and logarithm, the seeded
// Mulberry32 generator, and the note record.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harmony_core/types.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api {

struct MathProbeRequest {
  std::string op;  // "round", "exp" or "log"
  std::vector<double> inputs;
};

struct MulberryProbeRequest {
  std::uint32_t seed = 0;   // the generator's starting state
  std::uint32_t count = 0;  // how many draws
};

struct EchoNotesEnvelope {
  std::vector<types::Note> notes;
  friend bool operator==(const EchoNotesEnvelope&, const EchoNotesEnvelope&) = default;
};

// js_round, js_exp or js_log over the inputs. Fails with
// "unknown mathProbe op: <op>" for any other op (before looking at the
// inputs), and with the finite-only text labelled "mathProbe outputs" when an
// output is not finite.
tsr::Result<std::vector<double>> math_probe(const MathProbeRequest& request);

// `count` draws of Mulberry32 seeded with `seed`.
std::vector<double> mulberry_probe(const MulberryProbeRequest& request);

// Hands the notes back unchanged once pitch, start, duration and velocity (an
// absent velocity counting as 0) of every note are finite; the first note
// that fails gives the finite-only text labelled "echoNotes note <index>".
tsr::Result<EchoNotesEnvelope> echo_notes(EchoNotesEnvelope envelope);

}  // namespace harmony_core::api

template <>
struct tsr::json::RecordDef<harmony_core::api::MathProbeRequest> {
  using T = harmony_core::api::MathProbeRequest;
  static constexpr std::string_view name = "struct MathProbeRequest";
  static constexpr auto fields = std::make_tuple(field("op", &T::op), field("inputs", &T::inputs));
};

template <>
struct tsr::json::RecordDef<harmony_core::api::MulberryProbeRequest> {
  using T = harmony_core::api::MulberryProbeRequest;
  static constexpr std::string_view name = "struct MulberryProbeRequest";
  static constexpr auto fields = std::make_tuple(field("seed", &T::seed), field("count", &T::count));
};

template <>
struct tsr::json::RecordDef<harmony_core::api::EchoNotesEnvelope> {
  using T = harmony_core::api::EchoNotesEnvelope;
  static constexpr std::string_view name = "struct EchoNotesEnvelope";
  static constexpr auto fields = std::make_tuple(field("notes", &T::notes));
};
