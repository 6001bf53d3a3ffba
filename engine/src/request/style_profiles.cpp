/*
 * Turns profile records into JSON values through one generic writer, so keys and member order are
 * settled by each record's RecordDef in the header, and a change of format belongs there.
 */
#include "request/style_profiles.hpp"

namespace harmony_core::engine::style_profiles {

using tsr::json::write_record;

Value serialize(const StyleProfile& p) { return write_record(p); }
Value serialize(const VoiceLeadingProfile& p) { return write_record(p); }
Value serialize(const VoiceRoleConfig& c) { return write_record(c); }
Value serialize(const MelodicLineConfig& c) { return write_record(c); }
Value serialize(const DissonanceResolutionConfig& c) { return write_record(c); }
Value serialize(const DiverseVoicingConfig& c) { return write_record(c); }

}  // namespace harmony_core::engine::style_profiles
