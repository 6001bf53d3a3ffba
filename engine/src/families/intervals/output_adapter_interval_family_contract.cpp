#include "families/intervals/output_adapter_interval_family_contract.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_interval_family_contract {

std::optional<std::vector<double>> resolve_interval_family_role_classes(std::string_view, std::string_view,
                                                                        std::string_view, double,
                                                                        std::optional<double>,
                                                                        const std::optional<std::string>&) {
  TSR_PENDING("resolve_interval_family_role_classes");
  return std::nullopt;
}

std::optional<std::vector<double>> resolve_interval_family_role_absolute_gaps(std::string_view, std::string_view,
                                                                              std::string_view, double,
                                                                              std::optional<double>,
                                                                              const std::optional<std::string>&) {
  TSR_PENDING("resolve_interval_family_role_absolute_gaps");
  return std::nullopt;
}

}  // namespace harmony_core::engine::output_adapter_interval_family_contract
