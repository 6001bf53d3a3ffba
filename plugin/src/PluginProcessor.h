#pragma once
// TessiroProcessor: the plug-in's audio processor. It captures the phrase the
// user plays, drops its own MIDI coming back from the host, plays generated
// parts in time with the host transport or as a looping preview with a click,
// and renders them through the SoundFont synthesiser of the engine library's C
// interface (or a sine voice when there is none). Members are public: the
// editor and the bridge functions read and write them as the threads allow.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "BlockMidi.h"
#include "HostPosition.h"
#include "UpdateCheck.h"
#include "harmony_ffi.h"

// The sine fallback voice of the preview.
class PreviewSound : public juce::SynthesiserSound {
 public:
  bool appliesToNote(int) override { return true; }
  bool appliesToChannel(int) override { return true; }
};

class PreviewVoice : public juce::SynthesiserVoice {
 public:
  bool canPlaySound(juce::SynthesiserSound* sound) override;
  void startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override;
  void stopNote(float, bool allowTailOff) override;
  void pitchWheelMoved(int) override {}
  void controllerMoved(int, int) override {}
  void renderNextBlock(juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

 private:
  double phase = 0.0;
  double phaseStep = 0.0;
  double level = 0.0;
  double envelope = 0.0;
  bool releasing = false;
};

class TessiroProcessor : public juce::AudioProcessor {
 public:
  struct CaptureEvent {
    bool isNoteOn = false;
    int32_t note = 0;
    float velocity = 0.0f;
    double beat = 0.0;
  };

  struct EchoRecord {
    int64_t time = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
    uint8_t size = 0;
    bool consumed = true;
    // An event of the host's that passed through (not one the plug-in made),
    // and its sample position within its block.
    bool passThrough = false;
    int32_t offset = 0;
  };

  struct LiveEvent {
    double beat = 0.0;
    bool isNoteOn = false;
    int32_t note = 0;
    float velocity = 0.0f;
    int32_t voice = 0;
    int32_t channel = 1;
  };

  struct PreviewEvent {
    int32_t sample = 0;
    bool isNoteOn = false;
    int32_t note = 0;
    float velocity = 0.0f;
    int32_t voice = 0;
  };

  struct PreviewClickInfo {
    bool active = false;
    int32_t position = 0;
    int32_t length = 0;
    bool loop = false;
    double origin = 0.0;
    double samplesPerBeat = 1.0;
    double barBeats = 4.0;
  };

  using NoteCounts = std::array<std::array<uint8_t, 128>, 16>;

  TessiroProcessor();
  ~TessiroProcessor() override;

  const juce::String getName() const override { return "Tessiro"; }
  void prepareToPlay(double sampleRate, int samplesPerBlock) override;
  void releaseResources() override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using juce::AudioProcessor::processBlock;
  double getTailLengthSeconds() const override { return 8.0; }
  bool acceptsMidi() const override { return true; }
  bool producesMidi() const override { return true; }
  bool isMidiEffect() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override { return true; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String&) override {}
  void getStateInformation(juce::MemoryBlock& destData) override;
  void setStateInformation(const void* data, int sizeInBytes) override;
  // A host state the plug-in wrapper could not decode: the song is empty and
  // unreadable, and nothing of it reaches the processor's bytes.
  void restoreUndecodableState();
  // Whether the song of the last restored state could not be read and the
  // page has stored none since.
  bool isSongUnreadable();
  // The page's text of the open song and, when given, the live part made
  // from it (the empty text: none), both at once (qvSetState); a change is
  // told to the host.
  // False (and nothing stored) when `seenHostStates` is given and the host
  // has put in a song since the page read the one it writes over.
  bool storeStateText(const juce::String& text, const std::optional<juce::String>& live = std::nullopt,
                      std::optional<uint32_t> seenHostStates = std::nullopt);
  // Tells the host that what its state holds of the plug-in changed (the
  // page's song or the live part), as each format has it: JUCE's wrappers
  // mark a VST3 component dirty and send LV2's state:StateChanged, so that a
  // host asks before closing a changed project (message thread).
  void tellHostStateChanged();
  // The LV2 host's position for the next block, where JUCE's wrapper gives
  // none (audio thread, before the block; HostPosition.h).
  void noteHostPosition(const std::optional<tessiro_plugin::Lv2BlockPosition>& position) { hostLv2Position = position; }
  bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

  // Live playback with the host transport (message thread).
  void liveStart(const juce::String& text);
  void liveStop();
  // The looping preview (message thread).
  void previewStart(const juce::String& text);
  void previewStop();
  // Arms or disarms phrase capture; arming empties the ring (message thread).
  void armCapture(bool armed);
  // Drains the capture ring into the phrase the page reads (message thread).
  juce::String drainCapturedPhraseJson();
  // The SoundFonts to try, in the search order; the first that loads wins.
  static juce::StringArray soundFontCandidates();
  // The first SoundFont of the search, or the empty text.
  static juce::String findSoundFont();
#if TSR_PLUGIN_FAULT_SWITCH
  // Test build: the SoundFonts to try in place of the search, while set.
  static std::optional<juce::StringArray> soundFontsForTesting;
#endif
  // Waits until no synthesiser is being made, at most the given time; true
  // when none is.
  bool waitForSynth(int milliseconds);
  // Why there is no SoundFont synthesiser ("" while there is one or one is
  // being made).
  juce::String synthErrorText();
#if TSR_PLUGIN_FAULT_SWITCH
  // Test build: runs on the thread that makes the synthesiser, before it loads the SoundFont.
  static std::function<void()> synthLoadHookForTesting;
#endif
  // The page's update preferences, shared by every instance of the user.
  static juce::File updatePrefsFile();

  // The update manifest's address (a setting; tests point it at a local server).
  juce::String updateManifestUrl{tessiro_plugin::defaultUpdateManifestUrl()};

  // Host state and editor size.
  juce::CriticalSection stateLock;
  juce::String stateText{"{}"};
  juce::String livePhraseText;
  // A restored state whose song could not be read (it did not decode, its
  // text is no JSON text, or its text is empty and more follows than the
  // plug-in writes after an empty one) leaves an empty song; its bytes are
  // given back on save as they came, until the page stores another song.
  // Guarded by stateLock.
  bool songUnreadable = false;
  juce::MemoryBlock unreadableState;
  // The songs the host put in (setStateInformation) that differ from the one
  // held, counted: the page is served the count with the song it starts from,
  // and a write of the page made before the host's latest song is refused.
  // Guarded by stateLock.
  uint32_t hostStates = 0;
  std::atomic<bool> captureArmed{false};
  std::atomic<bool> hostCanControlTransport{false};
  std::atomic<double> transportBeats{0.0};
  std::atomic<bool> transportPlaying{false};
  std::atomic<bool> transportPlayRequest{false};
  std::atomic<bool> clockRunning{false};
  std::atomic<double> clockBpm{120.0};
  std::atomic<double> clockBeat{0.0};
  std::atomic<double> clockStartBeat{0.0};
  std::atomic<bool> clockResetRequest{false};
  // Metronome click.
  std::atomic<int32_t> clickMode{0};
  std::atomic<float> clickLevel{0.4f};
  std::atomic<float> clickVolume{1.0f};
  float clickVolumeSmoothed = 1.0f;
  int32_t clickRemaining = 0;
  int32_t clickLength = 0;
  double clickPhase = 0.0;
  double clickPhaseStep = 0.0;
  double lastClockClickBeat = -1e9;
  double lastPreviewClickBeat = -1e9;
  std::atomic<bool> clickPhaseResetPending{false};
  PreviewClickInfo previewClickInfo;
  // Phrase capture: a single-producer, single-consumer ring with one slot kept free.
  static constexpr int32_t captureCapacity = 8192;
  std::atomic<int32_t> captureReadIndex{0};
  std::atomic<int32_t> captureWriteIndex{0};
  std::array<CaptureEvent, captureCapacity> captureEvents{};
  // Notes whose note-on was drained and whose note-off has not come yet
  // (message thread): a note held across two drains is not lost.
  struct OpenNote {
    bool held = false;
    double start = 0.0;
    double velocity = 0.0;
  };
  std::array<OpenNote, 128> captureOpen{};
  std::atomic<double> currentBpm{120.0};
  std::atomic<bool> hostTempoSeen{false};
  std::atomic<bool> hostLooping{false};
  std::atomic<int32_t> timeSigNumerator{4};
  std::atomic<int32_t> timeSigDenominator{4};
  std::atomic<int32_t> editorWidth{1240};
  std::atomic<int32_t> editorHeight{740};
  // The SoundFont synthesiser and the preview's program and mix per channel.
  std::atomic<QvSynth*> synth{nullptr};
  double synthSampleRate = 0.0;
  // The synthesiser renders at the block rate divided by this (it goes up to
  // 96 kHz); its output is brought up to the block rate by interpolation.
  int32_t synthOversampling = 1;
  int32_t synthPhase = 0;
  float synthLast[2] = {0.0f, 0.0f};
  float synthNext[2] = {0.0f, 0.0f};
  juce::AudioBuffer<float> synthScratch;
  juce::String synthError;
  std::atomic<bool> synthAllOffPending{false};
  int32_t tailSamples = 0;
  std::array<std::atomic<int32_t>, 16> programs{};
  std::atomic<uint32_t> programPendingMask{0};
  std::array<std::array<std::atomic<int32_t>, 4>, 16> partMix;
  std::atomic<uint32_t> partMixPendingMask{0};
  juce::Synthesiser sineSynth;
  // The looping preview, guarded by previewLock.
  juce::SpinLock previewLock;
  std::vector<PreviewEvent> previewEvents;
  int32_t previewLength = 0;
  bool previewLoop = false;
  int32_t previewPosition = 0;
  bool previewClickOriginSet = false;
  double previewClickOrigin = 0.0;
  double previewClickBarBeats = 4.0;
  double previewSamplesPerBeat = 1.0;
  size_t previewNextIndex = 0;
  std::atomic<bool> previewPlaying{false};
  std::atomic<bool> previewResetPending{false};
  NoteCounts previewMidiNoteCounts{};
  std::atomic<bool> previewPerPartChannels{false};
  std::atomic<bool> previewMidiOut{false};
  std::atomic<float> masterGain{0.8f};
  std::atomic<int32_t> activeMask{-1};
  // Live playback, guarded by liveLock.
  juce::SpinLock liveLock;
  std::vector<LiveEvent> liveEvents;
  size_t liveNextIndex = 0;
  double liveLastBeat = -1.0;
  // Whether liveLastBeat is the end of a block that emitted (not the -1.0 of
  // a start, a stop or a flush).
  bool liveLastBeatSet = false;
  std::atomic<bool> liveActive{false};
  std::atomic<bool> liveFlushPending{false};
  std::atomic<bool> livePerPartChannels{false};
  bool liveHostWasPlaying = false;
  // The host's position as the blocks see it (audio thread): what it last
  // reported, the samples played since, the last block's length, and this
  // block's position (set by the transport step for the live section).
  double hostReportedBeat = std::numeric_limits<double>::quiet_NaN();
  double hostReportedBpm = 120.0;
  juce::Optional<juce::AudioPlayHead::PositionInfo> blockPosition;
  int64_t hostSamplesSinceReport = 0;
  int hostLastBlockSamples = 0;
  bool hostWasPlaying = false;
  double blockHostBeat = 0.0;
  bool blockHostBeatSet = false;
  // How the host's play position moved from the last block to this one (set
  // with blockHostBeat): whether its sample position follows on from the
  // last block's end (nothing when the host gives no sample position), and
  // the beats per sample of this block.
  std::optional<bool> blockPlaysOn;
  double blockBeatsPerSample = 0.0;
  // How far the block's end may lie from where its position and pace put
  // it, in beats (an LV2 host's position read from its bars and beats).
  double blockUncertainty = 0.0;
  // The pace of the host's position in beats per sample: its real advance
  // over its last reports while the host played on and the reported tempo
  // stayed, where that differs from the reported tempo's; those reports
  // (sample and beat positions, the oldest first); the sample position at
  // which the host playing on starts the next block.
  struct HostReport {
    int64_t sample = 0;
    double beat = 0.0;
  };
  double hostBeatsPerSample = 0.0;
  std::array<HostReport, 4> hostReports{};
  size_t hostReportCount = 0;
  std::optional<int64_t> hostNextSample;
  // The LV2 entry's position of the next block (noteHostPosition).
  std::optional<tessiro_plugin::Lv2BlockPosition> hostLv2Position;
  NoteCounts liveNoteCounts{};
  double preparedSampleRate = 48000.0;
  juce::AudioBuffer<float> scratchBuffer;
  // The MIDI the block adds: live playback, the MIDI-out preview and the notes
  // the SoundFont and sine outlets render; merged into the host's buffer at the
  // end of the block. Each block adds at most max(64, its length) events of
  // each, and its synthesisers take at most max(8, length / 16) notes;
  // events beyond wait for the next block.
  static constexpr size_t outCapacity = 16384;
  tessiro_plugin::EventList liveOut{outCapacity};
  tessiro_plugin::EventList previewOut{outCapacity};
  tessiro_plugin::EventList renderOut{outCapacity};
  juce::MidiBuffer mergeScratch;
  // The block-local MIDI of the sine outlet, reserved in prepareToPlay.
  juce::MidiBuffer previewScratch;
  // Echo suppression.
  static constexpr int32_t echoCapacity = 512;
  std::array<EchoRecord, echoCapacity> echoRing{};
  int32_t echoHead = 0;
  int32_t echoCount = 0;
  int64_t echoSampleClock = 0;
  // Where the block before this one started (-1 before the first).
  int64_t echoPreviousBlockStart = -1;
  int64_t echoWindowSamples = 2880;
  std::atomic<int64_t> echoesDropped{0};
  NoteCounts suppressedNoteOns{};
  juce::MidiBuffer echoScratch;
  // The synthesiser is made and destroyed on a thread of its own: a host may
  // prepare and release the processor from its audio thread, and loading the
  // SoundFont takes long. The block plays the sine outlet until it is
  // published. Guarded by synthMutex: the request and what the thread leaves.
  std::mutex synthMutex;
  std::condition_variable synthSettled;
  uint64_t synthGeneration = 0;
  bool synthLoading = false;
  double synthLoadingRate = 0.0;
  std::vector<QvSynth*> retiredSynths;
  juce::ThreadPool synthThread{1};
  juce::ThreadPool pool{1};

  // The walk of the preview events into an event list, at most `budget` of
  // them (audio thread, under previewLock).
  void walkPreviewEvents(tessiro_plugin::EventList& out, int n, float gain, bool perPart, NoteCounts* counts,
                         int budget);
  // Adds the live events whose beats fall in [startBeat, endBeat), at most
  // `budget` of them (audio thread, under liveLock).
  void emitLiveEvents(tessiro_plugin::EventList& out, int n, int startSample, double startBeat, double endBeat,
                      double beatsPerSample, int& budget);

 private:
  struct BlockTransport {
    double startBeat = 0.0;
    bool hostPosition = false;
    bool clockDriven = false;
  };

  void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
  void suppressEchoes(juce::MidiBuffer& midi);
  BlockTransport readTransport(int n);
  void capturePhrase(const juce::MidiBuffer& midi, double startBeat);
  // A position the host reported anew (not one repeated or carried): the
  // pace its position moves at (hostBeatsPerSample).
  void noteHostReport(double beat, std::optional<int64_t> sample, bool playing);
  void liveSection(int n);
  void flushLive();
  void previewSection(juce::AudioBuffer<float>& buffer);
  void renderSoundFontPreview(juce::AudioBuffer<float>& buffer, QvSynth* handle);
  void renderSinePreview(juce::AudioBuffer<float>& buffer);
  void renderSynthTail(juce::AudioBuffer<float>& buffer, QvSynth* handle);
  void softClipScratchInto(juce::AudioBuffer<float>& buffer, int n);
  void clickSection(juce::AudioBuffer<float>& buffer, const BlockTransport& transport);
  void mergeAndRecordEchoes(juce::MidiBuffer& midi, int n);
  void recordEcho(int sample, const uint8_t* data, int size, bool passThrough);
  void resetEchoState();
  void destroySynth();
  // Takes the synthesiser out for the synthesiser thread to destroy (under synthMutex).
  void retireSynth();
  // On the synthesiser thread: destroys the retired ones, then makes the
  // requested one and publishes it unless a newer request came.
  void serviceSynth(uint64_t generation, double rate);
  // Renders the synthesiser into scratchBuffer's two channels at [from, to).
  void renderSynth(QvSynth* handle, int from, int to);
  double blockSampleRate() const;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessiroProcessor)
};
