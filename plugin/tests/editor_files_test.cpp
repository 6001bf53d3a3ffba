// The editor's page files, dropped files, the drag pasteboard, projects,
// temporary files, the update check and its sizes, without a web view.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "EditorFiles.h"
#include "EditorLayout.h"
#include "EditorResources.h"
#include "UpdateCheck.h"
#include "editor_support.hpp"

using namespace tessiro_plugin;
using plugin_test::OneAnswerServer;
using plugin_test::ScratchHome;

namespace {

// An ASSERT returns only from the function it stands in, and that function must return void. A
// failed write is recorded here, but the calling test carries on.
void writeBytes(const juce::File& file, const juce::String& text) {
  file.getParentDirectory().createDirectory();
  ASSERT_TRUE(file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// A file of `size` bytes that starts with `head`.
void writeSized(const juce::File& file, const juce::String& head, juce::int64 size) {
  // Growing a file with truncate fills it with zero bytes, so files at the size limits need no
  // large buffers. Only the head carries content.
  writeBytes(file, head);
  ASSERT_EQ(truncate(file.getFullPathName().toRawUTF8(), size), 0);
}

// A missing resource becomes a readable word, so a failed expectation can print what was found.
juce::String text(const std::optional<PageResource>& r) { return r ? r->data.toString() : juce::String("<none>"); }

}  // namespace

TEST(EditorResources, ServesTheUiFolderWithItsMimeTableAndRefusesEscapes) {
  ScratchHome home;
  const juce::File ui = home.root.getChildFile("ui");
  writeBytes(ui.getChildFile("index.html"), "<p>page</p>");
  writeBytes(ui.getChildFile("style.CSS"), "css");
  writeBytes(ui.getChildFile("font.woff2"), "font");
  writeBytes(ui.getChildFile("assets/app.js"), "js");
  writeBytes(ui.getChildFile("LICENSE"), "plain");
  writeBytes(home.root.getChildFile("secret.txt"), "secret");
  // The link lies inside the page folder but leads outside it. A check of the path text alone
  // would let it through.
  ASSERT_EQ(symlink(home.root.getChildFile("secret.txt").getFullPathName().toRawUTF8(),
                    ui.getChildFile("link.js").getFullPathName().toRawUTF8()),
            0);
  const juce::File exe = home.root.getChildFile("bin/Tessiro.so");

  // Extensions are matched with case, so "style.CSS" falls back to the general type. A ".." that
  // stays inside the folder is served, as in "/assets/../assets/app.js", while one that climbs out
  // finds nothing. The percent-encoded form finds nothing either, and a folder such as "/assets"
  // is no resource.
  const struct {
    const char* path;
    const char* body;  // nullptr: not found
    const char* mime;
  } cases[] = {
      {"/", "<p>page</p>", "text/html"},
      {"/index.html", "<p>page</p>", "text/html"},
      {"/style.CSS", "css", "application/octet-stream"},
      {"/font.woff2", "font", "font/woff2"},
      {"/assets/app.js", "js", "text/javascript"},
      {"/assets/../assets/app.js", "js", "text/javascript"},
      {"/LICENSE", "plain", "application/octet-stream"},
      {"/assets", nullptr, nullptr},
      {"/missing.js", nullptr, nullptr},
      {"/../secret.txt", nullptr, nullptr},
      {"/assets/../../secret.txt", nullptr, nullptr},
      {"/%2e%2e/secret.txt", nullptr, nullptr},
      {"/link.js", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = provideResourceFrom(c.path, ui, exe);
    // Rows without a body expect no resource at all, so there is no type to compare and the loop
    // moves on.
    if (c.body == nullptr) {
      EXPECT_FALSE(found.has_value()) << text(found);
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->data.toString(), c.body);
    EXPECT_EQ(found->mimeType, c.mime);
  }
}

TEST(EditorResources, WithoutAUiFolderOnlyTheStartPageIsServedAndItIsTheBuiltInOne) {
  // This path need not exist. It is passed on so that the built-in page can name the place that
  // was searched.
  const juce::File exe("/opt/bundle/Contents/x86_64-linux/Tessiro.so");
  for (const char* path : {"/", "/index.html"}) {
    const auto found = provideResourceFrom(path, {}, exe);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(found->mimeType, "text/html");
    const juce::String page = found->data.toString();
    EXPECT_TRUE(page.startsWith("<html><body style='background:#141420;color:#eee;font-family:system-ui;padding:24px'>"
                                "<h2>Tessiro panel assets are missing</h2>"));
    EXPECT_TRUE(page.contains("Looked next to: /opt/bundle/Contents/x86_64-linux/Tessiro.so"));
    EXPECT_TRUE(page.endsWith("</p></body></html>"));
  }
  // Other paths get no substitute, so a missing script is reported as missing rather than answered
  // with HTML.
  EXPECT_FALSE(provideResourceFrom("/app.js", {}, exe).has_value());
}

TEST(EditorResources, TheStartScriptGoesBeforeThePagesOwnScriptsAndCarriesItsTextsExactly) {
  const juce::String tag = "<script src=\"/tessiro-plugin-start.js\"></script>";
  // The rows show the order of preference for the insertion point: before the first script tag,
  // else before the closing head tag, else at the very start of the page. Tag names are found in
  // either case, and the rest of the page stays as it was.
  const struct {
    const char* page;
    const char* expected;  // "@" stands for the tag
  } pages[] = {
      {"<head><meta charset=\"UTF-8\" /><script type=\"module\" src=\"/assets/i.js\"></script></head><body><script>x</script>",
       "<head><meta charset=\"UTF-8\" />@<script type=\"module\" src=\"/assets/i.js\"></script></head><body><script>x</script>"},
      {"<HEAD><SCRIPT src=a.js></SCRIPT></HEAD>", "<HEAD>@<SCRIPT src=a.js></SCRIPT></HEAD>"},
      {"<head><title>t</title></head><body></body>", "<head><title>t</title>@</head><body></body>"},
      {"<p>no head</p>", "@<p>no head</p>"},
  };
  for (const auto& p : pages) EXPECT_EQ(withStartScript(p.page), juce::String(p.expected).replace("@", tag)) << p.page;

  // Quotes, backslashes, control characters, U+2028 and text beyond the
  // first plane: plain ASCII escapes that a script reads back as they were.
  EXPECT_EQ(scriptString(juce::String::fromUTF8("a\"b\\c\n\x07</script>\xc3\xa9\xe2\x80\xa8\xf0\x9f\x8e\xb5")),
            R"("a\"b\\c\u000a\u0007</script>\u00e9\u2028\ud83c\udfb5")");
  // The state is JSON, but it is placed in the script as a string literal, so its quotes are
  // escaped and the page receives text rather than an object. The songUnreadable entry is written
  // only when the flag is set.
  const PageResource script = startScript("{\"k\":1}", "");
  EXPECT_EQ(script.mimeType, "text/javascript");
  EXPECT_EQ(script.data.toString(), "window.__tessiroPluginStart = {\"state\": \"{\\\"k\\\":1}\", \"preferences\": \"\", \"hostStates\": 0};\n");
  // A song that could not be read is said.
  EXPECT_EQ(startScript("{}", "", true, 7).data.toString(),
            "window.__tessiroPluginStart = {\"state\": \"{}\", \"preferences\": \"\", \"songUnreadable\": true, \"hostStates\": 7};\n");
}

TEST(EditorResources, TheUiFolderIsFoundInTheBundleWithinFourFolders) {
  ScratchHome home;
  const juce::File bundle = home.root.getChildFile("Tessiro.vst3");
  const juce::File exe = bundle.getChildFile("Contents/x86_64-linux/Tessiro.so");
  exe.getParentDirectory().createDirectory();
  const juce::File ui = bundle.getChildFile("Contents/Resources/ui");
  const juce::File fallback = home.root.getChildFile("dist");
  writeBytes(fallback.getChildFile("index.html"), "dev");

  // A folder named index.html does not make a page folder.
  ui.getChildFile("index.html").createDirectory();
  // An empty File is the answer for "no page folder". The fallback takes its place in the next
  // call.
  EXPECT_EQ(findUiFolder(exe, {}), juce::File());
  EXPECT_EQ(findUiFolder(exe, fallback), fallback);
  ui.getChildFile("index.html").deleteRecursively();
  writeBytes(ui.getChildFile("index.html"), "page");
  // The fallback still exists here, so this shows that the bundle's own folder comes first.
  EXPECT_EQ(findUiFolder(exe, fallback), ui);

  // Four folders are examined: x86_64-linux, Contents, Tessiro.vst3 and its parent.
  const juce::File deep = exe.getParentDirectory().getChildFile("a/b/c/d/Tessiro.so");
  // From this depth the four folders examined are d, c, b and a. Contents would be the sixth, so
  // the bundle's pages are out of reach.
  deep.getParentDirectory().createDirectory();
  EXPECT_EQ(findUiFolder(deep, {}), juce::File());
  // Two levels less are enough: b, a, x86_64-linux and then Contents, whose Resources/ui is found
  // as the fourth and last try.
  EXPECT_EQ(findUiFolder(exe.getParentDirectory().getChildFile("a/b/Tessiro.so"), {}), ui);
  // The folder a is the fourth one seen from the deep path, so pages placed beside it are found.
  writeBytes(exe.getParentDirectory().getChildFile("a/Resources/ui/index.html"), "near");
  EXPECT_EQ(findUiFolder(deep, {}), exe.getParentDirectory().getChildFile("a/Resources/ui"));
}

TEST(EditorDrops, DroppedFilesFollowTheLimitsAndTheScoreSwitch) {
  ScratchHome home;
  const juce::File f = home.root;
  // The limits are inclusive: a file of exactly the limit is read, and one byte more is refused.
  writeSized(f.getChildFile("exact.mid"), "MThd", kMidiDropLimit);
  writeSized(f.getChildFile("over.mid"), "MThd", kMidiDropLimit + 1);
  writeSized(f.getChildFile("score.musicxml"), "<score-partwise>", kScoreDropLimit);
  writeSized(f.getChildFile("big.mxl"), "PK", kScoreDropLimit + 1);
  writeBytes(f.getChildFile("song.xml"), "<score-partwise/>");
  writeBytes(f.getChildFile("b.mid"), "MThd-b");
  writeBytes(f.getChildFile("a.txt"), "text");
  f.getChildFile("empty.mid").create();
  // A folder with a MIDI name must not count as a MIDI file, so the answer is the same as for a
  // wrong file type.
  f.getChildFile("x.mid").createDirectory();
  const auto path = [&](const char* name) { return f.getChildFile(name).getFullPathName(); };

  const char* notMidi = "That does not look like a MIDI file. Drop a .mid or .midi.";
  const char* noScore = "No MIDI file or MusicXML score found. Please drop a .mid, .musicxml or .mxl file.";
  // The score switch decides whether "song.xml" is accepted and which refusal text is used. With
  // several files the first suitable one is read, so "a.txt" is passed over for "b.mid". An empty
  // file gets its own message, and an empty list is answered like a drop without MIDI.
  const struct {
    juce::StringArray paths;
    bool scores;
    const char* error;     // nullptr: the file is read
    const char* fileName;  // the file read
  } cases[] = {
      {{path("exact.mid")}, false, nullptr, "exact.mid"},
      {{path("over.mid")}, false, "That MIDI file is too large to import.", nullptr},
      {{path("score.musicxml")}, true, nullptr, "score.musicxml"},
      {{path("big.mxl")}, true, "That score is too large to import.", nullptr},
      {{path("x.mid")}, false, notMidi, nullptr},
      {{path("song.xml")}, false, notMidi, nullptr},
      {{path("song.xml")}, true, nullptr, "song.xml"},
      {{path("a.txt")}, true, noScore, nullptr},
      {{path("a.txt"), path("b.mid")}, false, nullptr, "b.mid"},
      {{path("empty.mid")}, false, "That file could not be read. Try exporting it from your DAW first.", nullptr},
      {{}, false, notMidi, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.joinIntoString(" ") + (c.scores ? " with scores" : ""));
    const juce::var answer = droppedFileAnswer(c.paths, c.scores);
    if (c.error != nullptr) {
      EXPECT_EQ(answer["error"].toString(), c.error);
      // An answer carries either an error or data, never both, and the two branches of this loop
      // check each side of that.
      EXPECT_FALSE(answer.hasProperty("data"));
      continue;
    }
    EXPECT_FALSE(answer.hasProperty("error")) << answer["error"].toString();
    const juce::File read = f.getChildFile(c.fileName);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(read.loadFileAsData(bytes));
    // The data is the whole file in Base64, zero padding included. The name drops the extension
    // ("exact") while fileName keeps it ("exact.mid").
    EXPECT_EQ(answer["data"].toString(), juce::Base64::toBase64(bytes.getData(), bytes.getSize()));
    EXPECT_EQ(answer["name"].toString(), read.getFileNameWithoutExtension());
    EXPECT_EQ(answer["fileName"].toString(), c.fileName);
  }
}

TEST(EditorDrops, ThePasteboardAcceptsByContentWithinTheLimitsAndKeepsAFreshCapture) {
  ScratchHome home;
  const juce::File f = home.root;
  writeBytes(f.getChildFile("melody.txt"), "MThd....");
  writeBytes(f.getChildFile("fake.mid"), "not midi");
  // A byte order mark, white space and the XML declaration all stand before the root element, so
  // recognising a score by content has to look past them.
  const std::string score = "\xEF\xBB\xBF\n  <?xml version='1.0'?><score-partwise version='4.0'/>";
  ASSERT_TRUE(f.getChildFile("score.musicxml").replaceWithData(score.data(), score.size()));
  writeSized(f.getChildFile("huge.musicxml"), "<score-partwise>", 20 * 1024 * 1024);
  writeSized(f.getChildFile("large.mid"), "MThd", kMidiDropLimit + 1);
  const auto path = [&](const char* name) { return f.getChildFile(name).getFullPathName(); };
  // Each offer raises the change count, which stands for a new drag. The paths alone would not do,
  // because the same file can be dragged twice.
  const auto offer = [&](juce::StringArray paths) {
    dragPasteboard().paths = std::move(paths);
    ++dragPasteboard().changeCount;
  };
  // The first two rows set content against name: "melody.txt" has a MIDI header and is taken,
  // while "fake.mid" has none and is not. The last row shows that an unsuitable file does not hide
  // a suitable one after it. Nothing offered is an empty file name, not an error text.
  const struct {
    juce::StringArray paths;
    bool scores;
    const char* fileName;  // "": nothing offered
  } cases[] = {
      {{path("melody.txt")}, false, "melody.txt"},
      {{path("fake.mid")}, false, ""},
      {{path("score.musicxml")}, false, ""},
      {{path("score.musicxml")}, true, "score.musicxml"},
      {{path("huge.musicxml")}, true, ""},
      {{path("large.mid")}, false, ""},
      {{path("large.mid")}, true, ""},
      {{path("fake.mid"), path("melody.txt")}, false, "melody.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.joinIntoString(" ") + (c.scores ? " with scores" : ""));
    // Without the reset, the capture of the row before could answer for a row that expects
    // nothing.
    resetDragCache();
    offer(c.paths);
    // The first argument is false while hovering and true for the drop. The last is the time in
    // seconds, passed in so that ages can be tested without waiting.
    const juce::var answer = dragPasteboardAnswer(false, c.scores, 100.0);
    EXPECT_EQ(answer["fileName"].toString(), c.fileName);
    EXPECT_EQ(answer["data"].toString().isEmpty(), juce::String(c.fileName).isEmpty());
  }

  // Hovering reads once per drag; a drop after the pasteboard let go answers
  // from the capture within ten seconds, once.
  resetDragCache();
  offer({path("melody.txt")});
  EXPECT_EQ(dragPasteboardAnswer(false, false, 100.0)["fileName"].toString(), "melody.txt");
  // The file no longer looks like MIDI, yet the next hover still names it. The answer therefore
  // comes from the capture and not from a second read.
  writeBytes(f.getChildFile("melody.txt"), "changed");
  EXPECT_EQ(dragPasteboardAnswer(false, false, 101.0)["fileName"].toString(), "melody.txt");
  // An empty pasteboard does not discard the capture. The hover at 109.0 and the drop at 109.5 are
  // both less than ten seconds after the first read at 100.0.
  offer({});
  EXPECT_EQ(dragPasteboardAnswer(false, false, 109.0)["fileName"].toString(), "melody.txt");
  EXPECT_EQ(dragPasteboardAnswer(true, false, 109.5)["fileName"].toString(), "melody.txt");
  // The drop before used the capture up, so a second drop a moment later gets nothing.
  EXPECT_EQ(dragPasteboardAnswer(true, false, 109.6)["data"].toString(), "");
  offer({path("fake.mid")});
  // The MIDI header is put back so that the next offer can be read and captured again, this time
  // at 200.0.
  writeBytes(f.getChildFile("melody.txt"), "MThd");
  offer({path("melody.txt")});
  EXPECT_EQ(dragPasteboardAnswer(false, false, 200.0)["fileName"].toString(), "melody.txt");
  offer({});
  // The age is 210.0 - 200.0, exactly ten seconds, and that is already too old: the limit itself
  // is excluded.
  EXPECT_EQ(dragPasteboardAnswer(true, false, 210.0)["data"].toString(), "");  // ten seconds old
  // The cache outlives this test, so it is emptied to keep a capture from reaching the next one.
  resetDragCache();
}

TEST(EditorProjects, ProjectNamesAreCheckedBeforeTheFolderIsTouched) {
  ScratchHome home;
  const juce::File folder = projectsFolder();
  EXPECT_EQ(folder, home.projects());
  // The scratch home makes no Documents folder, so asking for the projects folder must have
  // created it.
  EXPECT_TRUE(folder.isDirectory());
  // The refused names cover the empty name, separators of more than one system, a leading dot, a
  // double dot inside the name, a wrong extension and the bare word "tsr" without its dot. Each
  // gives an empty File.
  for (const char* refused : {"", "a/b.tsr", "a\\b.tsr", "a:b.tsr", ".hidden.tsr", "x..y.tsr", "song.json", "tsr"})
    EXPECT_EQ(projectFileNamed(folder, refused), juce::File()) << refused;
  // The extension is compared without regard to case, and the name is returned as it was typed.
  EXPECT_EQ(projectFileNamed(folder, "Song.TSR"), folder.getChildFile("Song.TSR"));
  // A new project needs a legal name; an existing file keeps its own.
  EXPECT_EQ(projectFileNamed(folder, "what?.tsr"), juce::File());
  writeBytes(folder.getChildFile("what?.tsr"), "{}");
  EXPECT_EQ(projectFileNamed(folder, "what?.tsr"), folder.getChildFile("what?.tsr"));
  folder.getChildFile("dir.tsr").createDirectory();
  // An existing entry is accepted only as a file. A folder with a project's name is refused.
  EXPECT_EQ(projectFileNamed(folder, "dir.tsr"), juce::File());
}

TEST(EditorProjects, SavedAtIsLocalTimeWithItsOffset) {
  const char* saved = std::getenv("TZ");
  // The value is copied at once, because the text getenv points to may change or vanish when
  // setenv runs.
  const std::string before = saved ? saved : "";
  // 2026-01-15 13:05:09.250 UTC
  const juce::int64 at = 1768482309250LL;
  // In TZ strings the sign counts hours west of UTC, so "<+01>-1" lies one hour east: 13:05 UTC
  // reads 14:05 with +01:00. "<-0330>3:30" lies west and gives 09:35. A zero offset is written as
  // "Z", not as +00:00.
  const struct {
    const char* zone;
    const char* text;
  } cases[] = {
      {"<+01>-1", "2026-01-15T14:05:09.250+01:00"},
      {"UTC0", "2026-01-15T13:05:09.250Z"},
      {"<-0330>3:30", "2026-01-15T09:35:09.250-03:30"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    // The C library takes over a changed TZ when tzset is called, so it follows each change,
    // including the restoring one.
    tzset();
    EXPECT_EQ(savedAtText(at), c.text) << c.zone;
  }
  // A variable that was not set is removed again rather than left empty, since an empty TZ is not
  // the same as none. The checks above are EXPECTs, so a failure still reaches this point.
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(EditorTempFiles, TheTemporaryFolderIsPrivateAndNeverFollowsALink) {
  ScratchHome home;
  // The scratch home has pointed XDG_RUNTIME_DIR at this folder.
  const juce::File runtime = home.root.getChildFile("run");
  const juce::File folder = privateTempFolder();
  ASSERT_EQ(folder, runtime.getChildFile("Tessiro"));
  struct stat info {};
  ASSERT_EQ(stat(folder.getFullPathName().toRawUTF8(), &info), 0);
  // The mask keeps only the permission bits: the owner may do everything, group and others
  // nothing.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The name is made legal and keeps an extension it already has.
  const juce::String midi = juce::Base64::toBase64("MThd", 4);
  // The extension is compared without case, so "Song.MID" does not become "Song.MID.mid".
  EXPECT_EQ(writeTempFile(midi, "Song.MID", "mid"), folder.getChildFile("Song.MID"));
  EXPECT_EQ(writeTempFile(midi, "", "mid"), folder.getChildFile("Tessiro harmony.mid"));
  // A slash in the name must not lead into a subfolder, so the file's parent is still the
  // temporary folder.
  EXPECT_EQ(writeTempFile(midi, "a/b", "mid").getParentDirectory(), folder);
  // Empty data and data that does not decode both give an empty File.
  EXPECT_EQ(writeTempFile("", "x", "mid"), juce::File());
  EXPECT_EQ(writeTempFile("!!!not base64", "x", "mid"), juce::File());

  // A link in the target's place is replaced, and what it pointed at is kept.
  const juce::File victim = home.root.getChildFile("victim.txt");
  writeBytes(victim, "keep");
  // The link is planted under the very name the next write will use. Writing through it would
  // overwrite the victim.
  ASSERT_EQ(symlink(victim.getFullPathName().toRawUTF8(), folder.getChildFile("x.mid").getFullPathName().toRawUTF8()), 0);
  const juce::File written = writeTempFile(midi, "x", "mid");
  EXPECT_EQ(written.loadFileAsString(), "MThd");
  EXPECT_FALSE(written.isSymbolicLink());
  EXPECT_EQ(victim.loadFileAsString(), "keep");

  // A folder that is a link, or a file, is refused.
  folder.deleteRecursively();
  // The link leads to an ordinary folder that could be written to, so a refusal can only come from
  // its being a link.
  ASSERT_EQ(symlink(home.root.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
  EXPECT_EQ(privateTempFolder(), juce::File());
  EXPECT_EQ(writeTempFile(midi, "y", "mid"), juce::File());
  // The returned value alone would not show a stray write, so the link's target is searched for
  // the file as well.
  EXPECT_FALSE(home.root.getChildFile("y.mid").exists());
  // unlink removes the link itself and leaves the scratch folder behind it alone. The name is then
  // free for a plain file.
  unlink(folder.getFullPathName().toRawUTF8());
  writeBytes(folder, "file");
  EXPECT_EQ(privateTempFolder(), juce::File());
}

TEST(EditorLayout, ZoomInitialSizeAndGripFollowTheLimits) {
  // Zoom is measured against 1240 by 740 and held between 0.75 and 1.0. A width of 1116 gives 1116
  // / 1240 = 0.9, twice the width still gives 1.0, and 100 by 100 stops at 0.75.
  const struct {
    int width, height;
    double zoom;
  } zooms[] = {{1240, 740, 1.0}, {930, 555, 0.75}, {1116, 740, 0.9}, {2480, 740, 1.0}, {100, 100, 0.75}};
  for (const auto& z : zooms) EXPECT_DOUBLE_EQ(layout::panelZoom(z.width, z.height), z.zoom) << z.width << "x" << z.height;

  // On a 1280 by 800 screen the panel opens 200 narrower and 120 lower than the screen. On the
  // small screen it stops at the minimum of 930 by 555, and on the large one the wanted size is
  // kept.
  EXPECT_EQ(layout::initialSize(1240, 740, 1280, 800), (layout::Size{1080, 680}));
  EXPECT_EQ(layout::initialSize(1240, 740, 1024, 600), (layout::Size{930, 555}));
  EXPECT_EQ(layout::initialSize(1240, 740, 3840, 2400), (layout::Size{1240, 740}));

  // The arguments after the size are the pointer's position at the start of the drag and its
  // position now. The movement is added to the starting size, then limited.
  const layout::Size start{1240, 740};
  EXPECT_EQ(layout::gripSize(start, 500, 500, 500 - 440, 500), (layout::Size{930, 740}));   // 800 wide
  EXPECT_EQ(layout::gripSize(start, 500, 500, 500 + 2760, 500), (layout::Size{3840, 740}));  // 4000 wide
  EXPECT_EQ(layout::gripSize(start, 0, 0, 0, 2260), (layout::Size{1240, 2400}));              // 3000 high
  // The movement is rounded, not the sum: -10.5 becomes -11 and 740 - 11 = 729. Rounding 729.5
  // instead would give 730.
  EXPECT_EQ(layout::gripSize(start, 0, 0, 10.5, -10.5), (layout::Size{1251, 729}));           // halves away from zero

  // A window inside the area stays; one off the edge comes back; one too tall
  // gets its top at the top of the area, one too wide keeps its x.
  EXPECT_EQ(layout::placement(100, 100, 800, 600, 0, 0, 1920, 1080), std::make_pair(100, 100));
  // The right edge would be at 1500 + 800 = 2300, so x moves back to 1920 - 800 = 1120, and the
  // negative y becomes 0.
  EXPECT_EQ(layout::placement(1500, -50, 800, 600, 0, 0, 1920, 1080), std::make_pair(1120, 0));
  EXPECT_EQ(layout::placement(-30, 200, 2000, 1200, 0, 40, 1920, 1040), std::make_pair(-30, 40));
}

TEST(EditorUpdates, TheManifestIsPassedOnOnlyForASuccessfulShortAnswer) {
  const std::string manifest = R"({"version":"1.2.0"})";
  // A body of 65536 bytes is the longest passed on; one byte more gives nothing rather than a cut
  // text. An error status gives nothing even with a valid manifest as its body. The redirect's
  // Location header is inserted at position 16, just behind the status line and its line break.
  const struct {
    std::string response;
    std::string expected;
  } cases[] = {
      {OneAnswerServer::answer(200, manifest), manifest},
      {OneAnswerServer::answer(404, "<h1>not here</h1>"), ""},
      {OneAnswerServer::answer(500, manifest), ""},
      {OneAnswerServer::answer(200, std::string(65536, 'x')), std::string(65536, 'x')},
      {OneAnswerServer::answer(200, std::string(65537, 'x')), ""},
      {OneAnswerServer::answer(301, "").insert(16, "Location: http://127.0.0.1:1/x\r\n"), ""},
      {"garbage\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    // The server answers a single connection, so every row needs its own.
    OneAnswerServer server(c.response);
    EXPECT_EQ(fetchUpdateManifest(server.url()).toStdString(), c.expected) << c.response.substr(0, 40);
  }
  // Nothing listening.
  std::string closed;
  {
    OneAnswerServer server(OneAnswerServer::answer(200, "x"));
    closed = server.url();
    // This request uses up the one answer. When the block ends the listener is closed, which
    // leaves a well-formed address with nobody behind it.
    fetchUpdateManifest(closed);
  }
  EXPECT_EQ(fetchUpdateManifest(closed), "");
}
