#pragma once
// The probe table: probe names ("module.function", both words lowerCamel)
// mapped to probes. The table is fixed at build time and holds no state.

#include <optional>
#include <span>
#include <string_view>

#include "api/probes/convert.hpp"

namespace harmony_core::api {

struct ProbeEntry {
  std::string_view name;
  ProbeFn fn;
};

// The probe registered under exactly this name (same length, same bytes), or
// nothing. Nothing is trimmed or case-folded and there are no aliases.
std::optional<ProbeFn> probe_registry(std::string_view name);

// Every entry of the table, in table order.
std::span<const ProbeEntry> probe_table();

}  // namespace harmony_core::api
