// The operations that read their record from the whole request: note-track
// edits, performance rendering, the voice-leading check and its fix search.

#include <string>
#include <utility>

#include "edit.hpp"
#include "ops.hpp"
#include "performance.hpp"
#include "tessiro/json/record.hpp"
#include "voice_leading.hpp"

namespace notation_core::ops {

namespace {

// Reads the whole request as T (refusing with `refusal` + the reader's
// description), runs the operation and writes its reply record. Writing a
// record cannot fail: non-finite numbers are written as null.
template <class T, class Run>
Reply run_record(const tsr::json::Value& request, const char* refusal, Run run) {
  auto record = tsr::json::read_record<T>(request);
  if (!record.ok()) return tsr::error(refusal + record.error());
  return tsr::json::write_record(run(record.value()));
}

}  // namespace

Reply edit(const tsr::json::Value& request) {
  return run_record<edit::Request>(request, "bad edit request: ", [](const edit::Request& r) { return edit::edit(r); });
}

Reply performance(const tsr::json::Value& request) {
  return run_record<performance::Request>(request, "bad performance request: ",
                                          [](const performance::Request& r) { return performance::perform(r); });
}

Reply voice_leading(const tsr::json::Value& request) {
  return run_record<voice_leading::Request>(request, "bad voice_leading request: ",
                                            [](const voice_leading::Request& r) { return voice_leading::check(r); });
}

Reply voice_leading_fix(const tsr::json::Value& request) {
  return run_record<voice_leading::FixRequest>(request, "bad voice_leading_fix request: ",
                                               [](const voice_leading::FixRequest& r) {
                                                 return voice_leading::FixReply{voice_leading::suggest_fix(r)};
                                               });
}

}  // namespace notation_core::ops
