// The editor's native functions through its registry: the names in their
// order, exactly one answer each, projects, preferences, exports, the update
// check and the host facts. No helper program runs here: the page's view
// shows its message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EditorFiles.h"
#include "PluginEditor.h"
#include "editor_support.hpp"
#include "processor_rig.hpp"

using namespace plugin_test;

namespace {

// Drives the editor's native functions as its page would: a test calls one by name, pumps the
// message loop until the answer arrives, then checks it against files in a scratch home or values
// on the processor. EditorRig runs with no helper, while RecordedEditor starts a fixture script as
// the helper and reads back the events written to it. The hooks for the dialog, the page folder
// and the helper are static, so they are set before the step that needs them and reset afterwards;
// one left set would carry over into the next test.
struct EditorRig {
  ScratchHome home;
  Rig rig;
  // Held by pointer so that it can end before the processor it was built on, and so that a test
  // can put a new editor in its place.
  std::unique_ptr<TessiroEditor> editor;

  // The body runs after home and rig are built, so the editor starts with the scratch home already
  // there.
  EditorRig() { editor = std::make_unique<TessiroEditor>(rig.processor); }
  ~EditorRig() {
    // The editor goes before the members it uses. The dialog hook may hold a lambda that captured
    // a test's locals by reference, so it must not outlive the test.
    editor.reset();
    TessiroEditor::dialogForTesting = nullptr;
  }

  // Calls a function and waits for its answer; counts the answers.
  juce::var call(const char* name, juce::Array<juce::var> args = {}, int* answers = nullptr) {
    // Shared with the callback: if the wait gives up, a late answer still writes to live memory
    // and not to a frame that has ended. The count is kept apart from the value because a void
    // value is a possible answer.
    auto count = std::make_shared<int>(0);
    auto value = std::make_shared<juce::var>();
    editor->callNativeFunction(name, args, [count, value](const juce::var& v) {
      ++*count;
      *value = v;
    });
    pumpUntil([&] { return *count > 0; });
    if (answers != nullptr) *answers = *count;
    // The marker text tells silence from a void answer, which is what an unknown name gets.
    return *count > 0 ? *value : juce::var("<no answer>");
  }
};

// Compared index by index with the editor's list, so a function added, removed or moved there
// needs the same change at the same place here.
const char* const kRegistry[] = {
    "qvGenerate", "qvNotation", "qvEngineVersion", "qvPreviewVoice", "qvExportMidi", "qvExportFile", "qvHaptic",
    "qvWindowInsets", "qvSystemAccessibility", "qvPagePainted", "qvKeepAwake", "qvDeferBottomEdge", "qvMenuState",
    "qvShareFiles", "qvPrintFile", "qvBluetoothMidi", "qvOpenUrl", "qvDragPasteboardMidi", "qvSetScoreDropsEnabled",
    "qvImportMidi", "qvProjectList", "qvProjectRead", "qvProjectPiece", "qvProjectWrite", "qvProjectDelete", "qvProjectRename",
    "qvImportProject", "qvStartMidiDrag", "qvClockStart", "qvMetronome", "qvMetronomeVolume", "qvClockStop",
    "qvSetArmed", "qvEchoesDropped", "qvGetCapturedPhrase", "qvGetState", "qvSetState", "qvCheckForUpdate",
    "qvGetUpdatePrefs", "qvSetUpdatePrefs", "qvPreviewStart", "qvLiveStart", "qvLiveStop", "qvPreviewStop",
    "qvPreviewSetMix", "qvProgramChange", "qvPartMix", "qvCursorRelayActive", "qvResizeGrip", "qvSetCursor",
    "qvHostInfo", "qvCanControlTransport", "qvTransportPlay", "qvSetHostSpaceForwarding"};

}  // namespace

// Calls the functions without arguments, so it also shows that a missing argument still brings an
// answer.
TEST(EditorRegistry, TheFiftyFourFunctionsAreRegisteredInOrderAndEachAnswersOnce) {
  EditorRig r;
  // Keeps the loop below on this machine: the update check meets a local 404, and a dialog returns
  // the empty file at once, as if cancelled.
  OneAnswerServer server(OneAnswerServer::answer(404, "missing"));
  r.rig.processor.updateManifestUrl = server.url();
  TessiroEditor::dialogForTesting = [](bool, const juce::String&, const juce::File&, const juce::String&) { return juce::File(); };

  const auto functions = TessiroEditor::nativeFunctions();
  // Must stop the test on failure: the next loop indexes kRegistry by the editor's count and would
  // read past its end if that were larger.
  ASSERT_EQ(functions.size(), std::size(kRegistry));
  for (size_t i = 0; i < functions.size(); ++i) EXPECT_STREQ(functions[i].name, kRegistry[i]) << i;

  // The processor's functions are the bridge's own, in the bridge's order.
  std::vector<std::string> fromBridge, expected;
  // A null method marks an entry the editor passes on to the bridge; the others it answers itself.
  for (const auto& f : functions)
    if (f.method == nullptr) fromBridge.emplace_back(f.name);
  for (const auto& f : TessiroBridge::functions()) expected.emplace_back(f.name);
  EXPECT_EQ(fromBridge, expected);

  for (const auto& f : functions) {
    SCOPED_TRACE(f.name);
    int answers = 0;
    r.call(f.name, {}, &answers);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(answers, 1);
  }
  // Some of the calls may leave work on the processor's pool; it has to drain before the rig is
  // taken down.
  pumpUntil([&] { return r.rig.processor.pool.getNumJobs() == 0; });
  int answers = 0;
  // An unknown name is answered with void, so a page waiting on it is not left hanging.
  EXPECT_TRUE(r.call("qvNoSuchFunction", {}, &answers).isVoid());
  EXPECT_EQ(answers, 1);
}

TEST(EditorRegistry, StubsAndHostFactsAnswerTheirFixedValues) {
  EditorRig r;
  const struct {
    const char* name;
    const char* json;
  } cases[] = {
      {"qvHaptic", "true"},
      {"qvWindowInsets", R"({"leading": 0})"},
      {"qvSystemAccessibility", R"({"increaseContrast": false, "showBorders": false})"},
      {"qvPagePainted", "true"},
      {"qvKeepAwake", "true"},
      {"qvDeferBottomEdge", "true"},
      {"qvMenuState", "true"},
      {"qvBluetoothMidi", "false"},
      {"qvShareFiles", "false"},
      {"qvPrintFile", "true"},
      {"qvCursorRelayActive", "false"},
      {"qvSetCursor", "true"},
      {"qvResizeGrip", "false"},
      {"qvCanControlTransport", "\"false\""},
      {"qvSetHostSpaceForwarding", "false"},
      {"qvEngineVersion", "\"1.1.1\""},
      {"qvHostInfo", R"("{\"wrapper\":\"Undefined\",\"host\":\"Unknown\",\"kind\":\"instrument\"}")"},
  };
  // Comparing as one line of JSON keeps the types apart: a boolean prints as false, a text as
  // "false" in quotes. So qvCanControlTransport answers a text, and qvHostInfo a text that itself
  // holds JSON, hence the escaped quotes.
  for (const auto& c : cases) EXPECT_EQ(juce::JSON::toString(r.call(c.name), true), c.json) << c.name;
  EXPECT_EQ(r.call("qvResizeGrip", {"query"}), juce::var(false));
  EXPECT_EQ(r.call("qvOpenUrl", {"Support"}), juce::var(true));  // opens nothing
  // Checked before the call so that the later check proves the call set the flag.
  EXPECT_FALSE(r.rig.processor.transportPlayRequest.load());
  EXPECT_EQ(r.call("qvTransportPlay"), juce::var(true));
  EXPECT_TRUE(r.rig.processor.transportPlayRequest.load());

  // No SoundFont prepared: the sine voice, with the reason.
  r.rig.processor.synthError = "SoundFont not found; install Tessiro or set TESSIRO_SOUNDFONT";
  // The answer is JSON inside a text and has to be parsed before its members can be read; the
  // processor's error comes through unchanged as the detail.
  const juce::var voice = juce::JSON::parse(r.call("qvPreviewVoice").toString());
  EXPECT_EQ(voice["voice"].toString(), "sine");
  EXPECT_EQ(voice["detail"].toString(), "SoundFont not found; install Tessiro or set TESSIRO_SOUNDFONT");
}

TEST(EditorProjects, ThePageKeepsItsProjectsInTheDocumentsFolder) {
  EditorRig r;
  const juce::File folder = r.home.projects();
  EXPECT_EQ(r.call("qvProjectList").toString(), "[]");
  EXPECT_EQ(r.call("qvProjectWrite", {"Song.tsr", "{\"a\": 1,\n \"b\": [2, 3]}"}), juce::var(true));
  // The line feed given becomes a carriage return and line feed on disk.
  EXPECT_EQ(folder.getChildFile("Song.tsr").loadFileAsString(), "{\"a\": 1,\r\n \"b\": [2, 3]}");
  // Written straight to disk, so this read does not depend on qvProjectWrite. Of its three
  // top-level members, name and project are kept and b is dropped.
  ASSERT_TRUE(folder.getChildFile("Tune.tsr").replaceWithText("{\"name\": \"Tune\",\n \"project\": {\"tempo\": 90}, \"b\": [2]}"));
  const juce::var tune = r.call("qvProjectRead", {"Tune.tsr"});
  // A read answers a handle and a number of pieces; the text is then fetched by handle and index,
  // counted from 0.
  EXPECT_EQ(r.call("qvProjectPiece", {tune["read"], 0}).toString(), "{\"name\":\"Tune\",\"project\":{\"tempo\":90}}");
  // Removed so that the list further down holds two files.
  ASSERT_TRUE(folder.getChildFile("Tune.tsr").deleteFile());
  // Read, its document comes in one piece without its white space and without the top-level members a
  // song does not use, as the desktop program reads its project files; then it is let go.
  const juce::var read = r.call("qvProjectRead", {"Song.tsr"});
  EXPECT_EQ(static_cast<int>(read["pieces"]), 1);
  // Both members of this song, a and b, are dropped, which leaves an empty object. Handing over
  // the last piece ends the read, so the same request again answers an empty text.
  EXPECT_EQ(r.call("qvProjectPiece", {read["read"], 0}).toString(), "{}");
  EXPECT_EQ(r.call("qvProjectPiece", {read["read"], 0}).toString(), "");
  // An empty text writes nothing and keeps the file.
  EXPECT_EQ(r.call("qvProjectWrite", {"Song.tsr", ""}), juce::var(false));
  // A name that leads out of the projects folder is refused.
  EXPECT_EQ(r.call("qvProjectWrite", {"../Song.tsr", "x"}), juce::var(false));
  // Unchanged by the two refused writes: 8 bytes for the first line, 2 for its line ending and 13
  // for the second line make 23.
  EXPECT_EQ(folder.getChildFile("Song.tsr").getSize(), 23);

  ASSERT_EQ(r.call("qvProjectWrite", {"Other.tsr", "other"}), juce::var(true));
  const juce::var list = juce::JSON::parse(r.call("qvProjectList").toString());
  // Must stop the test on failure, since the loop below dereferences getArray(), which is null for
  // anything but an array.
  ASSERT_EQ(list.size(), 2);
  juce::StringArray names;
  for (const auto& entry : *list.getArray()) {
    names.add(entry["file"].toString());
    EXPECT_TRUE(entry["savedAt"].toString().containsChar('T'));
    EXPECT_EQ(static_cast<juce::int64>(entry["size"]), folder.getChildFile(entry["file"].toString()).getSize());
  }
  // Sorted because the order of the listing is not part of what is checked.
  names.sort(false);
  EXPECT_EQ(names.joinIntoString(","), "Other.tsr,Song.tsr");

  // A rename never replaces an existing project: both files stay as they were, and the next rename
  // of the same source succeeds.
  EXPECT_EQ(r.call("qvProjectRename", {"Song.tsr", "Other.tsr"}), juce::var(false));  // target taken
  EXPECT_EQ(r.call("qvProjectRename", {"Song.tsr", "Renamed.tsr"}), juce::var(true));
  EXPECT_FALSE(folder.getChildFile("Song.tsr").exists());
  // A file that is not there answers an empty text, not an error object.
  EXPECT_EQ(r.call("qvProjectRead", {"Song.tsr"}).toString(), "");
  EXPECT_EQ(r.call("qvProjectDelete", {"Renamed.tsr"}), juce::var(true));
  EXPECT_EQ(r.call("qvProjectDelete", {"Renamed.tsr"}), juce::var(false));
  EXPECT_TRUE(folder.getChildFile("Other.tsr").existsAsFile());
}

// A stored project is read as the desktop program reads its project files:
// bounded, its failures naming the cause, and handed over in pieces small
// enough for one message each, cut between characters.
TEST(EditorProjects, StoredProjectsAreReadWithinTheSongBoundsAndInPieces) {
  EditorRig r;
  const juce::File folder = r.home.projects();
  ASSERT_TRUE(folder.createDirectory());
  // The refusal's text without the reader's own words, and its kind.
  const auto refusal = [&](const char* name) {
    const juce::var answer = r.call("qvProjectRead", {name});
    // The cut at " (" drops the parser's detail, which may vary; a message without a parenthesis
    // is kept whole.
    return answer["error"].toString().upToFirstOccurrenceOf(" (", false, false) + " | " + answer["kind"].toString();
  };
  // One text of 8,388,609 characters, one more than 8 MiB. The file is far below the limit on file
  // size, so it is the length of the text that is refused.
  const std::string long_text = "[\"" + std::string((8 << 20) + 1, 'x') + "\"]";
  ASSERT_TRUE(folder.getChildFile("Text.tsr").replaceWithData(long_text.data(), long_text.size()));
  EXPECT_EQ(refusal("Text.tsr"), "cannot read Text.tsr: it holds more than a song can | more-than-a-song");
  ASSERT_TRUE(folder.getChildFile("Cut.tsr").replaceWithText("{\"a\": [1, 2"));
  EXPECT_EQ(refusal("Cut.tsr"), "cannot read Cut.tsr: it is not a JSON document | not-json");
  {
    // Seeks to offset 536,870,911 and writes two bytes, giving 536,870,913 bytes, one over 512
    // MiB, without writing the gap in between. The block closes the stream before the file is
    // read.
    juce::FileOutputStream large(folder.getChildFile("Large.tsr"));
    ASSERT_TRUE(large.openedOk() && large.write("[]", 2) && large.setPosition((int64_t{512} << 20) - 1) &&
                large.writeByte(' ') && large.writeByte(' '));
  }
  EXPECT_EQ(refusal("Large.tsr"), "cannot read Large.tsr: the file is larger than 512 MiB | too-large");
  EXPECT_EQ(r.call("qvProjectRead", {"None.tsr"}).toString(), "");

  // 20,000 texts of 1,000 "é" (two bytes each): 40 MB in five pieces, which
  // join again to its document (a character cut in two would not).
  std::string texts, compact;
  // Each text is 2,002 bytes with its quotes. The compact document is 20,000 of them, 19,999
  // commas and two brackets: 40,060,001 bytes.
  std::string text = "\"";
  for (int i = 0; i < 1000; ++i) text += "\xc3\xa9";
  text += "\"";
  for (int i = 0; i < 20000; ++i) {
    texts += (i > 0 ? ", " : "[") + text;
    compact += (i > 0 ? "," : "[") + text;
  }
  texts += "]";
  compact += "]";
  ASSERT_TRUE(folder.getChildFile("Long.tsr").replaceWithData(texts.data(), texts.size()));
  const juce::var read = r.call("qvProjectRead", {"Long.tsr"});
  ASSERT_EQ(static_cast<int>(read["pieces"]), 5);
  std::string whole;
  // Fetched in ascending order, because the read ends once its last piece is handed over.
  for (int i = 0; i < 5; ++i) {
    const juce::String piece = r.call("qvProjectPiece", {read["read"], i}).toString();
    // The limit is in UTF-8 bytes, not characters; here nearly every character takes two.
    EXPECT_LE(piece.getNumBytesAsUTF8(), tessiro_plugin::PiecedRead::kPieceBytes) << i;
    whole += piece.toStdString();
  }
  // A plain truth check, so a mismatch does not print two texts of 40 MB.
  EXPECT_TRUE(whole == compact);
  // The read is let go with its last piece; a new read stands in for an old one.
  EXPECT_EQ(r.call("qvProjectPiece", {read["read"], 0}).toString(), "");
  ASSERT_TRUE(folder.getChildFile("Song.tsr").replaceWithText("[1]"));
  // This read is never fetched. The second one displaces it, and its old handle then answers an
  // empty text, not the newer document.
  const juce::var first = r.call("qvProjectRead", {"Song.tsr"});
  ASSERT_TRUE(folder.getChildFile("Song.tsr").replaceWithText("{}"));
  const juce::var second = r.call("qvProjectRead", {"Song.tsr"});
  EXPECT_EQ(r.call("qvProjectPiece", {first["read"], 0}).toString(), "");
  EXPECT_EQ(r.call("qvProjectPiece", {second["read"], 0}).toString(), "{}");
}

TEST(EditorPage, EachLoadingOfThePageStartsFromTheStateAndPreferencesAsTheyAreNow) {
  EditorRig r;
  const juce::File ui = r.home.root.getChildFile("ui");
  ASSERT_TRUE(ui.createDirectory());
  ASSERT_TRUE(ui.getChildFile("index.html").replaceWithText("<head><script type=\"module\" src=\"/a.js\"></script></head>"));
  TessiroEditor::uiFolderForTesting = ui;
  // The editor takes the page folder while it is being built, so the hook can be reset right after
  // and the files are still served from there. The new editor is made before the old one is
  // destroyed.
  r.editor = std::make_unique<TessiroEditor>(r.rig.processor);
  TessiroEditor::uiFolderForTesting = juce::File();
  const auto served = [&](const char* path) {
    const auto found = r.editor->provideResource(path);
    return found ? found->data.toString() : juce::String("<missing>");
  };
  const auto start = [&] {
    // The script assigns one JSON object; the text between the first "= " and the last semicolon
    // is that object. The lambda requests it anew at each call, as a reload of the page would.
    const juce::String text = served(tessiro_plugin::kStartScriptPath);
    return juce::JSON::parse(text.fromFirstOccurrenceOf("= ", false, false).upToLastOccurrenceOf(";", false, false));
  };
  // Both paths give the index page with the start script put ahead of the page's own module, so
  // its values are there when the module runs.
  for (const char* path : {"/", "/index.html"})
    EXPECT_EQ(served(path), "<head><script src=\"/tessiro-plugin-start.js\"></script><script type=\"module\" src=\"/a.js\"></script></head>");
  EXPECT_EQ(start()["state"].toString(), "{}");
  EXPECT_EQ(start()["preferences"].toString(), "{}");
  // The page names the folder where an export's save dialog starts.
  EXPECT_EQ(start()["exportFolder"].toString(), r.home.projects().getFullPathName());
  // Changed after the editor was made: the script must be built when it is requested, not once at
  // construction.
  r.call("qvSetState", {"{\"format\":\"tessiro-plugin-page\"}"});
  r.call("qvSetUpdatePrefs", {"{\"format\":\"tessiro-plugin-preferences\"}"});
  EXPECT_EQ(start()["state"].toString(), "{\"format\":\"tessiro-plugin-page\"}");
  EXPECT_EQ(start()["preferences"].toString(), "{\"format\":\"tessiro-plugin-preferences\"}");
  // The page's other files are served as they are.
  ASSERT_TRUE(ui.getChildFile("a.js").replaceWithText("<script>"));
  EXPECT_EQ(served("/a.js"), "<script>");
}

TEST(EditorUpdates, PreferencesAndTheCheckGoThroughTheirFiles) {
  EditorRig r;
  EXPECT_EQ(r.call("qvGetUpdatePrefs").toString(), "{}");
  // The answer is JSON inside a text, so the quotes are part of it.
  EXPECT_EQ(r.call("qvSetUpdatePrefs", {"{\"skip\":\"1.2\"}"}).toString(), "\"ok\"");
  EXPECT_EQ(r.home.root.getChildFile(".config/Tessiro/update-prefs.json").loadFileAsString(), "{\"skip\":\"1.2\"}");
  EXPECT_EQ(r.call("qvGetUpdatePrefs").toString(), "{\"skip\":\"1.2\"}");
  // An empty text clears the preferences, and the next read answers an empty object again.
  EXPECT_EQ(r.call("qvSetUpdatePrefs", {""}).toString(), "\"ok\"");
  EXPECT_EQ(r.call("qvGetUpdatePrefs").toString(), "{}");
  EXPECT_EQ(r.call("qvSetUpdatePrefs").toString(), "\"ok\"");
  // A write that fails says so.
  r.home.root.getChildFile(".config/Tessiro").deleteRecursively();
  // A plain file where the folder should be makes the write fail whatever rights the user has,
  // which changed permissions would not do for root.
  r.home.root.getChildFile(".config/Tessiro").replaceWithText("a file");
  EXPECT_EQ(r.call("qvSetUpdatePrefs", {"{}"}).toString(), "\"The update preferences could not be saved.\"");

  const std::string manifest = R"({"version":"9.9.9"})";
  {
    // Each server gives one answer, so the second check needs a new one and a new address.
    OneAnswerServer server(OneAnswerServer::answer(200, manifest));
    r.rig.processor.updateManifestUrl = server.url();
    EXPECT_EQ(r.call("qvCheckForUpdate").toString().toStdString(), manifest);
  }
  // The same manifest under a 404: the status decides, and the body is not passed on.
  OneAnswerServer server(OneAnswerServer::answer(404, manifest));
  r.rig.processor.updateManifestUrl = server.url();
  EXPECT_EQ(r.call("qvCheckForUpdate").toString(), "");
}

TEST(EditorExports, ExportsGoThroughATemporaryFileAndTheDialog) {
  EditorRig r;
  std::vector<juce::String> titles;
  // Captured by reference below, so assigning to it later changes what the next dialog returns.
  // Its folder is made here because an export does not make it.
  juce::File chosen = r.home.root.getChildFile("out/chosen");
  chosen.getParentDirectory().createDirectory();
  std::vector<juce::File> starts;
  TessiroEditor::dialogForTesting = [&](bool save, const juce::String& title, const juce::File& start, const juce::String&) {
    titles.push_back((save ? "save " : "open ") + title);
    starts.push_back(start);
    return chosen;
  };
  const juce::String pdf = juce::Base64::toBase64("%PDF", 4);
  const juce::File temp = tessiro_plugin::privateTempFolder();

  // The kind is matched without regard to case, and the temporary file gets the lower-case
  // extension.
  EXPECT_EQ(r.call("qvExportFile", {pdf, "score", "PDF"}), juce::var(true));
  EXPECT_EQ(chosen.loadFileAsString(), "%PDF");
  EXPECT_TRUE(temp.getChildFile("score.pdf").existsAsFile());
  EXPECT_EQ(r.call("qvExportFile", {pdf, "score", "txt"}), juce::var(false));
  EXPECT_EQ(r.call("qvExportFile", {pdf}), juce::var(false));  // no kind
  // An extension already there is recognised in capitals and not added twice; an empty name, as in
  // the next export, falls back to a default.
  EXPECT_EQ(r.call("qvExportMidi", {pdf, "Song.MID"}), juce::var(true));
  EXPECT_TRUE(temp.getChildFile("Song.MID").existsAsFile());
  EXPECT_EQ(r.call("qvExportMidi", {pdf, ""}), juce::var(true));
  EXPECT_TRUE(temp.getChildFile("Tessiro harmony.mid").existsAsFile());
  EXPECT_EQ(r.call("qvExportMidi", {"", "x"}), juce::var(false));
  // Six exports but three dialogs: the unknown kind, the missing kind and the empty data are
  // refused before one opens.
  EXPECT_EQ(titles, (std::vector<juce::String>{"save Export PDF", "save Export harmony MIDI", "save Export harmony MIDI"}));
  // In a home without a Music folder the save dialog starts in the projects
  // folder, which is there (the page names it), with the file's name.
  ASSERT_FALSE(r.home.root.getChildFile("Music").exists());
  EXPECT_EQ(starts, (std::vector<juce::File>{r.home.projects().getChildFile("score.pdf"), r.home.projects().getChildFile("Song.MID"),
                                             r.home.projects().getChildFile("Tessiro harmony.mid")}));
  EXPECT_TRUE(r.home.projects().isDirectory());

  // A place where nothing can be written answers why, and writes nothing.
  const juce::File kept = chosen;
  // The list is built before chosen is first reassigned, so the second place lies inside the file
  // exported above. On Linux error 2 is a missing path and 20 a path through something that is not
  // a folder.
  for (const auto& [place, error] : std::vector<std::pair<juce::File, juce::String>>{
           {r.home.root.getChildFile("Music/Song.mid"), "(os error 2)"},  // a folder that is not there
           {chosen.getChildFile("Song.mid"), "(os error 20)"}}) {  // inside a file
    chosen = place;
    const juce::var answer = r.call("qvExportMidi", {pdf, "Song"});
    EXPECT_TRUE(answer["error"].toString().endsWith(error)) << juce::JSON::toString(answer);
    EXPECT_EQ(answer["path"].toString(), place.getFullPathName());
    EXPECT_FALSE(place.exists());
  }
  chosen = kept;

  // Imports answer the chosen file, with its name for MIDI, a project read as a stored one is; a
  // cancelled dialog the empty text.
  chosen.replaceWithText("MThd");
  starts.clear();
  const juce::var midi = r.call("qvImportMidi");
  EXPECT_EQ(starts, std::vector<juce::File>{r.home.root});  // no Music folder: the home folder
  EXPECT_EQ(midi["name"].toString(), "chosen");
  EXPECT_EQ(midi["base64"].toString(), juce::Base64::toBase64("MThd", 4));
  EXPECT_EQ(r.call("qvImportProject")["error"].toString().upToFirstOccurrenceOf(" (", false, false),
            "cannot read chosen: it is not a JSON document");
  chosen.replaceWithText("[ 1 ]");
  // An import answers a handle just as qvProjectRead does, and its text is fetched through the
  // same qvProjectPiece.
  const juce::var project = r.call("qvImportProject");
  EXPECT_EQ(project["name"].toString(), "chosen");
  EXPECT_EQ(r.call("qvProjectPiece", {project["read"], 0}).toString(), "[1]");
  chosen = juce::File();
  EXPECT_EQ(r.call("qvImportProject").toString(), "");

  // Printing a document needs the page shown; a drag needs its file.
  EXPECT_EQ(r.call("qvPrintFile", {juce::JSON::parse(R"({"name":"p","base64":"JVBERg=="})")}), juce::var(false));
  EXPECT_EQ(r.call("qvStartMidiDrag", {"", "none"}), juce::var(false));
}

TEST(EditorWindow, OpensAtTheStoredSizeWithinLimitsAndStoresItsSize) {
  EditorRig r;
  EXPECT_GE(r.editor->getWidth(), 930);
  EXPECT_GE(r.editor->getHeight(), 555);
  r.editor->setSize(1000, 600);
  // The size is kept on the processor, which outlives the editor, so the next editor can open with
  // it.
  EXPECT_EQ(r.rig.processor.editorWidth.load(), 1000);
  EXPECT_EQ(r.rig.processor.editorHeight.load(), 600);
  EXPECT_EQ(r.editor->pageView()->getBounds(), r.editor->getLocalBounds());
  // Without its helper the view says so instead of showing a page.
  EXPECT_FALSE(r.editor->pageView()->pageShown());
  EXPECT_TRUE(r.editor->pageView()->message().isNotEmpty());
  // One file of a known kind among those dragged is enough, and capitals in its extension do not
  // matter.
  EXPECT_TRUE(r.editor->isInterestedInFileDrag({"/x/a.txt", "/x/B.MIDI"}));
  EXPECT_FALSE(r.editor->isInterestedInFileDrag({"/x/a.xml"}));
  EXPECT_FALSE(r.editor->isInterestedInFileDrag({}));
  // Score files such as .xml are taken after the page has asked for them; before that the same
  // drag is refused.
  r.call("qvSetScoreDropsEnabled", {true});
  EXPECT_TRUE(r.editor->isInterestedInFileDrag({"/x/a.xml"}));
}

TEST(EditorWindow, ASongTooLargeForThePageIsSaidAndKeptInTheHost) {
  // Built by hand and not with EditorRig, because the state and the helper hook have to be set
  // before the editor exists.
  ScratchHome home;
  Rig rig;
  // 52 MiB of letters, 54,525,952 characters, in one stored value.
  const juce::String song = "{\"format\":\"tessiro-plugin-page\",\"version\":1,\"storage\":{\"qv-session-v1\":\"" +
                            juce::String::repeatedString("a", 52 * 1024 * 1024) + "\"}}";
  rig.processor.stateText = song;
  // A helper that does start is named here, so the size of the song is what keeps the process from
  // running.
  TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_TEST_FIXTURES "/record_channel.sh");
  auto editor = std::make_unique<TessiroEditor>(rig.processor);
  editor->pageView()->startHelper();
  TessiroEditor::helperForTesting = juce::File();
  EXPECT_EQ(editor->pageView()->helperProcess(), -1);
  EXPECT_TRUE(editor->pageView()->message().contains("too large")) << editor->pageView()->message();
  editor.reset();
  // Closing the editor after the failure must not overwrite the song with an empty or shortened
  // state.
  EXPECT_EQ(rig.processor.stateText, song);
}

namespace {

// An editor whose helper only records what the editor sends it.
struct RecordedEditor {
  ScratchHome home;
  Rig rig;
  // Its initialiser uses home, so it has to stay declared after it.
  juce::File record = home.root.getChildFile("channel.jsonl");
  std::unique_ptr<TessiroEditor> editor;

  RecordedEditor() {
    // Set before the helper starts, since a child process takes its environment at that moment.
    setenv("TSR_CHANNEL_RECORD", record.getFullPathName().toRawUTF8(), 1);
    TessiroEditor::helperForTesting = juce::File(TSR_PLUGIN_TEST_FIXTURES "/record_channel.sh");
    editor = std::make_unique<TessiroEditor>(rig.processor);
    editor->pageView()->startHelper();
    TessiroEditor::helperForTesting = juce::File();
  }
  ~RecordedEditor() { editor.reset(); }

  // The events sent since the last call, as "name payload" lines.
  std::vector<std::string> events() {
    // Gives the messages time to reach the script and the script time to write its lines.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    std::vector<std::string> out;
    const juce::String text = record.loadFileAsString();
    juce::StringArray lines;
    // Takes up where the last call stopped. The empty set of quote characters keeps the quotes
    // inside the JSON from joining lines.
    lines.addTokens(text.substring(seen), "\n", "");
    seen = text.length();
    for (const auto& line : lines) {
      // The empty piece after the last line break parses to void, has no type and is skipped, as
      // are messages that are not events.
      const juce::var m = juce::JSON::parse(line);
      if (m["type"].toString() == "event")
        out.push_back((m["name"].toString() + " " + juce::JSON::toString(m["payload"], true)).toStdString());
    }
    return out;
  }
  // Counted in characters, as substring expects, not in bytes.
  int seen = 0;
};

}  // namespace

TEST(EditorEvents, TempoAndTransportAreSentOnChangeAndTheStopNoticeOnce) {
  RecordedEditor r;
  auto& p = r.rig.processor;
  EXPECT_TRUE(r.events().empty());  // nothing runs: no event

  // The test plays the audio side by writing the processor's values, then calls the timer itself.
  p.liveActive.store(true);
  p.hostTempoSeen.store(true);
  p.currentBpm.store(120.0);
  r.editor->timerCallback();
  const std::vector<std::string> first = r.events();
  EXPECT_EQ(first, (std::vector<std::string>{R"(qvHostTempo {"bpm": 120.0, "looping": false})",
                                             R"(qvHostTransport {"beats": 0.0, "playing": false})"}));
  // A move of 0.0005 bpm is too small to report; 0.002 from the last tempo sent is enough.
  p.currentBpm.store(120.0005);
  r.editor->timerCallback();
  EXPECT_TRUE(r.events().empty());
  p.currentBpm.store(120.002);
  r.editor->timerCallback();
  EXPECT_EQ(r.events(), (std::vector<std::string>{R"(qvHostTempo {"bpm": 120.002, "looping": false})"}));
  // After more than a second the unchanged tempo is sent again, while the unchanged transport is
  // not.
  juce::Thread::sleep(1010);
  r.editor->timerCallback();
  EXPECT_EQ(r.events(), (std::vector<std::string>{R"(qvHostTempo {"bpm": 120.002, "looping": false})"}));

  // An armed capture keeps the transport reports going after live playing has ended.
  p.liveActive.store(false);
  p.captureArmed.store(true);
  p.transportPlaying.store(true);
  p.transportBeats.store(2.5);
  r.editor->timerCallback();
  EXPECT_EQ(r.events(), (std::vector<std::string>{R"(qvHostTransport {"beats": 2.5, "playing": true})"}));
  // 0.00005 of a beat is below what counts as a move.
  p.transportBeats.store(2.50005);
  r.editor->timerCallback();
  EXPECT_TRUE(r.events().empty());
  // With neither live playing nor capture, one notice says stopped, although the host still plays.
  // It carries the beat last sent, 2.5 and not 2.50005, and the second timer call adds nothing.
  p.captureArmed.store(false);
  r.editor->timerCallback();
  r.editor->timerCallback();
  EXPECT_EQ(r.events(), (std::vector<std::string>{R"(qvHostTransport {"playing": false, "beats": 2.5})"}));
}

TEST(EditorEvents, DragsAndDropsReachThePage) {
  RecordedEditor r;
  const juce::File midi = r.home.root.getChildFile("m.mid");
  midi.replaceWithText("MThd");
  const juce::String path = midi.getFullPathName();
  r.editor->fileDragEnter({"/x/a.txt"}, 0, 0);  // nothing the page could take
  r.editor->fileDragEnter({path}, 0, 0);
  r.editor->fileDragExit({path});
  // The drop first ends the drag with its own false, then sends the MIDI file and passes over the
  // text file beside it. The expected list thus has one true, two false (exit and drop) and the
  // dropped file.
  r.editor->filesDropped({r.home.root.getChildFile("a.txt").getFullPathName(), path}, 0, 0);
  const std::string data = juce::Base64::toBase64("MThd", 4).toStdString();
  EXPECT_EQ(r.events(), (std::vector<std::string>{"qvMidiDragOver true", "qvMidiDragOver false", "qvMidiDragOver false",
                                                  R"(qvMidiDropped {"data": ")" + data +
                                                      R"(", "name": "m", "fileName": "m.mid"})"}));
}
