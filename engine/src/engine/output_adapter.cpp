#include "engine/output_adapter.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter {

OracleOutputHashed adapt_oracle_output_inner(const AdaptOracleOutputArgs&, std::vector<double>&) {
  TSR_PENDING("adapt_oracle_output_inner");
  return OracleOutputHashed{};
}

}  // namespace harmony_core::engine::output_adapter
