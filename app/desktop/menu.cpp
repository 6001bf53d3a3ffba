/*
 * Builds the application's menu as a tree of shared items, hands it to the window system and later
 * changes the items in place. install_native_menu creates the tree and registers handles to the
 * changeable items in the app's states; the sync functions and localize_menu fetch those handles
 * and call the items' setters, which pass the change on to the attached view. Installation
 * therefore comes first: a sync function whose handles are not registered answers with an error.
 * Labels received for another language are also stored, because some texts are built anew later.
 */
#include "desktop/menu.hpp"

#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"

namespace app_lib::menu {

std::string_view standard_default_text(Standard standard) {
  switch (standard) {
    case Standard::Services: return "Services";
    case Standard::Hide: return "Hide Tessiro";
    case Standard::HideOthers: return "Hide Others";
    case Standard::ShowAll: return "Show All";
    case Standard::Quit: return "Quit Tessiro";
    case Standard::Cut: return "Cut";
    case Standard::Copy: return "Copy";
    case Standard::Paste: return "Paste";
    case Standard::SelectAll: return "Select All";
    case Standard::Minimize: return "Minimize";
    case Standard::Maximize: return "Maximize";
    case Standard::Fullscreen: return "Full Screen";
  }
  return "";
}

ItemPtr Item::normal(std::string id, std::string text, std::string accelerator) {
  ItemPtr item(new Item());
  item->id_ = std::move(id);
  item->text_ = std::move(text);
  item->accelerator_ = std::move(accelerator);
  return item;
}

ItemPtr Item::check(std::string id, std::string text, bool checked, std::string accelerator) {
  ItemPtr item = normal(std::move(id), std::move(text), std::move(accelerator));
  item->kind_ = Kind::Check;
  item->checked_ = checked;
  return item;
}

ItemPtr Item::submenu(std::string id, std::string text, std::vector<ItemPtr> children) {
  ItemPtr item = normal(std::move(id), std::move(text));
  item->kind_ = Kind::Submenu;
  item->children_ = std::move(children);
  return item;
}

// Only an absent text takes the default; an empty one that is given stays empty. The menu uses
// this to call Maximize "Zoom".
ItemPtr Item::standard(Standard which, std::optional<std::string> text) {
  ItemPtr item(new Item());
  item->kind_ = Kind::Standard;
  item->standard_ = which;
  item->text_ = text ? std::move(*text) : std::string(standard_default_text(which));
  return item;
}

ItemPtr Item::separator() {
  ItemPtr item(new Item());
  item->kind_ = Kind::Separator;
  return item;
}

// The link to the view is weak, so an item doesn't keep its view alive. Before attach() or after
// the view has gone, a change is simply kept in the item.
void Item::changed() {
  if (auto view = view_.lock()) view->item_changed(*this);
}

void Item::set_text(std::string text) {
  text_ = std::move(text);
  changed();
}

void Item::set_enabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void Item::set_checked(bool checked) {
  checked_ = checked;
  changed();
}

// Does nothing on an empty list. The view is told after the removal, so it reads the list as it
// now is.
void Item::remove_first_child() {
  if (children_.empty()) return;
  children_.erase(children_.begin());
  if (auto view = view_.lock()) view->children_changed(*this);
}

// The child must not be null. It is linked to the view before the view hears of the new list, so
// its own later changes get through as well. When this item has no view, the child gets none
// either.
void Item::append(ItemPtr child) {
  child->attach(view_.lock());
  children_.push_back(std::move(child));
  if (auto view = view_.lock()) view->children_changed(*this);
}

// Searches depth first, starting with the item itself, and the first match wins. An item without
// an id, such as the bar or a separator, never matches, not even an empty id, but its children are
// still searched.
Item* Item::find(std::string_view id) {
  if (!id_.empty() && id_ == id) return this;
  for (const auto& child : children_)
    if (Item* found = child->find(id)) return found;
  return nullptr;
}

// Goes down the whole subtree, so attaching the bar reaches every item in it. A null pointer
// detaches them in the same way.
void Item::attach(const std::shared_ptr<MenuView>& view) {
  view_ = view;
  for (const auto& child : children_) child->attach(view);
}

}  // namespace app_lib::menu

namespace app_lib {

using menu::Item;
using menu::ItemPtr;
using menu::Standard;

// Joins label and shortcut with a tab: the label "Print" with the shortcut "Ctrl+P" gives "Print",
// a tab and "Ctrl+P". An id without an entry keeps its plain label.
std::string MenuShortcuts::labeled(std::string_view id, const std::string& label) const {
  const auto it = shortcuts.find(id);
  return it == shortcuts.end() ? label : label + "\t" + it->second;
}

menu::ItemPtr check_item(AppHandle&, std::string id, std::string text) {
  return Item::check(std::move(id), std::move(text), false);
}

namespace {

// Two label keys for one menu item, whose text depends on whether the keyboard is shown. They are
// not item ids, so rename_menu_entries never matches them; keyboard_item_text looks them up in the
// stored labels.
constexpr std::string_view kKeyboardShow = "tsr:toggle-keyboard:show";
constexpr std::string_view kKeyboardHide = "tsr:toggle-keyboard:hide";

ItemPtr item(std::string id, std::string text, std::string accelerator = {}) {
  return Item::normal(std::move(id), std::move(text), std::move(accelerator));
}

// The keys are literals in this file, so a missing one is a programming mistake: it stops the
// program instead of putting a null item into a menu.
ItemPtr standard_by_key(const std::vector<std::pair<std::string, ItemPtr>>& standards, std::string_view key) {
  for (const auto& [k, it] : standards)
    if (k == key) return it;
  tsr::panic("no standard menu item " + std::string(key));
}

}  // namespace

tsr::Status install_native_menu(AppHandle& app) {
  auto shortcuts = std::make_shared<MenuShortcuts>();
  const auto separator = [] { return Item::separator(); };

  // These items get no id, so they can't be found by one in the tree. The table keeps a key beside
  // each; it is used to place the items in the menus below and is then stored, so that
  // localize_menu can rename the same objects by key.
  const std::vector<std::pair<std::string, ItemPtr>> standards = {
      {"tsr:predefined-services", Item::standard(Standard::Services)},
      {"tsr:predefined-hide", Item::standard(Standard::Hide)},
      {"tsr:predefined-hide-others", Item::standard(Standard::HideOthers)},
      {"tsr:predefined-show-all", Item::standard(Standard::ShowAll)},
      {"tsr:predefined-quit", Item::standard(Standard::Quit)},
      {"tsr:predefined-cut", Item::standard(Standard::Cut)},
      {"tsr:predefined-copy", Item::standard(Standard::Copy)},
      {"tsr:predefined-paste", Item::standard(Standard::Paste)},
      {"tsr:predefined-select-all", Item::standard(Standard::SelectAll)},
      {"tsr:predefined-minimize", Item::standard(Standard::Minimize)},
      {"tsr:predefined-zoom", Item::standard(Standard::Maximize, "Zoom")},
      {"tsr:predefined-fullscreen", Item::standard(Standard::Fullscreen)},
  };
  const auto std_item = [&](std::string_view key) { return standard_by_key(standards, key); };

  // App
  ItemPtr app_menu = Item::submenu("tsr:menu-app", "Tessiro",
                                   {item("tsr:open-about", "About Tessiro"),
                                    item("tsr:check-updates", "Check for Updates…"),
                                    item("tsr:open-settings", "Settings…", "CmdOrCtrl+,"), separator(),
                                    std_item("tsr:predefined-services"), separator(), std_item("tsr:predefined-hide"),
                                    std_item("tsr:predefined-hide-others"), std_item("tsr:predefined-show-all"),
                                    separator(), std_item("tsr:predefined-quit")});

  // File
  ItemPtr print = item("tsr:print", "Print…", "CmdOrCtrl+P");
  ItemPtr clear_recent = item("tsr:clear-recent", "Clear Menu");
  // There is nothing to clear yet. sync_recent_projects later empties this submenu and puts in an
  // entry of its own with the same id.
  clear_recent->set_enabled(false);
  ItemPtr recent = Item::submenu("tsr:menu-open-recent", "Open Recent", {clear_recent});
  ItemPtr file_menu = Item::submenu(
      "tsr:menu-file", "File",
      {item("tsr:start-fresh", "Start Fresh", "CmdOrCtrl+Shift+N"), separator(),
       item("tsr:open-project", "Open Project…", "CmdOrCtrl+O"), recent,
       item("tsr:save-project", "Save Project…", "CmdOrCtrl+S"),
       item("tsr:save-project-as", "Save Project As…", "CmdOrCtrl+Shift+S"), separator(),
       item("tsr:import-midi", "Import…"), item("tsr:export-midi", "Export MIDI…"), print});

  // Edit
  ItemPtr undo = item("tsr:undo", "Undo", "CmdOrCtrl+Z");
  ItemPtr redo = item("tsr:redo", "Redo", "CmdOrCtrl+Shift+Z");
  ItemPtr split = item("tsr:split-at-playhead", "Split at Playhead", "CmdOrCtrl+E");
  ItemPtr insert_bars = item("tsr:insert-bars", "Insert Bars…");
  ItemPtr delete_bars = item("tsr:delete-bars", "Delete Bars");
  ItemPtr tidy_key = item("tsr:tidy-into-key", "Move into Key");
  ItemPtr tidy_gaps = item("tsr:tidy-close-gaps", "Close Gaps");
  ItemPtr tidy_join = item("tsr:tidy-join", "Join Notes");
  ItemPtr tidy = Item::submenu("tsr:menu-tidy", "Tidy", {tidy_key, tidy_gaps, tidy_join});
  ItemPtr previous_version = item("tsr:previous-version", "Previous Version", "CmdOrCtrl+[");
  ItemPtr next_version = item("tsr:next-version", "Next Version", "CmdOrCtrl+]");
  ItemPtr edit_menu = Item::submenu(
      "tsr:menu-edit", "Edit",
      {undo, redo, separator(), std_item("tsr:predefined-cut"), std_item("tsr:predefined-copy"),
       std_item("tsr:predefined-paste"), std_item("tsr:predefined-select-all"), separator(), split, insert_bars,
       delete_bars, tidy, separator(), previous_version, next_version});

  // View
  ItemPtr grid = Item::check("tsr:show-grid", "Grid", true, "CmdOrCtrl+1");
  // Grid and score act as a pair: one starts checked and the other not, and sync_view_menu sets
  // them to opposite values.
  ItemPtr score = Item::check("tsr:show-score", "Sheet Music", false, "CmdOrCtrl+2");
  ItemPtr color_voices = Item::check("tsr:color-voices", "Color Voices", false);
  ItemPtr keyboard = item("tsr:toggle-keyboard", "Show Keyboard", "K");
  // The menu starts in the grid view, and the keyboard item is enabled only with the score; see
  // sync_view_menu.
  keyboard->set_enabled(false);
  ItemPtr view_fit = item("tsr:view-fit", "Fit to Notes");
  ItemPtr follow_smoothly = check_item(app, "tsr:follow-smoothly", "Smoothly");
  ItemPtr follow_page = check_item(app, "tsr:follow-by-page", "By Page");
  ItemPtr follow = Item::submenu("tsr:menu-follow", "Follow the Playhead", {follow_smoothly, follow_page});
  const std::vector<std::pair<const char*, const char*>> snap_table = {
      {"tsr:snap-off", "Off"},          {"tsr:snap-whole", "1"},         {"tsr:snap-half", "1/2"},
      {"tsr:snap-quarter", "1/4"},      {"tsr:snap-eighth", "1/8"},      {"tsr:snap-sixteenth", "1/16"},
      {"tsr:snap-thirty-second", "1/32"}, {"tsr:snap-triplet", "Triplet"}};
  std::vector<ItemPtr> snaps;
  for (const auto& [id, text] : snap_table) snaps.push_back(check_item(app, id, text));
  // Sets the last entry apart: the eight snaps become seven entries, a separator and "Triplet",
  // nine children in all. An entry added to the table after the triplet would take its place below
  // the separator.
  std::vector<ItemPtr> snap_children(snaps.begin(), snaps.end() - 1);
  snap_children.push_back(separator());
  snap_children.push_back(snaps.back());
  ItemPtr snap = Item::submenu("tsr:menu-snap", "Snap", snap_children);
  ItemPtr scale_numbers = check_item(app, "tsr:view-scale-numbers", "Scale Numbers");
  ItemPtr view_menu = Item::submenu("tsr:menu-view", "View",
                                    {grid, score, separator(), color_voices, keyboard, separator(), view_fit, follow,
                                     snap, scale_numbers});

  // Transport
  ItemPtr play = item("tsr:transport-play", "Play / Stop", "Space");
  ItemPtr record = item("tsr:transport-record", "Record");
  ItemPtr play_selection = item("tsr:transport-play-selection", "Play from Selection", "Shift+Space");
  ItemPtr loop = check_item(app, "tsr:transport-loop", "Loop");
  ItemPtr metronome = check_item(app, "tsr:transport-metronome", "Metronome");
  ItemPtr transport_menu =
      Item::submenu("tsr:menu-transport", "Transport", {play, record, play_selection, separator(), loop, metronome});

  // Window
  ItemPtr window_menu = Item::submenu("tsr:menu-window", "Window",
                                      {std_item("tsr:predefined-minimize"), std_item("tsr:predefined-zoom"),
                                       separator(), std_item("tsr:predefined-fullscreen")});

  // Help
  ItemPtr tooltips = Item::check("tsr:toggle-tooltips", "Show Tooltips", true);
  ItemPtr contextual = Item::check("tsr:toggle-contextual-help", "Show Contextual Help", false);
  ItemPtr help_menu = Item::submenu(
      "tsr:menu-help", "Help",
      {item("tsr:open-documentation", "Help Center", "CmdOrCtrl+Shift+/"), separator(),
       item("tsr:open-shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"), item("tsr:start-tutorial", "Replay Guided Tutorial"),
       item("tsr:test-sound", "Test Sound"), item("tsr:send-feedback", "Send Feedback…"), separator(), tooltips,
       contextual});

  // The bar is only the container of the seven menus. It has neither id nor text, so it can't be
  // matched or renamed itself.
  ItemPtr bar = Item::submenu("", "", {app_menu, file_menu, edit_menu, view_menu, transport_menu, window_menu, help_menu});

  auto synced = std::make_shared<SyncedMenuItems>();
  // Only the items listed here and the snaps can be reached by sync_menu_items. Undo, redo, the
  // view toggles and the help toggles are left out because they have their own holders and sync
  // functions. A new item that the page should enable or check by id has to be added here.
  for (const ItemPtr& it : {print, split, insert_bars, delete_bars, tidy_key, tidy_gaps, tidy_join, previous_version,
                            next_version, play, record, play_selection, loop, metronome, view_fit, follow_smoothly,
                            follow_page, scale_numbers})
    synced->items.push_back({it->id(), it});
  for (const ItemPtr& it : snaps) synced->items.push_back({it->id(), it});
  // Registered before the platform is looked up, so sync_menu_items finds its items even when the
  // installation ends below without a window system. The other holders exist only after the bar
  // has been accepted.
  app.states().manage(synced);

  auto* platform = app.state<desktop::DesktopPlatform>();
  if (platform == nullptr || !platform->platform) return tsr::error(std::string(desktop::kNoWindowSystem));
  if (auto set = platform->platform->set_menu(bar); !set.ok()) return set;
  // Keeps the tree alive after this function returns and gives localize_menu its starting point.
  app.states().manage(std::make_shared<ApplicationMenu>(ApplicationMenu{bar}));

  app.states().manage(std::make_shared<EditMenuItems>(EditMenuItems{undo, redo}));
  app.states().manage(std::make_shared<RecentMenu>(RecentMenu{recent}));
  app.states().manage(std::make_shared<ViewMenuItems>(ViewMenuItems{grid, score, color_voices, keyboard}));
  app.states().manage(std::make_shared<HelpToggleMenuItems>(HelpToggleMenuItems{tooltips, contextual}));
  app.states().manage(std::make_shared<PredefinedMenuItems>(PredefinedMenuItems{standards}));
  app.states().manage(shortcuts);
  return tsr::ok_status();
}

// The item offers the opposite of the present state: a shown keyboard gives "Hide Keyboard". A
// stored label is preferred, and the English text is passed along as the fallback.
std::string keyboard_item_text(AppHandle& app, bool shown) {
  const std::string_view key = shown ? kKeyboardHide : kKeyboardShow;
  const std::string_view builtin = shown ? "Hide Keyboard" : "Show Keyboard";
  auto* labels = app.state<MenuLabels>();
  return labels == nullptr ? std::string(builtin) : labels->get(key, builtin);
}

// Renames the entries whose id is in the map and leaves the others as they are. A submenu is
// entered even when it has no new label itself, so a label for "Close Gaps" alone still reaches it
// inside "Tidy". Submenu titles get no shortcut text. Standard items are passed over here, as
// localize_menu renames them by their keys.
tsr::Status rename_menu_entries(const std::vector<ItemPtr>& entries, const std::map<std::string, std::string>& labels,
                                const MenuShortcuts& shortcuts) {
  for (const ItemPtr& entry : entries) {
    const auto it = labels.find(entry->id());
    switch (entry->kind()) {
      case menu::Kind::Normal:
      case menu::Kind::Check:
        if (it != labels.end()) entry->set_text(shortcuts.labeled(entry->id(), it->second));
        break;
      case menu::Kind::Submenu:
        if (it != labels.end()) entry->set_text(it->second);
        if (auto renamed = rename_menu_entries(entry->children(), labels, shortcuts); !renamed.ok()) return renamed;
        break;
      case menu::Kind::Standard:
      case menu::Kind::Separator: break;
    }
  }
  return tsr::ok_status();
}

tsr::Status localize_menu(AppHandle& app, const std::map<std::string, std::string>& received) {
  std::map<std::string, std::string> labels = received;
  // The texts of undo and redo come from sync_edit_menu. Their general labels are dropped from the
  // copy, so they neither overwrite the current text nor get into the store.
  labels.erase("tsr:undo");
  labels.erase("tsr:redo");
  if (auto* menu = app.state<ApplicationMenu>()) {
    // An empty set that stands in when no shortcuts are registered, so labels then go in
    // unchanged.
    static const MenuShortcuts kNone;
    const auto* shortcuts = app.state<MenuShortcuts>();
    if (auto renamed = rename_menu_entries(menu->bar->children(), labels, shortcuts ? *shortcuts : kNone);
        !renamed.ok())
      return renamed;
  }
  if (auto* predefined = app.state<PredefinedMenuItems>(); predefined != nullptr && !labels.empty()) {
    for (const auto& [key, standard] : predefined->items)
      if (const auto it = labels.find(key); it != labels.end()) standard->set_text(it->second);
  }
  auto* store = app.state<MenuLabels>();
  if (store == nullptr) return tsr::error("menu labels are not initialized");
  // The stored map is replaced, not merged: a key missing from the new labels has no stored label
  // afterwards, and later lookups use the built-in text.
  const bool replaced = store->labels.with([&](std::map<std::string, std::string, std::less<>>& map) {
    map = std::map<std::string, std::string, std::less<>>(labels.begin(), labels.end());
  });
  if (!replaced) return tsr::error("poisoned lock: another task failed inside");
  // Has to follow the replacement, because keyboard_item_text reads the stored labels. It also
  // corrects the renaming above, which knows the item only by its id and not whether the keyboard
  // is shown.
  if (auto* view = app.state<ViewMenuItems>()) view->keyboard->set_text(keyboard_item_text(app, store->keyboard_shown));
  return tsr::ok_status();
}

// An id that isn't in the synced list is skipped without an error. An absent flag leaves that side
// of the item as it was, so a state may carry only "enabled" or only "checked".
tsr::Status sync_menu_items(AppHandle& app, const std::vector<MenuItemState>& states) {
  auto* synced = app.state<SyncedMenuItems>();
  if (synced == nullptr) return tsr::error("Menu items are not initialized");
  for (const MenuItemState& state : states) {
    for (const SyncedMenuItem& entry : synced->items) {
      if (entry.id != state.id) continue;
      if (state.enabled) entry.item->set_enabled(*state.enabled);
      // A checked flag for an item that isn't a check item is ignored: for "tsr:print" only the
      // enabled flag has an effect.
      if (state.checked && entry.item->kind() == menu::Kind::Check) entry.item->set_checked(*state.checked);
      break;
    }
  }
  return tsr::ok_status();
}

// The texts are shown as given, without a lookup in the stored labels, so the caller passes them
// in the language of the page.
tsr::Status sync_edit_menu(AppHandle& app, const std::string& undo_text, const std::string& redo_text, bool can_undo,
                           bool can_redo) {
  auto* edit = app.state<EditMenuItems>();
  if (edit == nullptr) return tsr::error("Edit menu items are not initialized");
  edit->undo->set_text(undo_text);
  edit->undo->set_enabled(can_undo);
  edit->redo->set_text(redo_text);
  edit->redo->set_enabled(can_redo);
  return tsr::ok_status();
}

tsr::Status sync_recent_projects(AppHandle& app, const std::vector<std::string>& labels) {
  auto* recent = app.state<RecentMenu>();
  if (recent == nullptr) return tsr::error("Open Recent menu is not initialized");
  while (!recent->submenu->children().empty()) recent->submenu->remove_first_child();
  // The number in the id is the place in this list: "tsr:open-recent:0" stands for the first
  // label. An id is thus valid only until the next call. Ten labels give eight entries, a
  // separator and the clear entry; an empty list gives only a disabled clear entry.
  for (std::size_t i = 0; i < labels.size() && i < 8; ++i)
    recent->submenu->append(item("tsr:open-recent:" + std::to_string(i), labels[i]));
  if (!labels.empty()) recent->submenu->append(Item::separator());
  auto* store = app.state<MenuLabels>();
  // This entry is new on each call, so a renaming done by localize_menu would be lost; the stored
  // label is looked up again instead.
  ItemPtr clear = item("tsr:clear-recent", store ? store->get("tsr:clear-recent", "Clear Menu") : "Clear Menu");
  clear->set_enabled(!labels.empty());
  recent->submenu->append(clear);
  return tsr::ok_status();
}

tsr::Status sync_view_menu(AppHandle& app, bool score, bool color_voices, std::optional<bool> keyboard) {
  auto* view = app.state<ViewMenuItems>();
  if (view == nullptr) return tsr::error("View menu items are not initialized");
  view->grid->set_checked(!score);
  view->score->set_checked(score);
  view->color_voices->set_checked(color_voices);
  // Without a keyboard value the keyboard item keeps its text and its enabled state, even if the
  // score was just switched.
  if (!keyboard) return tsr::ok_status();
  // Whether the item can be chosen depends on the score, while its text depends on the keyboard.
  view->keyboard->set_enabled(score);
  // Remembered for localize_menu, which must choose between the show and hide texts without being
  // told the state.
  if (auto* store = app.state<MenuLabels>()) store->keyboard_shown = *keyboard;
  view->keyboard->set_text(keyboard_item_text(app, *keyboard));
  return tsr::ok_status();
}

// Both toggles are set on each call, so the caller passes the full state and not only the one that
// changed.
tsr::Status sync_help_toggles(AppHandle& app, bool tooltips, bool contextual) {
  auto* help = app.state<HelpToggleMenuItems>();
  if (help == nullptr) return tsr::error("Help toggle menu items are not initialized");
  help->tooltips->set_checked(tooltips);
  help->contextual->set_checked(contextual);
  return tsr::ok_status();
}

}  // namespace app_lib
