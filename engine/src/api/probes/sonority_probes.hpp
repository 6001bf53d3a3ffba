#pragma once
// Probes of the read-only sonority analyses: one vertical stack against the
// scale and a planned chord, chord recognition from pitch classes, the
// pitch-class set functions and the pitch class that carries a chord's
// identity.
//
// The analyses order pitch classes, which a number that is not finite cannot
// take part in; the probes refuse such numbers with the finite-only text
// instead of running the analysis.

#include "api/probes/convert.hpp"

namespace harmony_core::api::sonority_probes {

// [VerticalSonorityInput] -> VerticalSonorityAnalysis.
ProbeResult vertical_sonority_microscope_analyze_vertical_sonority(tsr::json::Value input);
// [pitch classes, support pitch classes] -> RecognizedChord, or null.
ProbeResult vertical_sonority_microscope_recognize_chord_from_pitch_classes(tsr::json::Value input);
// [values] -> ascending distinct pitch classes.
ProbeResult vertical_sonority_microscope_unique_pitch_classes(tsr::json::Value input);
// [first, second] -> ascending distinct pitch classes of first that occur in second.
ProbeResult vertical_sonority_microscope_intersect_pitch_classes(tsr::json::Value input);
// [root or null, quality or null, chord pitch classes] -> identity pitch class, or null.
ProbeResult vertical_sonority_microscope_resolve_chord_identity_support_pitch_class(tsr::json::Value input);

}  // namespace harmony_core::api::sonority_probes
