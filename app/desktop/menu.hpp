#pragma once
// The native menu bar: a small model of items that the window system draws
// (desktop::Platform::set_menu), the kept handles of the items the front end
// keeps in step, and the click forwarding to the page.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/state.hpp"
#include "tessiro/result.hpp"

namespace app_lib::menu {

enum class Kind { Normal, Check, Submenu, Standard, Separator };

// The platform's predefined items.
enum class Standard { Services, Hide, HideOthers, ShowAll, Quit, Cut, Copy, Paste, SelectAll, Minimize, Maximize, Fullscreen };

// The platform's default text of a predefined item.
std::string_view standard_default_text(Standard standard);

class Item;

// The window system's drawing of the model; told of every change made
// through an item's setters (main thread).
class MenuView {
 public:
  virtual ~MenuView() = default;
  virtual void item_changed(const Item& item) = 0;      // text, enabled or checked
  virtual void children_changed(const Item& submenu) = 0;
};

class Item {
 public:
  static std::shared_ptr<Item> normal(std::string id, std::string text, std::string accelerator = {});
  static std::shared_ptr<Item> check(std::string id, std::string text, bool checked, std::string accelerator = {});
  static std::shared_ptr<Item> submenu(std::string id, std::string text, std::vector<std::shared_ptr<Item>> children);
  static std::shared_ptr<Item> standard(Standard which, std::optional<std::string> text = std::nullopt);
  static std::shared_ptr<Item> separator();

  Kind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }
  const std::string& accelerator() const { return accelerator_; }
  bool enabled() const { return enabled_; }
  bool checked() const { return checked_; }
  std::optional<Standard> which() const { return standard_; }
  const std::vector<std::shared_ptr<Item>>& children() const { return children_; }

  void set_text(std::string text);
  void set_enabled(bool enabled);
  void set_checked(bool checked);
  void remove_first_child();
  void append(std::shared_ptr<Item> child);
  // The user chose a check item: the window system has flipped its mark.
  void mark_flipped_by_user(bool checked) { checked_ = checked; }

  // The first item with this id in the tree below and including this one.
  Item* find(std::string_view id);
  // Connects the view to this item and everything below it.
  void attach(const std::shared_ptr<MenuView>& view);

 private:
  Item() = default;
  void changed();

  Kind kind_ = Kind::Normal;
  std::string id_;
  std::string text_;
  std::string accelerator_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<Standard> standard_;
  std::vector<std::shared_ptr<Item>> children_;
  std::weak_ptr<MenuView> view_;
};

using ItemPtr = std::shared_ptr<Item>;

}  // namespace app_lib::menu

namespace app_lib {

// ---- kept handles (managed state) ----

struct SyncedMenuItem {
  std::string id;
  menu::ItemPtr item;  // a normal or a check item
};
struct SyncedMenuItems {
  std::vector<SyncedMenuItem> items;  // 26 entries
};
struct EditMenuItems {
  menu::ItemPtr undo;
  menu::ItemPtr redo;
};
struct RecentMenu {
  menu::ItemPtr submenu;
};
struct ViewMenuItems {
  menu::ItemPtr grid;
  menu::ItemPtr score;
  menu::ItemPtr color_voices;
  menu::ItemPtr keyboard;
};
struct HelpToggleMenuItems {
  menu::ItemPtr tooltips;
  menu::ItemPtr contextual;
};
struct PredefinedMenuItems {
  std::vector<std::pair<std::string, menu::ItemPtr>> items;
};
struct MenuShortcuts {
  std::map<std::string, std::string, std::less<>> shortcuts;  // never filled
  // The label, a TAB and the shortcut when the id has one; else the label.
  std::string labeled(std::string_view id, const std::string& label) const;
};
// The application's menu bar, registered once it is set.
struct ApplicationMenu {
  menu::ItemPtr bar;
};

// A check item: enabled, unchecked, without accelerator.
menu::ItemPtr check_item(AppHandle& app, std::string id, std::string text);

// The keyboard item's text for the keyboard window's shown state.
std::string keyboard_item_text(AppHandle& app, bool shown);

// Renames the entries of one menu level and of every submenu below it
// (the walk of localize_menu).
tsr::Status rename_menu_entries(const std::vector<menu::ItemPtr>& entries,
                                const std::map<std::string, std::string>& labels, const MenuShortcuts& shortcuts);

}  // namespace app_lib
