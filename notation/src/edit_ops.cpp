// The operations that read their record from the whole request: note-track
// edits, performance rendering, the voice-leading check and its fix search.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit.hpp"
#include "engrave/mod.hpp"
#include "ops.hpp"
#include "performance.hpp"
#include "tessiro/json/record.hpp"
#include "voice_leading.hpp"

namespace notation_core::ops {

namespace {

// The notes of a request's track or part.
const std::vector<edit::NoteIn>& notes_of(const std::vector<edit::NoteIn>& track) { return track; }
template <class Part>
auto notes_of(const Part& part) -> const decltype(part.notes)& {
  return part.notes;
}

// Reads the whole request as T (refusing with `refusal` + the reader's
// description), refuses one whose `lists` hold more notes than the note
// bound, runs the operation and writes its reply record. Writing a record
// cannot fail: non-finite numbers are written as null.
template <class T, class Lists, class Run>
Reply run_record(const tsr::json::Value& request, const char* refusal, Lists lists, Run run) {
  auto record = tsr::json::read_record<T>(request);
  if (!record.ok()) return tsr::error(refusal + record.error());
  if (engrave::more_than_max_notes(record.value().*lists, [](const auto& list) { return notes_of(list).size(); }))
    return tsr::error(std::string(engrave::kTooManyNotes));
  auto reply = run(record.value());
  if constexpr (requires { reply.ok(); }) {
    if (!reply.ok()) return std::move(reply).take_error();
    return tsr::json::write_record(reply.value());
  } else {
    return tsr::json::write_record(reply);
  }
}

// The voice-leading requests' `parts`, held to voice_leading::kMaxParts
// before their notes are read; null when within it.
std::optional<std::string> too_many_parts(const tsr::json::Value& request, const char* refusal) {
  return list_past_bound(request, "parts", voice_leading::kMaxParts, refusal, "parts", "checked");
}

}  // namespace

std::optional<std::string> list_past_bound(const tsr::json::Value& request, std::string_view member, std::size_t max,
                                           std::string_view refusal, std::string_view entries, std::string_view done) {
  const tsr::json::Value* list = request.find(member);
  if (list == nullptr || !list->is_array() || list->as_array().size() <= max) return std::nullopt;
  return std::string(refusal) + "`" + std::string(member) + "` holds " + std::to_string(list->as_array().size()) + " " +
         std::string(entries) + ", and at most " + std::to_string(max) + " are " + std::string(done);
}

Reply edit(const tsr::json::Value& request) {
  return run_record<edit::Request>(request, "bad edit request: ", &edit::Request::tracks,
                                   [](const edit::Request& r) { return edit::edit(r); });
}

Reply performance(const tsr::json::Value& request) {
  return run_record<performance::Request>(request, "bad performance request: ", &performance::Request::parts,
                                          [](const performance::Request& r) { return performance::perform(r); });
}

Reply voice_leading(const tsr::json::Value& request) {
  constexpr const char* kRefusal = "bad voice_leading request: ";
  if (auto refused = too_many_parts(request, kRefusal)) return tsr::error(std::move(*refused));
  return run_record<voice_leading::Request>(request, kRefusal, &voice_leading::Request::parts,
                                            [](const voice_leading::Request& r) { return voice_leading::check(r); });
}

Reply voice_leading_fix(const tsr::json::Value& request) {
  constexpr const char* kRefusal = "bad voice_leading_fix request: ";
  if (auto refused = too_many_parts(request, kRefusal)) return tsr::error(std::move(*refused));
  return run_record<voice_leading::FixRequest>(
      request, kRefusal, &voice_leading::FixRequest::parts,
      [](const voice_leading::FixRequest& r) -> tsr::Result<voice_leading::FixReply> {
        auto fix = voice_leading::suggest_fix(r);
        if (!fix.ok()) return std::move(fix).take_error();
        return voice_leading::FixReply{std::move(fix).value()};
      });
}

}  // namespace notation_core::ops
