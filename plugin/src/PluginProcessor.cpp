#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "BlockMidi.h"
#include "EditorDisplay.h"
#include "EditorFiles.h"
#include "HostSafety.h"
#include "HostStateGuard.h"
#include "LivePart.h"
#include "PluginEditor.h"
#include "PluginNumbers.h"
#include "tessiro/json/parse.hpp"
#include "tessiro/utf8.hpp"

using tessiro_plugin::FaultSite;
using tessiro_plugin::appendInOrder;
using tessiro_plugin::faultPoint;
using namespace tessiro_plugin::numbers;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kEchoScratchBytes = 16384;
// The highest rate the synthesiser renders at.
constexpr double kMaxSynthRate = 96000.0;
// One event in a MidiBuffer: its sample position, its size and 3 bytes.
constexpr size_t kMidiEventBytes = 9;

bool isNoteOff(const uint8_t* d, int size) {
  if (size != 3) return false;
  const int kind = d[0] & 0xF0;
  return kind == 0x80 || (kind == 0x90 && d[2] == 0);
}

bool isNoteOnWithVelocity(const uint8_t* d, int size) {
  return size == 3 && (d[0] & 0xF0) == 0x90 && d[2] > 0;
}

// A song text the page can have written: empty (no song), or a JSON text.
bool songTextReadable(std::string_view text) {
  return text.empty() || (tsr::utf8::is_valid(text) && tsr::json::parse(text).ok());
}

bool isChannelMessage(const uint8_t* d, int size) { return size >= 1 && size <= 3 && d[0] >= 0x80 && d[0] <= 0xEF; }

// Velocity 0..1 as a MIDI byte: never 0, halves to even.
uint8_t velocityByte(double velocity) {
  if (!(velocity >= 1.0 / 127.0)) return 1;
  return static_cast<uint8_t>(std::clamp(std::nearbyint(std::min(velocity, 1.0) * 127.0), 0.0, 127.0));
}

using tessiro_plugin::EventList;

// Room kept in an event list for releasing every sounding note (one note-off
// per key and an all-notes-off per channel) after a full block.
constexpr size_t kReleaseReserve = 16 * 128 + 32;

// The events a section may add to one block: one per sample, at least 64.
int blockBudget(int n) {
  return static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(64, n)),
                                           TessiroProcessor::outCapacity - kReleaseReserve));
}

// The notes a synthesiser of the preview takes in one block: one per 16
// samples, at least 8 (a note-on can cost the SoundFont synthesiser tens of
// microseconds when it has to take a sounding voice).
int synthBudget(int n) { return std::max(8, n / 16); }

// Note-offs for every counted note at one sample; the counts become zero.
// When the list has no room for all of them, each sounding key gets one
// note-off and each channel an all-notes-off, which ends them as well.
void releaseCountedNotes(EventList& out, TessiroProcessor::NoteCounts& counts, int sample) {
  size_t needed = 0;
  for (const auto& channel : counts)
    for (const uint8_t count : channel) needed += count;
  if (needed == 0) return;
  const bool room = needed <= out.room();
  for (int c = 0; c < 16; ++c) {
    bool sounding = false;
    for (int k = 0; k < 128; ++k) {
      auto& count = counts[static_cast<size_t>(c)][static_cast<size_t>(k)];
      if (count == 0) continue;
      sounding = true;
      const int offs = room ? count : 1;
      for (int i = 0; i < offs; ++i) out.add(sample, static_cast<uint8_t>(0x80 + c), static_cast<uint8_t>(k), 0);
      count = 0;
    }
    if (sounding && !room) out.add(sample, static_cast<uint8_t>(0xB0 + c), 123, 0);
  }
}

void addAllNotesOffChannel1(EventList& out, int sample) { out.add(sample, 0xB0, 123, 0); }

bool voiceAllowed(int32_t mask, int32_t voice) {
  const int bit = ((voice % 32) + 32) % 32;
  return ((static_cast<uint32_t>(mask) >> bit) & 1u) != 0;
}

juce::File realUserLibrary() {
  juce::String home;
  if (char* text = qv_user_home()) {
    home = juce::String::fromUTF8(text);
    qv_free_string(text);
  }
  // On Linux the user library is the XDG data folder of the user's home.
  const juce::String xdg = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
  if (xdg.isNotEmpty() && juce::File::isAbsolutePath(xdg)) return juce::File(xdg);
  if (home.isNotEmpty() && juce::File::isAbsolutePath(home)) return juce::File(home).getChildFile(".local/share");
  return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

bool acceptableSoundFont(const juce::File& file) { return file.existsAsFile(); }

}  // namespace

// ---------------------------------------------------------------------------
// Sine fallback voice

bool PreviewVoice::canPlaySound(juce::SynthesiserSound* sound) {
  return dynamic_cast<PreviewSound*>(sound) != nullptr;
}

void PreviewVoice::startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) {
  phase = 0.0;
  phaseStep = kTwoPi * 440.0 * std::pow(2.0, (midiNoteNumber - 69) / 12.0) / getSampleRate();
  level = std::clamp(static_cast<double>(velocity), 0.0, 1.0) * 0.22;
  envelope = 0.0;
  releasing = false;
}

void PreviewVoice::stopNote(float, bool allowTailOff) {
  if (allowTailOff) {
    releasing = true;
  } else {
    clearCurrentNote();
    phaseStep = 0.0;
  }
}

void PreviewVoice::renderNextBlock(juce::AudioBuffer<float>& output, int startSample, int numSamples) {
  if (phaseStep == 0.0) return;
  const double rate = getSampleRate();
  const double attackStep = 1.0 / (rate * 0.005);
  const double releaseStep = 1.0 / (rate * 0.08);
  for (int s = startSample; s < startSample + numSamples; ++s) {
    if (releasing) {
      envelope -= releaseStep;
      if (envelope <= 0.0) {
        clearCurrentNote();
        phaseStep = 0.0;
        return;
      }
    } else if (envelope < 1.0) {
      envelope = std::min(1.0, envelope + attackStep);
    }
    const auto value = static_cast<float>(level * std::sin(phase) * envelope);
    phase += phaseStep;
    if (phase >= kTwoPi) phase -= kTwoPi;
    for (int ch = 0; ch < output.getNumChannels(); ++ch) output.addSample(ch, s, value);
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

TessiroProcessor::TessiroProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
  try {
    for (auto& channel : partMix)
      for (auto& value : channel) value.store(-1);
    for (int i = 0; i < 16; ++i) sineSynth.addVoice(new PreviewVoice());
    sineSynth.addSound(new PreviewSound());
  } catch (...) {
    // A processor without sine voices still runs; the preview is then silent
    // when no SoundFont synthesiser exists.
  }
}

// The synthesiser goes first; then the members in reverse order, the job pool
// (the last member) first: it waits for a running job to end.
TessiroProcessor::~TessiroProcessor() {
  try {
    {
      const std::lock_guard lock(synthMutex);
      ++synthGeneration;
      synthLoading = false;
    }
    // A synthesiser being made is thrown away by its thread, which ends here.
    synthThread.removeAllJobs(false, -1);
    for (QvSynth* old : retiredSynths) qv_synth_destroy(old);
    retiredSynths.clear();
    destroySynth();
  } catch (...) {
  }
}

void TessiroProcessor::destroySynth() {
  if (QvSynth* old = synth.exchange(nullptr)) qv_synth_destroy(old);
  synthSampleRate = 0.0;
  tailSamples = 0;
}

void TessiroProcessor::retireSynth() {
  if (QvSynth* old = synth.exchange(nullptr)) retiredSynths.push_back(old);
  synthSampleRate = 0.0;
  tailSamples = 0;
}

#if TSR_PLUGIN_FAULT_SWITCH
std::function<void()> TessiroProcessor::synthLoadHookForTesting;
#endif

void TessiroProcessor::serviceSynth(uint64_t generation, double preparedRate) {
  std::vector<QvSynth*> retired;
  {
    const std::lock_guard lock(synthMutex);
    retired.swap(retiredSynths);
  }
  for (QvSynth* old : retired) qv_synth_destroy(old);
  const auto current = [this, generation] {
    const std::lock_guard lock(synthMutex);
    return generation == synthGeneration;
  };
  if (generation == 0 || !current()) return;
#if TSR_PLUGIN_FAULT_SWITCH
  if (synthLoadHookForTesting) synthLoadHookForTesting();
#endif
  const juce::StringArray candidates = soundFontCandidates();
  QvSynth* created = nullptr;
  juce::String error;
  // The synthesiser renders at most at 96 kHz: above that it renders at a
  // whole fraction of the block rate.
  const double rate = std::nearbyint(preparedRate);
  const int32_t factor = std::max(1, static_cast<int32_t>(std::ceil(rate / kMaxSynthRate)));
  if (candidates.isEmpty()) error = "SoundFont not found; install Tessiro or set TESSIRO_SOUNDFONT";
  const auto synthRate = static_cast<unsigned int>(std::nearbyint(rate / factor));
  for (const juce::String& path : candidates) {
    char* text = nullptr;
    created = qv_synth_create(synthRate, path.toRawUTF8(), &text);
    if (created == nullptr && error.isEmpty())
      error = text != nullptr ? juce::String::fromUTF8(text) : juce::String("synth creation failed");
    qv_free_string(text);
    if (created != nullptr) break;
  }
  if (created != nullptr)
    for (int c = 0; c < 16; ++c) qv_synth_program_change(created, c, 0);
  std::unique_lock lock(synthMutex);
  if (generation != synthGeneration) {
    lock.unlock();
    if (created != nullptr) qv_synth_destroy(created);
    return;
  }
  synthLoading = false;
  if (created == nullptr) {
    synthError = error;
  } else {
    programPendingMask.store(0xffff);
    partMixPendingMask.store(0xffff);
    synthOversampling = factor;
    synthPhase = 0;
    synthLast[0] = synthLast[1] = synthNext[0] = synthNext[1] = 0.0f;
    synthSampleRate = preparedRate;
    synthError = {};
    synth.exchange(created);
  }
  synthSettled.notify_all();
}

bool TessiroProcessor::waitForSynth(int milliseconds) {
  std::unique_lock lock(synthMutex);
  return synthSettled.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !synthLoading; });
}

juce::String TessiroProcessor::synthErrorText() {
  const std::lock_guard lock(synthMutex);
  return synthError;
}

void TessiroProcessor::resetEchoState() {
  echoRing.fill(EchoRecord{});
  for (auto& channel : suppressedNoteOns) channel.fill(0);
  echoHead = 0;
  echoCount = 0;
  echoSampleClock = 0;
  echoPreviousBlockStart = -1;
}

#if TSR_PLUGIN_FAULT_SWITCH
std::optional<juce::StringArray> TessiroProcessor::soundFontsForTesting;
#endif

juce::StringArray TessiroProcessor::soundFontCandidates() {
#if TSR_PLUGIN_FAULT_SWITCH
  if (soundFontsForTesting) return *soundFontsForTesting;
#endif
  juce::StringArray found;
  const auto consider = [&found](const juce::File& file) {
    if (acceptableSoundFont(file)) found.addIfNotAlreadyThere(file.getFullPathName());
  };
  // A chosen SoundFont that is missing, or that will not load, leaves the
  // search to the standard places.
  const juce::String fromEnvironment = juce::SystemStats::getEnvironmentVariable("TESSIRO_SOUNDFONT", {});
  if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath(fromEnvironment)) consider(juce::File(fromEnvironment));
  const juce::File userLibrary = realUserLibrary();
  for (const char* name : {"Tessiro.sf2", "MuseScore_General.sf2"}) {
    consider(juce::File("/usr/share/Tessiro").getChildFile(name));
    consider(userLibrary.getChildFile("Tessiro").getChildFile(name));
    consider(juce::File(TSR_PLUGIN_APP_SOUNDFONTS).getChildFile(name));
  }
  consider(juce::File("/usr/share/sounds/sf2/FluidR3_GM.sf2"));
  consider(juce::File(TSR_PLUGIN_SOURCE_SOUNDFONT));
  return found;
}

juce::String TessiroProcessor::findSoundFont() {
  const juce::StringArray candidates = soundFontCandidates();
  return candidates.isEmpty() ? juce::String() : candidates[0];
}

void TessiroProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
  try {
    preparedSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    sineSynth.setCurrentPlaybackSampleRate(preparedSampleRate);
    const int channels = std::max(2, getTotalNumOutputChannels());
    const int samples = std::max(1, samplesPerBlock);
    if (scratchBuffer.getNumChannels() != channels || scratchBuffer.getNumSamples() != samples)
      scratchBuffer.setSize(channels, samples);
    echoWindowSamples = std::max<int64_t>(std::llround(preparedSampleRate * 0.03), 2 * int64_t{samples});
    echoScratch.ensureSize(kEchoScratchBytes);
    previewScratch.ensureSize(outCapacity * kMidiEventBytes);
    mergeScratch.ensureSize(static_cast<size_t>(kEchoScratchBytes) + 2 * outCapacity * kMidiEventBytes);
    if (synthScratch.getNumSamples() < samples + 2) synthScratch.setSize(2, samples + 2);
    resetEchoState();

    // Nothing here waits for the SoundFont: the synthesiser is made on its
    // own thread and published when ready, the sine outlet playing meanwhile.
    const std::lock_guard lock(synthMutex);
    if (synth.load() != nullptr && std::abs(preparedSampleRate - synthSampleRate) < 1.0) return;
    if (synthLoading && std::abs(preparedSampleRate - synthLoadingRate) < 1.0) return;
    retireSynth();
    const uint64_t generation = ++synthGeneration;
    synthLoading = true;
    synthLoadingRate = preparedSampleRate;
    const double rate = preparedSampleRate;
    synthThread.addJob([this, generation, rate] {
      try {
        serviceSynth(generation, rate);
      } catch (...) {
        const std::lock_guard settled(synthMutex);
        if (generation == synthGeneration) synthLoading = false;
        synthSettled.notify_all();
      }
    });
  } catch (...) {
    // Preparation stops where it failed; the block code copes with a missing synthesiser.
  }
}

void TessiroProcessor::releaseResources() {
  try {
    const std::lock_guard lock(synthMutex);
    ++synthGeneration;
    synthLoading = false;
    retireSynth();
    synthSettled.notify_all();
    if (!retiredSynths.empty()) synthThread.addJob([this] { serviceSynth(0, 0.0); });
  } catch (...) {
  }
}

juce::File TessiroProcessor::updatePrefsFile() { return tessiro_plugin::updatePrefsFile(); }

juce::AudioProcessorEditor* TessiroProcessor::createEditor() {
  try {
    tessiro_plugin::openEditorDisplay();
    return new TessiroEditor(*this);
  } catch (...) {
    return nullptr;
  }
}

bool TessiroProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
  try {
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output) return false;
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Host state

void TessiroProcessor::getStateInformation(juce::MemoryBlock& destData) {
  try {
    juce::MemoryBlock block;
    {
      juce::MemoryOutputStream stream(block, false);
      const juce::ScopedLock lock(stateLock);
      faultPoint(FaultSite::stateCall);
      if (songUnreadable) {
        destData = unreadableState;
        return;
      }
      stream.write(stateText.toRawUTF8(), stateText.getNumBytesAsUTF8());
      stream.writeByte(0);
      stream.writeInt(editorWidth.load());
      stream.writeInt(editorHeight.load());
      stream.write(livePhraseText.toRawUTF8(), livePhraseText.getNumBytesAsUTF8());
      stream.writeByte(0);
    }
    destData = std::move(block);
  } catch (...) {
    // The host keeps whatever it passed in.
  }
}

void TessiroProcessor::setStateInformation(const void* data, int sizeInBytes) {
  try {
    if (data == nullptr || sizeInBytes <= 0) {
      data = "";
      sizeInBytes = 0;
    }
    // The texts are found with one search for their zero byte each (a state
    // may be tens of megabytes; a byte-by-byte stream read would block the
    // host's thread for seconds).
    const auto* bytes = static_cast<const char*>(data);
    const auto size = static_cast<size_t>(sizeInBytes);
    size_t at = 0;
    std::string_view read;
    const auto readText = [&] {
      const auto* zero = static_cast<const char*>(std::memchr(bytes + at, 0, size - at));
      const size_t end = zero != nullptr ? static_cast<size_t>(zero - bytes) : size;
      read = std::string_view(bytes + at, end - at);
      const juce::String text = juce::String::fromUTF8(read.data(), static_cast<int>(read.size()));
      at = zero != nullptr ? end + 1 : size;
      return text;
    };
    const juce::String text = readText();
    const std::string_view songText = read;
    bool unreadable = !songTextReadable(read);
    const bool textEmpty = read.empty();
    bool sizeGiven = false;
    int width = 0;
    int height = 0;
    if (size - at >= 8) {
      const auto w = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + at));
      const auto h = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + at + 4));
      at += 8;
      if (w >= 200 && w <= 8000 && h >= 200 && h <= 8000) {
        sizeGiven = true;
        width = std::clamp(w, 930, 3840);
        height = std::clamp(h, 555, 2400);
      }
    }
    juce::String live = at < size ? readText() : juce::String();
    // An empty page text is an empty song only as the plug-in writes one:
    // its zero byte alone, or followed by the editor's size and a live
    // request that ends with the state. Anything else after it is a song
    // whose start was lost (zero bytes written over it, say).
    if (textEmpty && size > 1) {
      const auto* liveEnd = sizeGiven ? static_cast<const char*>(std::memchr(bytes + 9, 0, size - 9)) : nullptr;
      unreadable = liveEnd != bytes + size - 1;
    }
    faultPoint(FaultSite::stateCall);
    if (sizeGiven) {
      editorWidth.store(width);
      editorHeight.store(height);
    }
    {
      const juce::ScopedLock lock(stateLock);
      const juce::String song = text.isEmpty() || unreadable ? juce::String("{}") : text;
      if (song != stateText || unreadable != songUnreadable) ++hostStates;
      stateText = song;
      songUnreadable = unreadable;
      if (unreadable)
        unreadableState.replaceAll(bytes, size);
      else
        unreadableState.reset();
    }
    // The live part is the song's: one that is missing or older than the
    // song (a host's save came between the page's song and its part) is
    // made anew from the song, as the page makes it.
    bool liveOfSong = false;
    if (!unreadable)
      if (const auto made = tessiro_plugin::livePartOfSong(songText)) {
        const juce::String part = juce::String::fromUTF8(made->data(), static_cast<int>(made->size()));
        liveOfSong = part != live;
        live = part;
      }
    // The live request of a song that could not be read does not start; a
    // song without a harmony note to hear stops the one that played.
    if (live.isNotEmpty() && !unreadable) liveStart(live);
    else if (liveOfSong) liveStop();
  } catch (...) {
    // The state the processor had stays.
  }
}

void TessiroProcessor::restoreUndecodableState() {
  try {
    const juce::ScopedLock lock(stateLock);
    stateText = "{}";
    songUnreadable = true;
    unreadableState.reset();
  } catch (...) {
  }
}

bool TessiroProcessor::isSongUnreadable() {
  const juce::ScopedLock lock(stateLock);
  return songUnreadable;
}

bool TessiroProcessor::storeStateText(const juce::String& text, const std::optional<juce::String>& live,
                                      std::optional<uint32_t> seenHostStates) {
  {
    // The song and the live part made from it change in one step: a host's
    // save between the two would keep the new song with the old part.
    const juce::ScopedLock lock(stateLock);
    // A page that has not seen the host's latest song does not write over it.
    if (seenHostStates && *seenHostStates != hostStates) return false;
    const bool songChanged = text != stateText;
    const bool liveChanged = live && *live != livePhraseText;
    if (!songChanged && !liveChanged) return true;
    if (songChanged) {
      stateText = text;
      songUnreadable = false;
      unreadableState.reset();
    }
    if (liveChanged && live->isEmpty()) liveStop();
    else if (liveChanged) liveStart(*live);
  }
  tellHostStateChanged();
  return true;
}

void TessiroProcessor::tellHostStateChanged() {
  try {
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
  } catch (...) {
    // The host is not told; its state holds the change all the same.
  }
}

// ---------------------------------------------------------------------------
// The audio block

double TessiroProcessor::blockSampleRate() const {
  const double rate = getSampleRate();
  return rate > 0.0 ? rate : 48000.0;
}

void TessiroProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  const juce::ScopedNoDenormals noDenormals;
  try {
    renderBlock(buffer, midi);
  } catch (...) {
    buffer.clear();
    midi.clear();
  }
}

void TessiroProcessor::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  const int n = buffer.getNumSamples();
  liveOut.clear();
  previewOut.clear();
  suppressEchoes(midi);
  if (!buffer.hasBeenCleared()) {
    const int last = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = getTotalNumInputChannels(); ch < last; ++ch) buffer.clear(ch, 0, n);
  }
  const BlockTransport transport = readTransport(n);
  if (captureArmed.load()) capturePhrase(midi, transport.startBeat);
  liveSection(n);
  faultPoint(FaultSite::audioBlock);
  previewClickInfo = PreviewClickInfo{};
  if (clickPhaseResetPending.exchange(false)) lastPreviewClickBeat = -1e9;
  previewSection(buffer);
  clickSection(buffer, transport);
  mergeAndRecordEchoes(midi, n);
}

void TessiroProcessor::suppressEchoes(juce::MidiBuffer& midi) {
  if (midi.isEmpty() || midi.data.size() > kEchoScratchBytes || echoCount <= 0) return;
  echoScratch.clear();
  int64_t dropped = 0;
  for (const auto metadata : midi) {
    const uint8_t* d = metadata.data;
    const int size = metadata.numBytes;
    const int position = metadata.samplePosition;
    bool drop = false;
    if (isChannelMessage(d, size)) {
      const int64_t t = echoSampleClock + position;
      const int channel = d[0] & 0x0F;
      const int key = size >= 2 ? (d[1] & 0x7F) : 0;
      const bool noteOff = isNoteOff(d, size);
      auto& suppressed = suppressedNoteOns[static_cast<size_t>(channel)][static_cast<size_t>(key)];
      if (!noteOff || suppressed > 0) {
        EchoRecord* match = nullptr;
        for (int i = 0; i < echoCount; ++i) {
          EchoRecord& r = echoRing[static_cast<size_t>((echoHead - 1 - i + echoCapacity) % echoCapacity)];
          if (t - r.time > echoWindowSamples) break;
          if (r.time > t || r.consumed) continue;
          // A host that routes the output back to the input returns the
          // host's own events in the next block at the places they had; the
          // player's next note, at a block start or anywhere else, is no echo.
          if (r.passThrough && (r.time - r.offset != echoPreviousBlockStart || position != r.offset)) continue;
          bool candidate;
          if (noteOff) {
            const uint8_t bytes[3] = {r.status, r.data1, r.data2};
            candidate = r.size == 3 && isNoteOff(bytes, 3) && r.data1 == d[1];
          } else {
            candidate = r.size == size && (r.status & 0xF0) == (d[0] & 0xF0) &&
                        (size < 2 || r.data1 == d[1]) && (size < 3 || r.data2 == d[2]);
          }
          if (candidate) match = &r;
        }
        if (match != nullptr) {
          match->consumed = true;
          drop = true;
          if (noteOff) {
            --suppressed;
          } else if (isNoteOnWithVelocity(d, size) && suppressed < 255) {
            ++suppressed;
          }
        }
      }
    }
    if (drop) {
      ++dropped;
    } else {
      appendInOrder(echoScratch, position, d, size);
    }
  }
  if (dropped > 0) {
    tessiro_plugin::copyInOrder(echoScratch, midi);
    echoesDropped.fetch_add(dropped);
  }
}

TessiroProcessor::BlockTransport TessiroProcessor::readTransport(int n) {
  BlockTransport block;
  const std::optional<tessiro_plugin::Lv2BlockPosition> lv2 = std::exchange(hostLv2Position, std::nullopt);
  bool positionRead = false;
  blockHostBeatSet = false;
  blockPosition = {};
  bool hostPlaying = false;
  if (auto* head = getPlayHead(); head == nullptr) {
    hostCanControlTransport.store(false);
    transportPlayRequest.store(false);
  } else {
    hostCanControlTransport.store(head->canControlTransport());
    if (transportPlayRequest.exchange(false)) head->transportPlay(true);
    auto position = head->getPosition();
    // An LV2 host that gives its position in bars and beats and no beat
    // count (Ardour, jalv on a JACK transport with bars and beats): the LV2
    // entry reckoned it, JUCE's wrapper did not; also for a block the host
    // sent no position for, which carries on from the last. The entry gives
    // the block's pace too.
    const bool reckoned = lv2 && !(position && position->getPpqPosition());
    if (reckoned) {
      if (!position) {
        position = juce::AudioPlayHead::PositionInfo{};
        position->setBpm(hostReportedBpm);
      }
      position->setPpqPosition(lv2->quarterNotes);
      position->setIsPlaying(lv2->playing);
      position->setTimeInSamples(static_cast<int64_t>(lv2->frame));
    }
    // A host that gives its position in samples only has it in beats at its
    // tempo, or at the last tempo known when it gives none (a JACK transport
    // without bars and beats). That holds while one tempo ran from the start.
    if (position && !position->getPpqPosition()) {
      if (const auto samples = position->getTimeInSamples(); samples) {
        const auto given = position->getBpm();
        const double bpm = given && *given > 0.0 && std::isfinite(*given) ? *given : currentBpm.load();
        position->setPpqPosition(static_cast<double>(*samples) / blockSampleRate() * bpm / 60.0);
      }
    }
    // JUCE's LV2 wrapper forgets the position at every block and has one only
    // when the host sent one (on a change): a host that was playing and sent
    // nothing since goes on playing from where it was.
    if (!position && hostWasPlaying && std::isfinite(hostReportedBeat)) {
      juce::AudioPlayHead::PositionInfo carried;
      carried.setPpqPosition(hostReportedBeat);
      carried.setIsPlaying(true);
      carried.setBpm(hostReportedBpm);
      if (hostNextSample) carried.setTimeInSamples(*hostNextSample);
      position = carried;
    }
    blockPosition = position;
    if (position) {
      positionRead = true;
      if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm)) {
        currentBpm.store(*bpm);
        hostTempoSeen.store(true);
      }
      if (const auto signature = position->getTimeSignature()) {
        timeSigNumerator.store(signature->numerator);
        timeSigDenominator.store(signature->denominator);
      }
      hostPlaying = position->getIsPlaying();
      if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite(*ppq)) {
        // LV2 hosts such as jalv send the position only when it jumps and
        // leave the plug-in to move on from it; JUCE's LV2 wrapper then
        // repeats the last one. A position repeated while the host plays is
        // moved on by the length of the block before, at the pace the host
        // last moved.
        double beat = *ppq;
        const auto given = position->getTimeInSamples();
        const std::optional<int64_t> sample = given ? std::optional<int64_t>(*given) : std::nullopt;
        blockUncertainty = reckoned ? lv2->uncertainty : 0.0;
        if (reckoned) {
          hostBeatsPerSample = lv2->quartersPerSample;
          hostReportCount = 0;
          hostSamplesSinceReport = 0;
        } else if (hostPlaying && hostWasPlaying && beat == hostReportedBeat) {
          if (currentBpm.load() != hostReportedBpm) hostBeatsPerSample = currentBpm.load() / 60.0 / blockSampleRate();
          hostSamplesSinceReport += hostLastBlockSamples;
          beat = hostReportedBeat + static_cast<double>(hostSamplesSinceReport) * hostBeatsPerSample;
        } else {
          noteHostReport(beat, sample, hostPlaying);
          hostSamplesSinceReport = 0;
        }
        blockPlaysOn = std::nullopt;
        if (hostPlaying && hostWasPlaying && reckoned) blockPlaysOn = lv2->playsOn;
        else if (hostPlaying && hostWasPlaying && sample && hostNextSample) blockPlaysOn = *sample == *hostNextSample;
        blockBeatsPerSample = hostBeatsPerSample;
        hostNextSample = sample && hostPlaying ? std::optional(*sample + n) : std::nullopt;
        hostReportedBeat = *ppq;
        hostReportedBpm = currentBpm.load();
        hostWasPlaying = hostPlaying;
        hostLastBlockSamples = n;
        blockHostBeat = beat;
        blockHostBeatSet = true;
        // A host that stands still still reports where it stands; while the
        // plug-in's own clock runs (a take recorded with the host stopped),
        // the clock places the notes, else they would all fall on that one beat.
        if (hostPlaying || !clockRunning.load()) {
          block.startBeat = beat;
          block.hostPosition = true;
        }
      }
    }
  }
  bool playing = hostPlaying;
  if (!block.hostPosition) {
    if (clockResetRequest.exchange(false)) {
      clockBeat.store(clockStartBeat.load());
      lastClockClickBeat = -1e9;
    }
    if (clockRunning.load()) {
      const double bpm = clockBpm.load();
      currentBpm.store(bpm);
      block.startBeat = clockBeat.load();
      clockBeat.store(block.startBeat + bpm / 60.0 / blockSampleRate() * n);
      block.clockDriven = true;
      playing = true;
    } else {
      block.startBeat = 0.0;
      playing = positionRead && hostPlaying;
    }
  }
  if (block.hostPosition || block.clockDriven) transportBeats.store(block.startBeat);
  transportPlaying.store(playing);
  return block;
}

void TessiroProcessor::noteHostReport(double beat, std::optional<int64_t> sample, bool playing) {
  const double bpm = currentBpm.load();
  const double reported = bpm / 60.0 / blockSampleRate();
  // The reports since the host last jumped, started or changed its tempo,
  // the last few of them.
  const bool playedOn = hostWasPlaying && playing && sample && hostNextSample && *sample == *hostNextSample;
  if (!playedOn || bpm != hostReportedBpm) hostReportCount = 0;
  if (sample) {
    if (hostReportCount == hostReports.size()) {
      std::move(hostReports.begin() + 1, hostReports.end(), hostReports.begin());
      --hostReportCount;
    }
    hostReports[hostReportCount++] = HostReport{*sample, beat};
  }
  // A tempo the host reports that stays while the position moves on at
  // another pace (the start tempo of a ramp): the position's real advance
  // over those reports is the pace. A host gives its position to a
  // resolution (Ardour to 1/1920 of a beat), so a pace within 1.5% of the
  // reported tempo's is that tempo.
  hostBeatsPerSample = reported;
  if (hostReportCount >= 2) {
    const HostReport& first = hostReports[0];
    const double advance = (beat - first.beat) / static_cast<double>(*sample - first.sample);
    if (advance > 0.0 && std::isfinite(advance) && std::abs(advance - reported) > 0.015 * reported)
      hostBeatsPerSample = advance;
  }
}

void TessiroProcessor::capturePhrase(const juce::MidiBuffer& midi, double startBeat) {
  const double beatsPerSample = currentBpm.load() / 60.0 / blockSampleRate();
  int32_t write = captureWriteIndex.load(std::memory_order_relaxed);
  for (const auto metadata : midi) {
    const uint8_t* d = metadata.data;
    const bool on = isNoteOnWithVelocity(d, metadata.numBytes);
    if (!on && !isNoteOff(d, metadata.numBytes)) continue;
    const int32_t next = (write + 1) % captureCapacity;
    if (next == captureReadIndex.load(std::memory_order_acquire)) break;
    captureEvents[static_cast<size_t>(write)] =
        CaptureEvent{on, d[1], static_cast<float>(d[2]) / 127.0f, metadata.samplePosition * beatsPerSample + startBeat};
    write = next;
    captureWriteIndex.store(write, std::memory_order_release);
  }
}

void TessiroProcessor::recordEcho(int sample, const uint8_t* d, int size, bool passThrough) {
  if (!isChannelMessage(d, size)) return;
  EchoRecord& r = echoRing[static_cast<size_t>(echoHead)];
  r.time = echoSampleClock + sample;
  r.status = d[0];
  r.data1 = size >= 2 ? d[1] : 0;
  r.data2 = size >= 3 ? d[2] : 0;
  r.size = static_cast<uint8_t>(size);
  r.consumed = false;
  r.passThrough = passThrough;
  r.offset = sample;
  echoHead = (echoHead + 1) % echoCapacity;
  echoCount = std::min(echoCount + 1, echoCapacity);
}

void TessiroProcessor::mergeAndRecordEchoes(juce::MidiBuffer& midi, int n) {
  tessiro_plugin::mergeInto(
      midi, {&liveOut, &previewOut}, mergeScratch,
      [](void* self, int sample, const uint8_t* d, int size, bool fromHost) {
        static_cast<TessiroProcessor*>(self)->recordEcho(sample, d, size, fromHost);
      },
      this);
  echoPreviousBlockStart = echoSampleClock;
  echoSampleClock += n;
}

void TessiroProcessor::armCapture(bool armed) {
  captureArmed.store(armed);
  if (!armed) return;
  captureWriteIndex.store(0);
  captureReadIndex.store(0);
  captureOpen.fill(OpenNote{});
}

juce::String TessiroProcessor::drainCapturedPhraseJson() {
  struct Note {
    int pitch;
    double start;
    double duration;
    double velocity;
  };
  std::vector<Note> notes;
  const int32_t write = captureWriteIndex.load(std::memory_order_acquire);
  int32_t read = captureReadIndex.load(std::memory_order_relaxed);
  for (; read != write; read = (read + 1) % captureCapacity) {
    const CaptureEvent& e = captureEvents[static_cast<size_t>(read)];
    const int pitch = std::clamp(e.note, 0, 127);
    OpenNote& slot = captureOpen[static_cast<size_t>(pitch)];
    if (e.isNoteOn) {
      slot = OpenNote{true, e.beat, e.velocity};
    } else if (slot.held) {
      notes.push_back(Note{pitch, slot.start, std::max(0.0, e.beat - slot.start), slot.velocity});
      slot.held = false;
    }
  }
  captureReadIndex.store(read, std::memory_order_release);
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  const double origin = notes.empty() ? 0.0 : notes.front().start;

  juce::Array<juce::var> list;
  for (const Note& note : notes) {
    auto* item = new juce::DynamicObject();
    item->setProperty("pitch", note.pitch);
    item->setProperty("startBeats", note.start - origin);
    item->setProperty("durationBeats", note.duration);
    item->setProperty("velocity", note.velocity);
    list.add(juce::var(item));
  }
  auto* phrase = new juce::DynamicObject();
  phrase->setProperty("bpm", currentBpm.load());
  phrase->setProperty("timeSigNum", timeSigNumerator.load());
  phrase->setProperty("timeSigDen", timeSigDenominator.load());
  phrase->setProperty("originBeat", origin);
  phrase->setProperty("notes", list);
  return juce::JSON::toString(juce::var(phrase));
}

// ---------------------------------------------------------------------------
// Live playback with the host transport

void TessiroProcessor::liveStart(const juce::String& text) {
  std::vector<LiveEvent> events;
  bool perPart = false;
  const juce::var parsed = parseRequest(text);
  if (auto* object = parsed.getDynamicObject()) {
    perPart = readBool(object->getProperty("perPartChannels"), false);
    if (const auto* notes = object->getProperty("notes").getArray()) {
      events.reserve(static_cast<size_t>(notes->size()) * 2);
      for (const auto& item : *notes) {
        auto* note = item.getDynamicObject();
        if (note == nullptr) continue;
        const double start = finiteBeat(readNumber(note->getProperty("startBeats"), 0.0));
        double duration = readNumber(note->getProperty("durationBeats"), 0.0);
        if (!(duration >= 0.01)) duration = 0.01;
        const int32_t pitch = std::clamp(readInt(note->getProperty("pitch"), 0), 0, 127);
        const auto velocity = static_cast<float>(clampUnit(readNumber(note->getProperty("velocity"), 0.0), 0.0));
        const int32_t voice = readInt(note->getProperty("voice"), 0);
        const int32_t channel = perPart ? (voice & 15) + 1 : 1;
        events.push_back(LiveEvent{start, true, pitch, velocity, voice, channel});
        events.push_back(LiveEvent{finiteBeat(start + duration), false, pitch, velocity, voice, channel});
      }
    }
  }
  std::sort(events.begin(), events.end(), [](const LiveEvent& a, const LiveEvent& b) {
    if (a.beat != b.beat) return a.beat < b.beat;
    return !a.isNoteOn && b.isNoteOn;
  });
  {
    const juce::ScopedLock lock(stateLock);
    livePhraseText = text;
  }
  {
    const juce::SpinLock::ScopedLockType lock(liveLock);
    liveEvents.swap(events);
    liveNextIndex = 0;
    liveLastBeat = -1.0;
    liveLastBeatSet = false;
    livePerPartChannels.store(perPart);
  }
  liveFlushPending.store(true);
  liveActive.store(true);
}

void TessiroProcessor::liveStop() {
  {
    const juce::ScopedLock lock(stateLock);
    livePhraseText = {};
  }
  liveActive.store(false);
  {
    const juce::SpinLock::ScopedLockType lock(liveLock);
    liveNextIndex = 0;
    liveLastBeat = -1.0;
    liveLastBeatSet = false;
  }
  liveFlushPending.store(true);
}

void TessiroProcessor::flushLive() {
  releaseCountedNotes(liveOut, liveNoteCounts, 0);
  if (!livePerPartChannels.load()) addAllNotesOffChannel1(liveOut, 0);
  if (liveLock.tryEnter()) {
    liveLastBeat = -1.0;
    liveLastBeatSet = false;
    liveLock.exit();
  }
}

void TessiroProcessor::liveSection(int n) {
  if (!liveActive.load()) {
    liveHostWasPlaying = false;
    if (liveFlushPending.exchange(false)) flushLive();
    return;
  }
  double position = 0.0;
  bool playing = false;
  double tempo = currentBpm.load();
  bool looping = false;
  double loopStart = 0.0;
  double loopEnd = 0.0;
  // The position the transport step read for this block (see readTransport).
  if (const auto& info = blockPosition) {
    position = finiteBeat(blockHostBeatSet ? blockHostBeat : info->getPpqPosition().orFallback(0.0));
    playing = info->getIsPlaying();
    if (const auto bpm = info->getBpm(); bpm && std::isfinite(*bpm)) tempo = *bpm;
    if (const auto points = info->getLoopPoints(); info->getIsLooping() && points) {
      looping = true;
      loopStart = finiteBeat(points->ppqStart);
      loopEnd = finiteBeat(points->ppqEnd);
    }
  }
  hostLooping.store(looping);
  if (liveHostWasPlaying && !playing) {
    liveHostWasPlaying = false;
    liveFlushPending.store(false);
    flushLive();
    return;
  }
  liveHostWasPlaying = playing;
  // A new part releases what the old one left sounding; its own notes of
  // this block still go out (it may arrive while the host plays).
  if (liveFlushPending.exchange(false)) flushLive();
  if (!playing || !liveLock.tryEnter()) return;
  if (!(tempo > 0.0) || n == 0 || liveEvents.empty()) {
    liveLock.exit();
    return;
  }
  const double beatsPerSample =
      blockHostBeatSet && blockBeatsPerSample > 0.0 ? blockBeatsPerSample : tempo / 60.0 / blockSampleRate();
  const double blockBeats = n * beatsPerSample;
  const double blockEnd = position + blockBeats;
  const double halfSample = 0.5 * beatsPerSample;
  // An event that may lie past the block's end, where the host's position
  // is known only to its resolution, waits for the next block.
  const double endMargin = std::max(halfSample, blockHostBeatSet ? blockUncertainty : 0.0);
  const double jumpThreshold = std::max(blockBeats, 0.000001);
  const auto seek = [this](double beat) {
    return static_cast<size_t>(
        std::lower_bound(liveEvents.begin(), liveEvents.end(), beat,
                         [](const LiveEvent& e, double b) { return e.beat < b; }) -
        liveEvents.begin());
  };
  int budget = blockBudget(n);
  // A jump is a move of the host's play position: its sample position does
  // not follow on from the last block's (or, from a host that gives none,
  // the beat moved by more than a block), or it went back by more than half
  // a beat. While the host plays on, every event from the last block's end
  // on goes out, those the last block's pace left behind at this block's
  // start; a position a little behind that end is the host setting right a
  // position reckoned between its reports (a ramp placed by its pace so
  // far): what went out stays out, and nothing is sent twice.
  const bool playsOn = blockHostBeatSet && blockPlaysOn.value_or(false);
  const bool jumped = !liveLastBeatSet || (playsOn ? position < liveLastBeat - std::max(jumpThreshold, 0.5)
                                                   : std::abs(position - liveLastBeat) > jumpThreshold);
  if (jumped) {
    releaseCountedNotes(liveOut, liveNoteCounts, 0);
    liveNextIndex = seek(position - std::max(halfSample, blockHostBeatSet ? blockUncertainty : 0.0));
  }
  // An event within half a sample of a block's end (or of the loop's end)
  // is the next block's: at its first sample, or not at all when the host
  // jumps or wraps there. While the host loops, an event at or after the
  // loop's end does not sound before the wrap. A host that ends its block at
  // the loop's end (Ardour) gives a position rounded to its resolution
  // (1/1920 of a beat), which may put that end just inside the block: the
  // wrap falls inside a block only when the loop's end lies further in.
  const double wrapMargin = std::max(halfSample, 1.0 / 1920.0);
  const bool loopAhead = looping && loopStart < loopEnd && position < loopEnd - halfSample;
  // The same rounding may put the start of a last part so short that it
  // lies within that resolution of the loop's end at that end, or just past
  // it: nothing of the loop's end sounds there either.
  const bool atLoopEnd = looping && loopStart < loopEnd && !loopAhead && position < loopEnd + wrapMargin &&
                         blockEnd < loopEnd + wrapMargin;
  if (loopAhead && loopEnd + wrapMargin < blockEnd) {
    const int wrapSample = std::clamp(saturatingRound((loopEnd - position) / beatsPerSample), 0, n - 1);
    emitLiveEvents(liveOut, n, 0, position, loopEnd - halfSample, beatsPerSample, budget);
    releaseCountedNotes(liveOut, liveNoteCounts, wrapSample);
    liveNextIndex = seek(loopStart);
    const double newEnd = blockEnd - loopEnd + loopStart;
    emitLiveEvents(liveOut, n, wrapSample, loopStart, newEnd - halfSample, beatsPerSample, budget);
    liveLastBeat = newEnd;
  } else {
    emitLiveEvents(liveOut, n, 0, position,
                   (loopAhead || atLoopEnd) && loopEnd < blockEnd ? loopEnd - halfSample : blockEnd - endMargin,
                   beatsPerSample, budget);
    liveLastBeat = blockEnd;
  }
  liveLastBeatSet = true;
  liveLock.exit();
}

void TessiroProcessor::emitLiveEvents(EventList& out, int n, int startSample, double startBeat, double endBeat,
                                      double beatsPerSample, int& budget) {
  const int32_t mask = activeMask.load();
  // Of the note-ons between the last block's end and this block's start
  // (the host's position moved on further than the last block's pace), those
  // of the latest beat go out at its first sample; the earlier ones belong to
  // beats already past, and sent together they would sound as one burst.
  // (Those the last block's budget left go out as they are.)
  const double behindFrom = liveLastBeatSet ? liveLastBeat : -std::numeric_limits<double>::infinity();
  double latestBehind = -std::numeric_limits<double>::infinity();
  for (size_t i = liveNextIndex; i < liveEvents.size() && liveEvents[i].beat < startBeat; ++i)
    if (liveEvents[i].isNoteOn && liveEvents[i].beat >= behindFrom) latestBehind = liveEvents[i].beat;
  // Events beyond the budget wait for the next block, which sends them at its start.
  for (; budget > 0 && liveNextIndex < liveEvents.size() && liveEvents[liveNextIndex].beat < endBeat;
       ++liveNextIndex) {
    --budget;
    const LiveEvent& e = liveEvents[liveNextIndex];
    if (e.isNoteOn && (!voiceAllowed(mask, e.voice) || (e.beat >= behindFrom && e.beat < latestBehind))) continue;
    // A note-off ends only a key that live playback turned on: the note-on
    // of a note the playing started inside, or one a voice not allowed
    // skipped, never went out, and the key may sound from another source.
    const bool counted = e.channel >= 1 && e.channel <= 16 && e.note >= 0 && e.note < 128;
    if (!e.isNoteOn && counted && liveNoteCounts[static_cast<size_t>(e.channel - 1)][static_cast<size_t>(e.note)] == 0)
      continue;
    const double offset = std::trunc((e.beat - startBeat) / beatsPerSample);
    const int sample = offset < 0.0 ? startSample
                                    : static_cast<int>(std::min(static_cast<double>(startSample) + offset,
                                                                static_cast<double>(n - 1)));
    const int channelIndex = std::clamp(e.channel - 1, 0, 15);
    const auto status = static_cast<uint8_t>((e.isNoteOn ? 0x90 : 0x80) + channelIndex);
    if (!out.add(sample, status, static_cast<uint8_t>(e.note & 127), e.isNoteOn ? velocityByte(e.velocity) : 0)) {
      budget = 0;
      return;
    }
    if (counted) {
      auto& count = liveNoteCounts[static_cast<size_t>(e.channel - 1)][static_cast<size_t>(e.note)];
      if (e.isNoteOn) {
        if (count < 255) ++count;
      } else if (count > 0) {
        --count;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The looping preview

void TessiroProcessor::previewStart(const juce::String& text) {
  const juce::var parsed = parseRequest(text);
  auto* object = parsed.getDynamicObject();
  const auto read = [object](const char* key) { return object != nullptr ? object->getProperty(key) : juce::var(); };

  double tempo = readNumber(read("tempoBpm"), 120.0);
  if (!std::isfinite(tempo)) tempo = 120.0;
  const bool loop = readBool(read("loop"), false);
  const double gain = clampUnit(readNumber(read("masterGain"), 0.8), 0.8);
  previewMidiOut.store(readBool(read("midiOut"), false));
  const bool perPart = readBool(read("perPartChannels"), false);
  const int32_t mask = readInt(read("activeMask"), -1);
  const double loopLengthBeats = readNumber(read("loopLengthBeats"), 0.0);
  const juce::var clickOrigin = read("clickOriginBeats");
  double clickBarBeats = readNumber(read("clickBarBeats"), 4.0);
  if (!(clickBarBeats >= 0.25)) clickBarBeats = std::isnan(clickBarBeats) ? 4.0 : 0.25;

  const double rate = preparedSampleRate;
  const double samplesPerBeat = rate * 60.0 / std::max(tempo, 20.0);
  const int64_t releaseGap = std::llround(rate * 0.006);
  std::vector<PreviewEvent> events;
  int64_t end = 0;
  if (const auto* notes = read("notes").getArray()) {
    events.reserve(static_cast<size_t>(notes->size()) * 2);
    for (const auto& item : *notes) {
      auto* note = item.getDynamicObject();
      const auto field = [note](const char* key) { return note != nullptr ? note->getProperty(key) : juce::var(); };
      const int32_t pitch = std::clamp(readInt(field("pitch"), 60), 0, 127);
      double start = readNumber(field("startBeats"), 0.0);
      if (!(start >= 0.0)) start = 0.0;
      double duration = readNumber(field("durationBeats"), 0.5);
      if (!(duration >= 0.05)) duration = 0.05;
      const auto velocity = static_cast<float>(clampUnit(readNumber(field("velocity"), 0.8), 0.8));
      const int32_t voice = std::clamp(readInt(field("voice"), 0), 0, 31);
      const int64_t on = saturatingRound(samplesPerBeat * start);
      const int64_t rawOff = saturatingRound((start + duration) * samplesPerBeat);
      const int64_t off = std::max(rawOff - releaseGap, on + 1);
      events.push_back(PreviewEvent{saturate32(on), true, pitch, velocity, voice});
      events.push_back(PreviewEvent{saturate32(off), false, pitch, 0.0f, voice});
      end = std::max(end, off + releaseGap);
    }
  }
  std::sort(events.begin(), events.end(),
            [](const PreviewEvent& a, const PreviewEvent& b) { return a.sample < b.sample; });
  int32_t length;
  if (loop && loopLengthBeats > 0.0) {
    length = saturate32(saturatingRound(loopLengthBeats * samplesPerBeat));
    if (length < 2) length = 1;
  } else {
    length = saturate32(end + static_cast<int64_t>(rate * 0.25));
  }
  const bool originSet = !clickOrigin.isVoid() && !clickOrigin.isUndefined();
  const double origin = originSet ? finiteBeat(readNumber(clickOrigin, 0.0)) : 0.0;

  clickPhaseResetPending.store(true);
  previewPlaying.store(false);
  {
    const juce::SpinLock::ScopedLockType lock(previewLock);
    previewEvents.swap(events);
    previewLength = length;
    previewLoop = loop;
    previewPosition = 0;
    previewClickOriginSet = originSet;
    previewClickOrigin = origin;
    previewClickBarBeats = clickBarBeats;
    previewSamplesPerBeat = samplesPerBeat;
    previewNextIndex = 0;
    previewPerPartChannels.store(perPart);
    sineSynth.allNotesOff(0, false);
  }
  previewResetPending.store(true);
  synthAllOffPending.store(true);
  masterGain.store(static_cast<float>(gain));
  activeMask.store(mask);
  if (length > 0) previewPlaying.store(true);
}

void TessiroProcessor::previewStop() {
  previewPlaying.store(false);
  {
    const juce::SpinLock::ScopedLockType lock(previewLock);
    previewPosition = 0;
    previewNextIndex = 0;
    sineSynth.allNotesOff(0, false);
  }
  previewResetPending.store(true);
  synthAllOffPending.store(true);
}

void TessiroProcessor::walkPreviewEvents(EventList& out, int n, float gain, bool perPart, NoteCounts* counts,
                                         int budget) {
  if (clickMode.load() == 2 && previewClickOriginSet)
    previewClickInfo = PreviewClickInfo{true,          previewPosition,       previewLength,       previewLoop,
                                        previewClickOrigin, previewSamplesPerBeat, previewClickBarBeats};
  const int32_t mask = activeMask.load();
  const auto endOfLoop = [&](int sample) {
    if (counts != nullptr) {
      releaseCountedNotes(out, *counts, sample);
    } else {
      addAllNotesOffChannel1(out, sample);
    }
  };
  // Events beyond the budget wait for the next block, which sends them at its start.
  int f = 0;
  while (f < n) {
    const int chunk = (int64_t{previewPosition} + (n - f) < previewLength) ? n - f : previewLength - previewPosition;
    if (chunk <= 0) break;
    for (; budget > 0 && previewNextIndex < previewEvents.size() &&
           int64_t{previewEvents[previewNextIndex].sample} < int64_t{previewPosition} + chunk;
         ++previewNextIndex) {
      --budget;
      const PreviewEvent& e = previewEvents[previewNextIndex];
      if (e.isNoteOn && (gain <= 0.001f || !voiceAllowed(mask, e.voice))) continue;
      const int nibble = perPart ? (e.voice & 15) : 0;
      const int sample = std::min(f + std::max(e.sample - previewPosition, 0), n - 1);
      const bool added =
          e.isNoteOn ? out.add(sample, static_cast<uint8_t>(0x90 + nibble), static_cast<uint8_t>(e.note & 127),
                               velocityByte(static_cast<double>(e.velocity) * static_cast<double>(gain)))
                     : out.add(sample, static_cast<uint8_t>(0x80 + nibble), static_cast<uint8_t>(e.note & 127), 0);
      if (!added) {
        budget = 0;
        break;
      }
      if (counts != nullptr) {
        auto& count = (*counts)[static_cast<size_t>(nibble)][static_cast<size_t>(e.note & 127)];
        if (e.isNoteOn) {
          if (count < 255) ++count;
        } else if (count > 0) {
          --count;
        }
      }
    }
    previewPosition += chunk;
    f += chunk;
    if (previewPosition >= previewLength) {
      if (!previewLoop) break;
      endOfLoop(std::max(f - 1, 0));
      previewPosition = 0;
      previewNextIndex = 0;
    }
  }
  if (!previewLoop && previewPosition >= previewLength) {
    previewPlaying.store(false);
    endOfLoop(std::max(n - 1, 0));
  }
}

void TessiroProcessor::softClipScratchInto(juce::AudioBuffer<float>& buffer, int n) {
  const float gain = masterGain.load();
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
    const float* source = scratchBuffer.getReadPointer(std::min(ch, 1));
    float* target = buffer.getWritePointer(ch);
    for (int i = 0; i < n; ++i) target[i] += std::tanh(source[i] * gain);
  }
}

void TessiroProcessor::renderSoundFontPreview(juce::AudioBuffer<float>& buffer, QvSynth* handle) {
  const int n = buffer.getNumSamples();
  if (synthAllOffPending.exchange(false)) qv_synth_all_notes_off(handle, -1);
  const uint32_t programMask = programPendingMask.exchange(0);
  for (int c = 0; c < 16; ++c)
    if ((programMask >> c) & 1u) qv_synth_program_change(handle, c, programs[static_cast<size_t>(c)].load());
  const uint32_t mixMask = partMixPendingMask.exchange(0);
  static constexpr int controllers[4] = {7, 10, 91, 93};
  for (int c = 0; c < 16; ++c) {
    if (((mixMask >> c) & 1u) == 0) continue;
    for (size_t v = 0; v < 4; ++v) {
      const int value = partMix[static_cast<size_t>(c)][v].load();
      if (value != -1) qv_synth_control_change(handle, c, controllers[v], value);
    }
  }
  scratchBuffer.setSize(2, n, false, false, true);
  renderOut.clear();
  walkPreviewEvents(renderOut, n, 1.0f, true, nullptr, synthBudget(n));
  renderOut.sort();
  int cursor = 0;
  for (const tessiro_plugin::ShortEvent& e : renderOut.all()) {
    const int at = std::clamp(e.sample, 0, n);
    if (at > cursor) {
      renderSynth(handle, cursor, at);
      cursor = at;
    }
    const uint8_t* d = e.bytes;
    const int channel = d[0] & 0x0F;
    if (isNoteOnWithVelocity(d, e.size)) {
      qv_synth_note_on(handle, channel, d[1], d[2]);
    } else if (isNoteOff(d, e.size)) {
      qv_synth_note_off(handle, channel, d[1]);
    } else if (e.size == 3 && (d[0] & 0xF0) == 0xB0 && d[1] == 123) {
      qv_synth_all_notes_off(handle, -1);
    }
  }
  renderSynth(handle, cursor, n);
  softClipScratchInto(buffer, n);
  tailSamples = saturate32(std::llround(blockSampleRate() * 8.0));
}

void TessiroProcessor::renderSynth(QvSynth* handle, int from, int to) {
  if (to <= from) return;
  float* left = scratchBuffer.getWritePointer(0);
  float* right = scratchBuffer.getWritePointer(1);
  const int k = synthOversampling;
  if (k <= 1) {
    qv_synth_render(handle, static_cast<unsigned int>(to - from), left + from, right + from);
    return;
  }
  // Above the synthesiser's highest rate it renders one frame for every k
  // samples, and each sample lies on the line between two frames (one frame
  // behind, a few microseconds).
  const int frameRoom = synthScratch.getNumSamples();
  if (frameRoom < 2) {
    std::fill(left + from, left + to, 0.0f);
    std::fill(right + from, right + to, 0.0f);
    return;
  }
  float* frameLeft = synthScratch.getWritePointer(0);
  float* frameRight = synthScratch.getWritePointer(1);
  int s = from;
  while (s < to) {
    const int first = (k - synthPhase) % k;  // samples before the next frame is needed
    const int outputs = std::min(to - s, first + (frameRoom - 1) * k);
    const int frames = outputs > first ? (outputs - first + k - 1) / k : 0;
    if (frames > 0) qv_synth_render(handle, static_cast<unsigned int>(frames), frameLeft, frameRight);
    int frame = 0;
    for (int i = 0; i < outputs; ++i, ++s) {
      if (synthPhase == 0) {
        synthLast[0] = synthNext[0];
        synthLast[1] = synthNext[1];
        synthNext[0] = frameLeft[frame];
        synthNext[1] = frameRight[frame];
        ++frame;
      }
      const float t = static_cast<float>(synthPhase) / static_cast<float>(k);
      left[s] = synthLast[0] + (synthNext[0] - synthLast[0]) * t;
      right[s] = synthLast[1] + (synthNext[1] - synthLast[1]) * t;
      synthPhase = (synthPhase + 1) % k;
    }
  }
}

void TessiroProcessor::renderSinePreview(juce::AudioBuffer<float>& buffer) {
  const int n = buffer.getNumSamples();
  const int channels = buffer.getNumChannels();
  scratchBuffer.setSize(std::max(1, channels), n, false, false, true);
  scratchBuffer.clear();
  renderOut.clear();
  walkPreviewEvents(renderOut, n, 1.0f, false, nullptr, synthBudget(n));
  renderOut.sort();
  previewScratch.clear();
  for (const tessiro_plugin::ShortEvent& e : renderOut.all()) appendInOrder(previewScratch, e.sample, e.bytes, e.size);
  sineSynth.renderNextBlock(scratchBuffer, previewScratch, 0, n);
  if (scratchBuffer.hasBeenCleared()) return;
  const float gain = masterGain.load();
  const bool wasClear = buffer.hasBeenCleared();
  for (int ch = 0; ch < channels; ++ch) {
    const int source = std::min(ch, scratchBuffer.getNumChannels() - 1);
    if (wasClear) {
      buffer.copyFrom(ch, 0, scratchBuffer.getReadPointer(source), n, gain);
    } else {
      buffer.addFrom(ch, 0, scratchBuffer, source, 0, n, gain);
    }
  }
}

void TessiroProcessor::renderSynthTail(juce::AudioBuffer<float>& buffer, QvSynth* handle) {
  const int n = buffer.getNumSamples();
  if (handle == nullptr || n == 0 || buffer.getNumChannels() == 0) {
    tailSamples = 0;
    return;
  }
  if (synthAllOffPending.exchange(false)) qv_synth_all_notes_off(handle, -1);
  scratchBuffer.setSize(2, n, false, false, true);
  renderSynth(handle, 0, n);
  softClipScratchInto(buffer, n);
  const float peak = std::max(scratchBuffer.getMagnitude(0, 0, n), scratchBuffer.getMagnitude(1, 0, n));
  tailSamples = peak >= 1e-5f ? tailSamples - n : 0;
}

void TessiroProcessor::previewSection(juce::AudioBuffer<float>& buffer) {
  const int n = buffer.getNumSamples();
  if (previewMidiOut.load()) {
    if (previewResetPending.exchange(false)) {
      releaseCountedNotes(previewOut, previewMidiNoteCounts, 0);
    } else if (previewPlaying.load() && previewLock.tryEnter()) {
      if (previewLength > 0)
        walkPreviewEvents(previewOut, n, masterGain.load(), previewPerPartChannels.load(), &previewMidiNoteCounts,
                          blockBudget(n));
      previewLock.exit();
    }
    return;
  }
  QvSynth* handle = synth.load();
  if (previewPlaying.load()) {
    if (!previewLock.tryEnter()) return;
    if (previewLength > 0 && buffer.getNumChannels() >= 1) {
      if (handle != nullptr) {
        if (n > 0) renderSoundFontPreview(buffer, handle);
      } else {
        renderSinePreview(buffer);
      }
    }
    previewLock.exit();
    return;
  }
  if (tailSamples > 0) renderSynthTail(buffer, handle);
}

// ---------------------------------------------------------------------------
// Metronome click

void TessiroProcessor::clickSection(juce::AudioBuffer<float>& buffer, const BlockTransport& transport) {
  if (!previewClickInfo.active) lastPreviewClickBeat = -1e9;
  const int n = buffer.getNumSamples();
  if (n < 1 || buffer.getNumChannels() < 1) return;
  const double rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
  struct Click {
    int sample;
    bool accented;
  };
  std::array<Click, 4> clicks{};
  int clickCount = 0;
  const auto accented = [](double k, double bar) {
    const double r = std::fmod(std::fmod(k, bar) + bar, bar);
    return r < 0.000001 || bar - r < 0.000001;
  };
  const int mode = clickMode.load();
  if (!transport.hostPosition && transport.clockDriven && mode != 0) {
    double tempo = currentBpm.load();
    if (!(tempo > 0.0)) tempo = 120.0;
    const double beatsPerSample = tempo / 60.0 / rate;
    const double start = transport.startBeat;
    const double end = start + n * beatsPerSample - 1e-9;
    const double bar = std::max(1, timeSigNumerator.load());
    // The beats k with first <= k < end click in order; each later one
    // replaces the earlier, so the block's click is the last of them.
    const double first = std::ceil(start - 1e-9);
    double last = std::ceil(end) - 1.0;
    if (mode == 1) last = std::min(last, -1.0);
    if (last >= first && last > lastClockClickBeat + 0.5) {
      lastClockClickBeat = last;
      clicks[0] = Click{std::clamp(saturatingRound((last - start) / beatsPerSample), 0, n - 1), accented(last, bar)};
      clickCount = 1;
    }
  } else if (!transport.hostPosition && !transport.clockDriven && mode == 2 && previewClickInfo.active &&
             previewClickInfo.samplesPerBeat > 0.0) {
    const PreviewClickInfo& info = previewClickInfo;
    int64_t p = info.position;
    const int64_t length = info.length;
    int64_t f = 0;
    while (f < n && p < length) {
      const int64_t chunk = p + (n - f) < length ? n - f : length - p;
      const double chunkStart = static_cast<double>(p) / info.samplesPerBeat + info.origin;
      const double chunkEnd = static_cast<double>(p + chunk) / info.samplesPerBeat + info.origin - 1e-9;
      // The beats that qualify are those above the last clicked one; the
      // first four of them are recorded, the last one is remembered.
      const double from = std::max(std::ceil(chunkStart - 1e-9), std::floor(lastPreviewClickBeat + 0.5) + 1.0);
      const double to = std::ceil(chunkEnd) - 1.0;
      for (double k = from; k <= to && clickCount < 4; k += 1.0) {
        const auto at = static_cast<double>(f) + std::round((k - chunkStart) * info.samplesPerBeat);
        clicks[static_cast<size_t>(clickCount++)] =
            Click{static_cast<int>(std::clamp(at, 0.0, static_cast<double>(n - 1))), accented(k, info.barBeats)};
      }
      if (to >= from) lastPreviewClickBeat = to;
      p += chunk;
      if (p >= length) {
        if (!info.loop) break;
        lastPreviewClickBeat = -1e9;
        p = 0;
      }
      f += chunk;
    }
  }

  const float target = clickVolume.load();
  if (clickCount == 0 && clickRemaining <= 0) {
    clickVolumeSmoothed = target;
    return;
  }
  const double level = clickLevel.load();
  const float startVolume = clickVolumeSmoothed;
  for (int s = 0; s < n; ++s) {
    const double v = startVolume + (s + 1) * static_cast<double>(target - startVolume) / n;
    for (int c = clickCount - 1; c >= 0; --c) {
      if (clicks[static_cast<size_t>(c)].sample != s) continue;
      clickLength = clickRemaining = std::max(1, static_cast<int>(rate * 0.028));
      clickPhase = 0.0;
      clickPhaseStep = kTwoPi * (clicks[static_cast<size_t>(c)].accented ? 1600.0 : 1000.0) / rate;
      break;
    }
    if (clickRemaining > 0) {
      const double envelope = static_cast<double>(clickRemaining) / std::max(clickLength, 1);
      const auto value = static_cast<float>(std::sin(clickPhase) * envelope * envelope * level * v);
      for (int ch = 0; ch < buffer.getNumChannels(); ++ch) buffer.addSample(ch, s, value);
      clickPhase += clickPhaseStep;
      --clickRemaining;
    }
  }
  clickVolumeSmoothed = target;
}

// The plug-in wrappers' factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
  try {
    auto* processor = new TessiroProcessor();
    tessiro_plugin::noteProcessorMade(processor);
    return processor;
  } catch (...) {
    return nullptr;
  }
}
