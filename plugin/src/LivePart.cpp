#include "LivePart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace tessiro_plugin {

namespace {

using tsr::json::Array;
using tsr::json::Value;

// The longest song, in beats (a note must end within it), and the largest
// count and unit of a meter.
constexpr double kMaxSongBeats = 100000.0;
constexpr double kMaxMeter = 64.0;

const Value* member(const Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

bool positiveNumber(const Value* v) { return v != nullptr && v->is_number() && v->as_double() > 0.0; }

// A finite number's value.
std::optional<double> finiteNumber(const Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->as_double();
  return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

bool flag(const Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }

// The page's session snapshot, when it is one the page reads: schema 1, a
// project with a tempo, a meter the program holds when it has one, and a list
// of tracks each with a list of notes; harmony settings with a preset, a key
// source and a scale lock.
bool readableSession(const Value& session) {
  const Value* schema = member(session, "schemaVersion");
  if (schema == nullptr || !schema->is_number() || schema->as_double() != 1.0) return false;
  const Value* project = member(session, "project");
  if (project == nullptr || !project->is_object() || !positiveNumber(member(*project, "tempo"))) return false;
  if (const Value* meter = member(*project, "timeSignature")) {
    // Two whole numbers up to the largest, the unit a power of two.
    if (!meter->is_array() || meter->as_array().size() != 2) return false;
    for (const Value& part : meter->as_array())
      if (!positiveNumber(&part) || part.as_double() != std::floor(part.as_double()) || part.as_double() > kMaxMeter)
        return false;
    const auto unit = static_cast<int>(meter->as_array()[1].as_double());
    if ((unit & (unit - 1)) != 0) return false;
  }
  const Value* tracks = member(*project, "tracks");
  if (tracks == nullptr || !tracks->is_array()) return false;
  for (const Value& track : tracks->as_array()) {
    const Value* notes = member(track, "notes");
    if (notes == nullptr || !notes->is_array()) return false;
  }
  const Value* settings = member(session, "harmonySettings");
  const Value* preset = settings != nullptr ? member(*settings, "preset") : nullptr;
  if (preset == nullptr || !preset->is_string()) return false;
  const Value* keySource = member(session, "keySource");
  if (keySource == nullptr || !keySource->is_string() ||
      (keySource->as_string() != "auto" && keySource->as_string() != "manual"))
    return false;
  const Value* scaleLock = member(session, "scaleLockEnabled");
  return scaleLock != nullptr && scaleLock->is_bool();
}

struct Note {
  double pitch = 0.0, start = 0.0, duration = 0.0, velocity = 0.0;
  int voice = 0;
};

// A track's notes as the page reads them: those with finite fields, a pitch
// in 0..127 and within the longest song, velocities held to 0..1, sorted by
// start, pitch, duration and velocity.
std::vector<Note> readNotes(const Value& track, int voice) {
  std::vector<Note> notes;
  for (const Value& item : member(track, "notes")->as_array()) {
    const auto pitch = finiteNumber(member(item, "pitch"));
    const auto start = finiteNumber(member(item, "start"));
    const auto duration = finiteNumber(member(item, "duration"));
    const auto velocity = finiteNumber(member(item, "velocity"));
    if (!pitch || !start || !duration || !velocity || *pitch < 0.0 || *pitch > 127.0 || *start < 0.0 ||
        !(*duration > 0.0) || !(*start + *duration <= kMaxSongBeats))
      continue;
    notes.push_back(Note{*pitch, *start, *duration, std::clamp(*velocity, 0.0, 1.0), voice});
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    if (a.duration != b.duration) return a.duration < b.duration;
    return a.velocity < b.velocity;
  });
  return notes;
}

// A track's kind as the page reads it: one it does not know is a counter line.
std::string_view kindOf(const Value& track) {
  const Value* type = member(track, "type");
  if (type != nullptr && type->is_string() &&
      (type->as_string() == "melody" || type->as_string() == "harmony" || type->as_string() == "counter"))
    return type->as_string();
  return "counter";
}

// ECMAScript's Math.round of a number at least 0.
double roundHalfUp(double x) {
  const double down = std::floor(x);
  return x - down >= 0.5 ? down + 1.0 : down;
}

}  // namespace

std::optional<std::string> livePartOfSong(std::string_view stateText) {
  const auto state = tsr::json::parse(stateText);
  if (!state.ok()) return std::nullopt;
  const Value* format = member(*state, "format");
  if (format == nullptr || !format->is_string() || format->as_string() != "tessiro-plugin-page") return std::nullopt;
  const Value* storage = member(*state, "storage");
  const Value* entry = storage != nullptr ? member(*storage, "qv-session-v1") : nullptr;
  if (entry == nullptr || !entry->is_string()) return std::nullopt;
  const auto session = tsr::json::parse(entry->as_string());
  if (!session.ok() || !readableSession(*session)) return std::nullopt;
  const Array& tracks = member(*member(*session, "project"), "tracks")->as_array();

  // The tracks one hears: the soloed ones, else those not muted.
  std::vector<const Value*> audible;
  const bool soloed = std::any_of(tracks.begin(), tracks.end(), [](const Value& t) { return flag(member(t, "solo")); });
  for (const Value& track : tracks)
    if (soloed ? flag(member(track, "solo")) : !flag(member(track, "muted"))) audible.push_back(&track);

  // Their channels: the melody 0, a counter line 1, each harmony track the
  // next from 2 on (9 left out), the last ones sharing 15.
  std::vector<Note> notes;
  int next = 2;
  for (const Value* track : audible) {
    const std::string_view kind = kindOf(*track);
    if (kind != "harmony") continue;
    const int channel = next;
    if (next < 15 && ++next == 9) ++next;
    const std::vector<Note> own = readNotes(*track, channel);
    notes.insert(notes.end(), own.begin(), own.end());
  }
  if (notes.empty()) return std::string();
  for (Note& note : notes) note.pitch = roundHalfUp(note.pitch);
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.voice != b.voice) return a.voice < b.voice;
    return a.pitch < b.pitch;
  });

  std::string out = R"({"perPartChannels":true,"notes":[)";
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    if (i > 0) out += ',';
    out += R"({"pitch":)";
    tsr::json::write_number(out, n.pitch);
    out += R"(,"startBeats":)";
    tsr::json::write_number(out, n.start);
    out += R"(,"durationBeats":)";
    tsr::json::write_number(out, n.duration);
    out += R"(,"velocity":)";
    tsr::json::write_number(out, n.velocity);
    out += R"(,"voice":)";
    tsr::json::write_number(out, static_cast<double>(n.voice));
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace tessiro_plugin
