// A test tool: an LV2 plug-in that writes down every time:Position its host
// puts into its atom input, block by block, to see what a host sends
// (ardour_position_log.sh runs it in Ardour's session tool). The MIDI it
// gets it passes on.
//
// The file named by TSR_POSITION_LOG at instantiation gets one line a block:
//   <block> <samples> [<offset> <key>=<value>...]...
// the block's index and length, then for each time:Position in it the frame
// offset of its event and each field it holds, by the field's name
// (frame, speed, bar, barBeat, beatUnit, beatsPerBar, beatsPerMinute, beat).

#include <fcntl.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// urid stays 0, which LV2 reserves for no mapping, until instantiate maps uri.
struct Field {
  const char* name;
  const char* uri;
  LV2_URID urid = 0;
};

// One plug-in instance: instantiate hands it out as the LV2 handle and cleanup deletes it. The two
// sequence pointers are the host's buffers, so the instance does not free them.
struct Log {
  int file = -1;
  uint64_t blocks = 0;
  const LV2_Atom_Sequence* input = nullptr;
  LV2_Atom_Sequence* output = nullptr;
  LV2_URID position = 0, object = 0, blank = 0, sequence = 0;
  LV2_URID atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
  std::array<Field, 8> fields{{{"frame", LV2_TIME__frame},
                               {"speed", LV2_TIME__speed},
                               {"bar", LV2_TIME__bar},
                               {"barBeat", LV2_TIME__barBeat},
                               {"beatUnit", LV2_TIME__beatUnit},
                               {"beatsPerBar", LV2_TIME__beatsPerBar},
                               {"beatsPerMinute", LV2_TIME__beatsPerMinute},
                               {"beat", LV2_TIME__beat}}};
  // Kept between blocks so that run reuses its memory: clear leaves the reserved capacity in
  // place.
  std::string line;
};

// Without a format, to_chars writes the shortest text that reads back as the same double, whatever
// the locale: 120.0 becomes 120. A float atom is widened first, so 0.1f comes out as
// 0.10000000149011612.
void append(std::string& out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// The largest uint64_t has 20 digits, so 24 characters suffice.
void append(std::string& out, uint64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// For an atom of another type this returns false and leaves value as it was.
bool numberOf(const Log& log, const LV2_Atom* atom, double& value) {
  if (atom->type == log.atomInt) value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  else if (atom->type == log.atomLong) value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  else if (atom->type == log.atomFloat) value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  else if (atom->type == log.atomDouble) value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  else return false;
  return true;
}

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
  // Without the host's URID map no atom type could be recognised, so instantiation fails here,
  // before anything is allocated.
  if (map == nullptr) return nullptr;
  auto* log = new Log;
  const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
  log->position = m(LV2_TIME__Position);
  log->object = m(LV2_ATOM__Object);
  log->blank = m(LV2_ATOM__Blank);
  log->sequence = m(LV2_ATOM__Sequence);
  log->atomInt = m(LV2_ATOM__Int);
  log->atomLong = m(LV2_ATOM__Long);
  log->atomFloat = m(LV2_ATOM__Float);
  log->atomDouble = m(LV2_ATOM__Double);
  for (Field& f : log->fields) f.urid = m(f.uri);
  // With the variable unset or empty, or when open fails, file stays -1 and the plug-in runs
  // without writing. O_APPEND adds to a file that already has lines, while the block index starts
  // again at 0 for each instance.
  if (const char* path = std::getenv("TSR_POSITION_LOG"); path != nullptr && *path != '\0')
    log->file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  log->line.reserve(4096);
  return log;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* log = static_cast<Log*>(handle);
  if (port == 0) log->input = static_cast<const LV2_Atom_Sequence*>(data);
  if (port == 1) log->output = static_cast<LV2_Atom_Sequence*>(data);
}

void run(LV2_Handle handle, uint32_t samples) {
  auto* log = static_cast<Log*>(handle);
  std::string& line = log->line;
  line.clear();
  append(line, log->blocks++);
  line += ' ';
  // The widening picks the integer overload; a plain uint32_t would be ambiguous between uint64_t
  // and double.
  append(line, uint64_t{samples});
  // The output: an empty sequence.
  if (log->output != nullptr) {
    log->output->atom.type = log->sequence;
    log->output->atom.size = sizeof(LV2_Atom_Sequence_Body);
    log->output->body.unit = 0;
    log->output->body.pad = 0;
  }
  if (log->input != nullptr) {
    LV2_ATOM_SEQUENCE_FOREACH(log->input, event) {
      // Blank is LV2's older, deprecated type for an object and has the same layout, so both are
      // accepted.
      if (event->body.type != log->object && event->body.type != log->blank) continue;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      if (object->body.otype != log->position) continue;
      line += ' ';
      append(line, static_cast<uint64_t>(event->time.frames));
      // Fields come out in the order the host wrote them, not in that of the table. Block 3 of 512
      // samples, with a position at frame 0 holding speed 1 and then tempo 120, gives "3 512 0
      // speed=1 beatsPerMinute=120".
      LV2_ATOM_OBJECT_FOREACH(object, property) {
        for (const Field& f : log->fields) {
          double value = 0.0;
          // A known key whose value is not one of the four number types is left out of the line.
          if (property->key != f.urid || !numberOf(*log, &property->value, value)) continue;
          line += ' ';
          line += f.name;
          line += '=';
          append(line, value);
        }
      }
    }
  }
  line += '\n';
  // After a failed write the file is given up: -1 stops later blocks from trying again and cleanup
  // from closing the descriptor twice.
  if (log->file >= 0 && write(log->file, line.data(), line.size()) < 0) {
    close(log->file);
    log->file = -1;
  }
}

void cleanup(LV2_Handle handle) {
  auto* log = static_cast<Log*>(handle);
  if (log->file >= 0) close(log->file);
  delete log;
}

// The null entries are activate, deactivate and extension_data, which LV2 lets a plug-in omit.
const LV2_Descriptor descriptor{"urn:tessiro:tests:position-log", &instantiate, &connectPort, nullptr, &run,
                                nullptr, &cleanup, nullptr};

}  // namespace

// A host asks for index 0, 1 and so on until it gets null, so this library offers one plug-in.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
