#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engrave/mod.hpp"
#include "engrave/musicxml.hpp"
#include "ops.hpp"

namespace notation_core::ops {

namespace mx = notation_core::engrave::musicxml;
using notation_core::engrave::included_voices;

namespace {

// The refusal of a score whose written voices reach past the bar bound, make
// more bars of voices than their bound, or hold more notes than the note
// bound, before anything is engraved.
std::optional<std::string> beyond_limits(const notation_core::engrave::Request& request,
                                         const std::vector<std::size_t>& voices) {
  if (auto refused = notation_core::engrave::too_many_voice_bars(request, voices)) return refused;
  if (notation_core::engrave::has_too_many_notes(request, voices))
    return std::string(notation_core::engrave::kTooManyNotes);
  return std::nullopt;
}

// The most voices an engraving or a MusicXML export takes, and the most parts
// of an export: the page sends one a track, and a song holds at most 100
// tracks. Each voice is laid out beside every other, bar by bar: a few
// thousand one-note voices took minutes, and their MusicXML hundreds of MB.
constexpr std::size_t kMaxVoices = 100;

}  // namespace

Reply engrave(const tsr::json::Value& request) {
  if (auto refused = list_past_bound(request, "voices", kMaxVoices, "bad engrave request: ", "voices", "engraved"))
    return tsr::error(std::move(*refused));
  auto req = tsr::json::read_record<notation_core::engrave::Request>(request);
  if (!req.ok()) return tsr::error("bad engrave request: " + req.error());
  if (auto refusal = beyond_limits(req.value(), included_voices(req.value()))) return tsr::error(std::move(*refusal));
  return tsr::json::Codec<notation_core::engrave::Decisions>::write(notation_core::engrave::engrave(req.value()));
}

namespace {

// Tempo and chord symbols beside the engraving request; anything of another
// shape is left out.
mx::Extras extras_of(const tsr::json::Value& request) {
  mx::Extras extras;
  if (const tsr::json::Value* tempo = request.find("tempo"); tempo != nullptr && tempo->is_number())
    extras.tempo = tempo->as_double();
  if (const tsr::json::Value* chords = request.find("chords"); chords != nullptr && chords->is_array()) {
    for (const tsr::json::Value& c : chords->as_array()) {
      if (!c.is_object()) continue;
      const tsr::json::Value* beat = c.find("beat");
      const tsr::json::Value* text = c.find("text");
      if (beat != nullptr && beat->is_number() && text != nullptr && text->is_string())
        extras.chords.emplace_back(beat->as_double(), text->as_string());
    }
  }
  return extras;
}

}  // namespace

Reply musicxml(const tsr::json::Value& request) {
  for (const std::string_view member : {"voices", "parts"}) {
    if (auto refused = list_past_bound(request, member, kMaxVoices, "bad musicxml request: ", member, "written"))
      return tsr::error(std::move(*refused));
  }
  auto req = tsr::json::read_record<notation_core::engrave::Request>(request);
  if (!req.ok()) return tsr::error("bad musicxml request: " + req.error());
  std::optional<std::string> title;
  if (const tsr::json::Value* t = request.find("title"); t != nullptr && t->is_string()) title = t->as_string();
  const mx::Extras extras = extras_of(request);
  const tsr::json::Value* parts = request.find("parts");
  if (req.value().rules == notation_core::engrave::Rules::V1_1 && parts != nullptr) {
    auto list = tsr::json::Codec<std::vector<mx::PartMeta>>::read(*parts);
    if (!list.ok()) return tsr::error("bad musicxml parts: " + list.error());
    if (auto refusal = beyond_limits(req.value(), mx::written_voices(req.value(), list.value())))
      return tsr::error(std::move(*refusal));
    return tsr::json::write_record(mx::to_musicxml_parts(req.value(), list.value(), title, extras));
  }
  if (auto refusal = beyond_limits(req.value(), included_voices(req.value()))) return tsr::error(std::move(*refusal));
  return tsr::json::write_record(mx::to_musicxml(req.value(), title, extras));
}

}  // namespace notation_core::ops
