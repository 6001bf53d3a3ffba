#pragma once
// The switch for counterpoint diagnostic output. Nothing on the generation
// path consults it; only developer probes do. The engine itself never prints.

namespace harmony_core::engine::diagnostic_trace {

// True when COUNTERPOINT_DIAGNOSTIC_LOG is set to a non-empty, valid UTF-8
// text. Read on every call, not cached.
bool is_diagnostic_enabled();

}  // namespace harmony_core::engine::diagnostic_trace
