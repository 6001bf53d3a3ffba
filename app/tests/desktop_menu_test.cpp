// The native menu bar's tree, its kept handles and the commands that keep it
// in step with the page.

#include <gtest/gtest.h>

#include <string>

#include "desktop/desktop.hpp"
#include "fake_platform.hpp"

namespace {

using app_lib::menu::Item;
using app_lib::menu::Kind;
using app_test::DesktopApp;
using app_test::FakeApp;
using app_test::invoke;

// One line per item: kind, id, text, accelerator and the off states
// ("disabled", "checked"), indented by depth.
void render(const Item& item, int depth, std::string& out) {
  // Indexed by the numeric value of Kind, so the names must stay in the enum's order, and a new
  // kind needs its name added here.
  static const char* kKinds[] = {"item", "check", "menu", "standard", "---"};
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kKinds[static_cast<int>(item.kind())];
  if (item.kind() != Kind::Separator) {
    // Id, accelerator and the off states are printed only when they are set. A line without
    // "disabled" or "checked" therefore also asserts that the item is enabled and unchecked, and
    // the standard items show no id because theirs is empty.
    if (!item.id().empty()) out += " " + item.id();
    out += " \"" + item.text() + "\"";
    if (!item.accelerator().empty()) out += " [" + item.accelerator() + "]";
    if (!item.enabled()) out += " disabled";
    if (item.checked()) out += " checked";
  }
  out += "\n";
  for (const auto& child : item.children()) render(*child, depth + 1, out);
}

// The bar itself gets no line; its menus start at depth 0, so they stand at the left margin and
// their items two spaces in.
std::string render_bar(const Item& bar) {
  std::string out;
  for (const auto& menu : bar.children()) render(*menu, 0, out);
  return out;
}

// Compared as one string, so order, nesting and every space count. The accelerator of "Previous
// Version" is "CmdOrCtrl+[" and the bracket after it comes from render(); "Next Version" ends in
// two closing brackets for the same reason. The literal ends with a newline because render()
// closes each item with one.
const char* const kStartTree = R"(menu tsr:menu-app "Tessiro"
  item tsr:open-about "About Tessiro"
  item tsr:check-updates "Check for Updates…"
  item tsr:open-settings "Settings…" [CmdOrCtrl+,]
  ---
  standard "Services"
  ---
  standard "Hide Tessiro"
  standard "Hide Others"
  standard "Show All"
  ---
  standard "Quit Tessiro"
menu tsr:menu-file "File"
  item tsr:start-fresh "Start Fresh" [CmdOrCtrl+Shift+N]
  ---
  item tsr:open-project "Open Project…" [CmdOrCtrl+O]
  menu tsr:menu-open-recent "Open Recent"
    item tsr:clear-recent "Clear Menu" disabled
  item tsr:save-project "Save Project…" [CmdOrCtrl+S]
  item tsr:save-project-as "Save Project As…" [CmdOrCtrl+Shift+S]
  ---
  item tsr:import-midi "Import…"
  item tsr:export-midi "Export MIDI…"
  item tsr:print "Print…" [CmdOrCtrl+P]
menu tsr:menu-edit "Edit"
  item tsr:undo "Undo" [CmdOrCtrl+Z]
  item tsr:redo "Redo" [CmdOrCtrl+Shift+Z]
  ---
  standard "Cut"
  standard "Copy"
  standard "Paste"
  standard "Select All"
  ---
  item tsr:split-at-playhead "Split at Playhead" [CmdOrCtrl+E]
  item tsr:insert-bars "Insert Bars…"
  item tsr:delete-bars "Delete Bars"
  menu tsr:menu-tidy "Tidy"
    item tsr:tidy-into-key "Move into Key"
    item tsr:tidy-close-gaps "Close Gaps"
    item tsr:tidy-join "Join Notes"
  ---
  item tsr:previous-version "Previous Version" [CmdOrCtrl+[]
  item tsr:next-version "Next Version" [CmdOrCtrl+]]
menu tsr:menu-view "View"
  check tsr:show-grid "Grid" [CmdOrCtrl+1] checked
  check tsr:show-score "Sheet Music" [CmdOrCtrl+2]
  ---
  check tsr:color-voices "Color Voices"
  item tsr:toggle-keyboard "Show Keyboard" [K] disabled
  ---
  item tsr:view-fit "Fit to Notes"
  menu tsr:menu-follow "Follow the Playhead"
    check tsr:follow-smoothly "Smoothly"
    check tsr:follow-by-page "By Page"
  menu tsr:menu-snap "Snap"
    check tsr:snap-off "Off"
    check tsr:snap-whole "1"
    check tsr:snap-half "1/2"
    check tsr:snap-quarter "1/4"
    check tsr:snap-eighth "1/8"
    check tsr:snap-sixteenth "1/16"
    check tsr:snap-thirty-second "1/32"
    ---
    check tsr:snap-triplet "Triplet"
  check tsr:view-scale-numbers "Scale Numbers"
menu tsr:menu-transport "Transport"
  item tsr:transport-play "Play / Stop" [Space]
  item tsr:transport-record "Record"
  item tsr:transport-play-selection "Play from Selection" [Shift+Space]
  ---
  check tsr:transport-loop "Loop"
  check tsr:transport-metronome "Metronome"
menu tsr:menu-window "Window"
  standard "Minimize"
  standard "Zoom"
  ---
  standard "Full Screen"
menu tsr:menu-help "Help"
  item tsr:open-documentation "Help Center" [CmdOrCtrl+Shift+/]
  ---
  item tsr:open-shortcuts "Keyboard Shortcuts" [CmdOrCtrl+/]
  item tsr:start-tutorial "Replay Guided Tutorial"
  item tsr:test-sound "Test Sound"
  item tsr:send-feedback "Send Feedback…"
  ---
  check tsr:toggle-tooltips "Show Tooltips" checked
  check tsr:toggle-contextual-help "Show Contextual Help"
)";

// The DesktopApp base is built first, so app and platform are ready when the menu is installed.
// The check is an EXPECT because gtest's ASSERT macros return from the function, which a
// constructor doesn't allow.
struct InstalledMenu : DesktopApp {
  InstalledMenu() {
    const auto installed = app_lib::install_native_menu(app);
    EXPECT_TRUE(installed.ok()) << installed.error();
  }
  std::string tree() { return render_bar(*platform->menu); }
  // Only for ids that are in the tree, as the result is dereferenced directly. The item is looked
  // up afresh on each call, so a check made after a command sees the menu as it is then.
  const Item& find(const std::string& id) { return *platform->menu->find(id); }
  // Folds a reply into one string, so a single comparison covers both outcomes. A command with
  // nothing to return answers the JSON text "null", and a failure is told apart by its "error: "
  // prefix.
  std::string answer(const std::string& name, const std::string& args) {
    const auto reply = invoke(app, name, args);
    return reply.ok() ? reply.value() : "error: " + reply.error();
  }
};

TEST(NativeMenu, StartsWithTheFixedTreeAndItsKeptHandles) {
  InstalledMenu m;
  EXPECT_EQ(m.tree(), kStartTree);
  const auto* synced = m.app.state<app_lib::SyncedMenuItems>();
  ASSERT_NE(synced, nullptr);
  // The size is asserted before the entries are indexed, so a shorter list stops the test instead
  // of reading past its end. First, thirteenth and last entry then pin the order.
  ASSERT_EQ(synced->items.size(), 26u);
  EXPECT_EQ(synced->items.front().id, "tsr:print");
  EXPECT_EQ(synced->items[12].id, "tsr:transport-loop");
  EXPECT_EQ(synced->items.back().id, "tsr:snap-triplet");
  // The id stored beside each handle must be the id of the item it points to; otherwise a command
  // would change a different item from the one named.
  for (const auto& entry : synced->items) EXPECT_EQ(entry.item->id(), entry.id);
  const auto* predefined = m.app.state<app_lib::PredefinedMenuItems>();
  ASSERT_NE(predefined, nullptr);
  ASSERT_EQ(predefined->items.size(), 12u);
  // Standard items carry no id in the tree, so they are kept under keys of their own. Counting the
  // standard lines in kStartTree gives five under Tessiro, four under Edit and three under Window,
  // twelve in all; Zoom is the eleventh, hence index 10.
  EXPECT_EQ(predefined->items[10].first, "tsr:predefined-zoom");
  EXPECT_EQ(predefined->items[10].second->text(), "Zoom");
}

// A plain FakeApp lacks the platform that DesktopApp supplies, so the setup has to report an error
// as its result.
TEST(NativeMenu, WithoutAWindowSystemTheSetupFails) {
  FakeApp app;
  const auto installed = app_lib::install_native_menu(app);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "no window system");
}

TEST(MenuCommands, AnswerTheirTextsWhenTheMenuIsNotBuilt) {
  FakeApp app;
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // The texts of the item, edit and recent commands: the dispatcher's tests.
  const Case cases[] = {
      {"sync_view_menu", R"({"score":true,"colorVoices":false})", "View menu items are not initialized"},
      {"sync_help_toggles", R"({"tooltips":true,"contextual":false})", "Help toggle menu items are not initialized"},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(app, c.name, c.args);
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error);
  }
  // Without a menu the labels are still stored.
  EXPECT_EQ(invoke(app, "localize_menu", R"({"labels":{"tsr:clear-recent":"Leeren"}})").value(), "null");
  // The second argument of get() is the fallback for an id without a label. Getting "Leeren" and
  // not "Clear Menu" proves the label was stored although there was no item to rename.
  EXPECT_EQ(app.state<app_lib::MenuLabels>()->get("tsr:clear-recent", "Clear Menu"), "Leeren");
}

TEST(MenuCommands, LocalizeMenuNeedsTheLabelStore) {
  // An application whose start-up registered no label store.
  struct NoLabels : app_lib::AppHandle {
    // Stays empty for the whole test, which is the one condition under test; the other overrides
    // succeed or do nothing so that no different error can come first.
    app_lib::StateRegistry states_;
    app_lib::Pools pools_{1, 1};
    tsr::Status emit(std::string_view, const app_lib::Value&) override { return tsr::ok_status(); }
    tsr::Status emit_to(std::string_view, std::string_view, const app_lib::Value&) override { return tsr::ok_status(); }
    // Runs the function at once on the calling thread, so its effects are complete when the call
    // returns.
    void run_on_main(std::function<void()> fn) override { fn(); }
    tsr::Status open_url(std::string_view) override { return tsr::ok_status(); }
    app_lib::Pools& pools() override { return pools_; }
    app_lib::StateRegistry& states() override { return states_; }
    std::shared_ptr<app_lib::ChannelSink> channel_sink() override { return nullptr; }
  } bare;
  const auto answer = app_lib::localize_menu(bare, {{"tsr:menu-file", "Datei"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "menu labels are not initialized");
  // Without a store the built-in text is used. The flag says whether the keyboard is shown, so
  // true gives the text for hiding it.
  EXPECT_EQ(app_lib::keyboard_item_text(bare, true), "Hide Keyboard");
}

TEST(MenuCommands, RecentProjectsKeepEightEntriesAndAClearItem) {
  InstalledMenu m;
  // Ten labels go in and the first eight stay, with their position from 0 to 7 as the end of their
  // id. The separator appears and the clear item is enabled only while there are entries; the
  // empty list further down leaves just the disabled clear item.
  EXPECT_EQ(m.answer("sync_recent_projects", R"({"labels":["a","b","c","d","e","f","g","h","i","j"]})"), "null");
  std::string ten;
  // Rendering starts from the submenu at depth 0, so the expected text is indented less than the
  // same menu in kStartTree.
  render(m.find("tsr:menu-open-recent"), 0, ten);
  EXPECT_EQ(ten, R"(menu tsr:menu-open-recent "Open Recent"
  item tsr:open-recent:0 "a"
  item tsr:open-recent:1 "b"
  item tsr:open-recent:2 "c"
  item tsr:open-recent:3 "d"
  item tsr:open-recent:4 "e"
  item tsr:open-recent:5 "f"
  item tsr:open-recent:6 "g"
  item tsr:open-recent:7 "h"
  ---
  item tsr:clear-recent "Clear Menu"
)");
  // The submenu is rebuilt on each sync, so the new label must also be taken from the store when
  // the clear item is made again, as the next call shows.
  EXPECT_EQ(m.answer("localize_menu", R"({"labels":{"tsr:clear-recent":"Menü leeren"}})"), "null");
  EXPECT_EQ(m.answer("sync_recent_projects", R"({"labels":[]})"), "null");
  std::string none;
  render(m.find("tsr:menu-open-recent"), 0, none);
  EXPECT_EQ(none, "menu tsr:menu-open-recent \"Open Recent\"\n  item tsr:clear-recent \"Menü leeren\" disabled\n");
}

TEST(MenuCommands, LocalizeMenuRenamesItemsMenusAndPredefinedItemsButNotUndo) {
  InstalledMenu m;
  // Undo and redo get their text from this command, since it names the step that would be undone.
  // The label map sent next also holds both ids and must overwrite neither the texts nor the
  // disabled state of redo.
  EXPECT_EQ(m.answer("sync_edit_menu", R"({"undoText":"Undo Add Note","redoText":"Redo","canUndo":true,"canRedo":false})"),
            "null");
  EXPECT_EQ(m.answer("localize_menu", R"({"labels":{"tsr:menu-file":"Datei","tsr:print":"Drucken…",
    "tsr:predefined-zoom":"Zoomen","tsr:undo":"Rückgängig","tsr:redo":"Wiederholen","tsr:snap-off":"Aus",
    "tsr:toggle-keyboard:show":"Tastatur zeigen"}})"),
            "null");
  EXPECT_EQ(m.find("tsr:menu-file").text(), "Datei");
  EXPECT_EQ(m.find("tsr:print").text(), "Drucken…");
  EXPECT_EQ(m.find("tsr:snap-off").text(), "Aus");
  EXPECT_EQ(m.app.state<app_lib::PredefinedMenuItems>()->items[10].second->text(), "Zoomen");
  EXPECT_EQ(m.find("tsr:undo").text(), "Undo Add Note");
  EXPECT_FALSE(m.find("tsr:redo").enabled());
  EXPECT_EQ(m.find("tsr:redo").text(), "Redo");
  // This item has two labels, one under ":show" and one under ":hide", and the current keyboard
  // state picks between them. The keyboard hasn't been reported as shown yet, so the show text
  // applies.
  EXPECT_EQ(m.find("tsr:toggle-keyboard").text(), "Tastatur zeigen");
  // Getting the fallback back means the undo label wasn't even stored, so no later lookup can
  // bring it up.
  EXPECT_EQ(m.app.state<app_lib::MenuLabels>()->get("tsr:undo", "none"), "none");

  // Shown keyboard: a new language redraws the item's hide text; an empty
  // map leaves texts alone and falls back to the built-in one.
  EXPECT_EQ(m.answer("sync_view_menu", R"({"score":true,"colorVoices":false,"keyboard":true})"), "null");
  EXPECT_EQ(m.answer("localize_menu", R"({"labels":{"tsr:toggle-keyboard:hide":"Tastatur ausblenden"}})"), "null");
  EXPECT_EQ(m.find("tsr:toggle-keyboard").text(), "Tastatur ausblenden");
  // Each call replaces the stored labels as a whole. After the empty map the hide label is gone
  // and the keyboard item returns to "Hide Keyboard", but the File menu, having no label in the
  // map, keeps the "Datei" it was given earlier.
  EXPECT_EQ(m.answer("localize_menu", R"({"labels":{}})"), "null");
  EXPECT_EQ(m.find("tsr:toggle-keyboard").text(), "Hide Keyboard");
  EXPECT_EQ(m.find("tsr:menu-file").text(), "Datei");
}

TEST(MenuCommands, SyncMenuItemsViewAndHelpSetOnlyWhatTheyName) {
  InstalledMenu m;
  // An unknown id is skipped and the entries after it still apply. "checked" has no effect on
  // tsr:print, which is a plain item, and checking one snap size doesn't touch the others: the
  // page has to send each change itself.
  EXPECT_EQ(m.answer("sync_menu_items", R"({"items":[{"id":"tsr:nope","enabled":false},
    {"id":"tsr:print","enabled":false,"checked":true},{"id":"tsr:snap-quarter","checked":true},
    {"id":"tsr:transport-loop","enabled":false},{"id":"tsr:show-grid","enabled":false}]})"),
            "null");
  EXPECT_FALSE(m.find("tsr:print").enabled());
  EXPECT_FALSE(m.find("tsr:print").checked());
  EXPECT_TRUE(m.find("tsr:snap-quarter").checked());
  EXPECT_FALSE(m.find("tsr:snap-half").checked());
  EXPECT_FALSE(m.find("tsr:transport-loop").enabled());
  EXPECT_TRUE(m.find("tsr:show-grid").enabled());  // not one of the kept items

  EXPECT_EQ(m.answer("sync_view_menu", R"({"score":true,"colorVoices":true,"keyboard":false})"), "null");
  // The grid mark is the opposite of "score": with the score on, Grid is unchecked and Sheet Music
  // checked, and the later calls with score false turn that round.
  EXPECT_FALSE(m.find("tsr:show-grid").checked());
  EXPECT_TRUE(m.find("tsr:show-score").checked());
  EXPECT_TRUE(m.find("tsr:color-voices").checked());
  EXPECT_TRUE(m.find("tsr:toggle-keyboard").enabled());
  EXPECT_EQ(m.find("tsr:toggle-keyboard").text(), "Show Keyboard");
  // Without "keyboard" the keyboard item and the shown flag stay.
  EXPECT_EQ(m.answer("sync_view_menu", R"({"score":false,"colorVoices":false,"keyboard":null})"), "null");
  EXPECT_TRUE(m.find("tsr:show-grid").checked());
  EXPECT_TRUE(m.find("tsr:toggle-keyboard").enabled());
  EXPECT_EQ(m.answer("sync_view_menu", R"({"score":false,"colorVoices":false,"keyboard":true})"), "null");
  // The text follows "keyboard", while the item was enabled by the call with the score on and is
  // disabled by this one with the score off. It can therefore read "Hide Keyboard" and still be
  // disabled.
  EXPECT_FALSE(m.find("tsr:toggle-keyboard").enabled());
  EXPECT_EQ(m.find("tsr:toggle-keyboard").text(), "Hide Keyboard");

  EXPECT_EQ(m.answer("sync_help_toggles", R"({"tooltips":false,"contextual":true})"), "null");
  EXPECT_FALSE(m.find("tsr:toggle-tooltips").checked());
  EXPECT_TRUE(m.find("tsr:toggle-contextual-help").checked());
}

}  // namespace
