/*
 * Implements the desktop::Platform interface on GTK: the menu bar, child windows, file grants and
 * file drags. set_menu() builds a GtkMenuView, which draws the item model as widgets, passes
 * activations to the shell and follows model changes through a map from item to widget. Grants go
 * to the shell's permission table, and those meant to last are also saved, so that the constructor
 * can restore them in a later run. The free functions at the end find the platform through the
 * shell's states, to trigger menu items and to describe menus and windows as JSON.
 */
#include "shell/desktop_platform.hpp"

#include <filesystem>
#include <map>
#include <string>

#include "app_context/permissions.hpp"
#include "desktop/menu.hpp"
#include "desktop/remembered_grants.hpp"
#include "desktop_icons.inc"
#include "shell/shell.hpp"
#include "tessiro/text.hpp"

namespace app_lib::shell {
namespace {

using menu::Item;
using menu::ItemPtr;

// The menu model drawn as a GTK menu bar. The bar is attached to the main
// window but never shown and installs no accelerators: the page draws its
// own menus here and keeps its keys.
class GtkMenuView final : public menu::MenuView {
 public:
  GtkMenuView(Shell& shell, ItemPtr bar) : shell_(shell), bar_(std::move(bar)) {}

  // Call this once, before the view is attached: until make() has filled the map, item_changed()
  // and children_changed() find no widget and do nothing.
  GtkWidget* build() {
    widget_ = gtk_menu_bar_new();
    for (const ItemPtr& child : bar_->children()) gtk_menu_shell_append(GTK_MENU_SHELL(widget_), make(child));
    return widget_;
  }

  void item_changed(const Item& item) override {
    GtkWidget* w = widget_of(&item);
    if (w == nullptr) return;
    apply(item, w);
  }

  // Rebuilds the whole submenu instead of comparing lists, so each child gets a fresh widget.
  // Nested submenus are rebuilt as well, since make() recurses.
  void children_changed(const Item& submenu) override {
    GtkWidget* w = widget_of(&submenu);
    if (w == nullptr) return;
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w));
    if (menu == nullptr) return;
    GList* old = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = old; l != nullptr; l = l->next) {
      // The map entries go first, while the widget and its item key can still be read. A destroyed
      // widget left in the map would be handed out by widget_of().
      forget(GTK_WIDGET(l->data));
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
    g_list_free(old);
    for (const ItemPtr& child : submenu.children()) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make(child));
  }

  GtkWidget* widget_of(const Item* item) const {
    const auto it = widgets_.find(item);
    return it == widgets_.end() ? nullptr : it->second;
  }
  const ItemPtr& bar() const { return bar_; }
  GtkWidget* widget() const { return widget_; }

 private:
  // The data of one "activate" connection. It holds an ItemPtr, so the item lives at least as long
  // as the handler that uses it.
  struct Link {
    GtkMenuView* view;
    ItemPtr item;
  };

  // Creates the widget for an item and, by recursion, for everything below it, then records it
  // under the item's address. The caller packs the result into its menu.
  GtkWidget* make(const ItemPtr& item) {
    GtkWidget* w = nullptr;
    switch (item->kind()) {
      case menu::Kind::Separator: w = gtk_separator_menu_item_new(); break;
      case menu::Kind::Check: w = gtk_check_menu_item_new_with_label(item->text().c_str()); break;
      case menu::Kind::Normal:
      case menu::Kind::Standard:
      case menu::Kind::Submenu: w = gtk_menu_item_new_with_label(item->text().c_str()); break;
    }
    // A submenu's own item gets no activate handler, so opening a menu is not reported as a
    // choice.
    if (item->kind() == menu::Kind::Submenu) {
      GtkWidget* sub = gtk_menu_new();
      for (const ItemPtr& child : item->children()) gtk_menu_shell_append(GTK_MENU_SHELL(sub), make(child));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    } else if (item->kind() != menu::Kind::Separator) {
      // After the default handler: a check item's mark has flipped already.
      g_signal_connect_data(w, "activate", G_CALLBACK(&GtkMenuView::on_activate), new Link{this, item},
                            [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, G_CONNECT_AFTER);
    }
    widgets_[item.get()] = w;
    // The way back from widget to item, read by forget() and widget_snapshot(). It is a bare
    // address and does not keep the item alive.
    g_object_set_data(G_OBJECT(w), "tessiro-menu-item", item.get());
    // This runs after the handler is connected, so a check item that starts out marked sends an
    // "activate" from here, which updating_ filters out.
    apply(*item, w);
    gtk_widget_show(w);
    return w;
  }

  void apply(const Item& item, GtkWidget* w) {
    if (item.kind() == menu::Kind::Separator) return;
    gtk_menu_item_set_label(GTK_MENU_ITEM(w), item.text().c_str());
    gtk_widget_set_sensitive(w, item.enabled() ? TRUE : FALSE);
    if (item.kind() == menu::Kind::Check &&
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) != (item.checked() ? TRUE : FALSE)) {
      // Setting the mark activates the item in GTK; that is no click.
      updating_ = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked() ? TRUE : FALSE);
      updating_ = false;
    }
  }

  // Drops the map entries of a widget and of everything below it, children first. The stored item
  // address serves only as a key and is not followed, so the item itself may already be gone.
  void forget(GtkWidget* w) {
    if (GtkWidget* menu = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList* l = children; l != nullptr; l = l->next) forget(GTK_WIDGET(l->data));
      g_list_free(children);
    }
    widgets_.erase(static_cast<const Item*>(g_object_get_data(G_OBJECT(w), "tessiro-menu-item")));
  }

  static void on_activate(GtkMenuItem* w, gpointer data) {
    auto* link = static_cast<Link*>(data);
    if (link->view->updating_) return;
    link->view->chosen(*link->item, GTK_WIDGET(w));
  }

  // Tells the model about a flipped mark before the choice is reported, so that the two do not
  // arrive in the wrong order. A check item that was off comes here with its widget already
  // active, so true is passed on.
  void chosen(Item& item, GtkWidget* w) {
    if (item.kind() == menu::Kind::Check) item.mark_flipped_by_user(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) != FALSE);
    if (item.kind() == menu::Kind::Standard && item.which()) return run_standard(*item.which());
    shell_.menu_item_chosen(item.id());
  }

  // The predefined items act on the main window and its page; they report nothing.
  void run_standard(menu::Standard which) {
    GtkWindow* main = shell_.window("main");
    WebKitWebView* view = shell_.web_view("main");
    const auto edit = [&](const char* command) {
      if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
    };
    switch (which) {
      case menu::Standard::Cut: return edit(WEBKIT_EDITING_COMMAND_CUT);
      case menu::Standard::Copy: return edit(WEBKIT_EDITING_COMMAND_COPY);
      case menu::Standard::Paste: return edit(WEBKIT_EDITING_COMMAND_PASTE);
      case menu::Standard::SelectAll: return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      case menu::Standard::Quit: return shell_.request_exit(0, false);
      case menu::Standard::Hide:
      case menu::Standard::Minimize:
        if (main != nullptr) gtk_window_iconify(main);
        return;
      case menu::Standard::Maximize:
        if (main != nullptr) {
          if (gtk_window_is_maximized(main)) gtk_window_unmaximize(main);
          else gtk_window_maximize(main);
        }
        return;
      case menu::Standard::Fullscreen:
        if (main != nullptr) {
          GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main));
          // GTK 3 has no full-screen query on GtkWindow, so the state is read from the GDK window.
          // A window that is not yet realised has none and counts as not full screen, so the item
          // then asks for full screen.
          const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
          if (full) gtk_window_unfullscreen(main);
          else gtk_window_fullscreen(main);
        }
        return;
      case menu::Standard::Services:
      case menu::Standard::HideOthers:
      case menu::Standard::ShowAll: return;
    }
  }

  Shell& shell_;
  ItemPtr bar_;
  GtkWidget* widget_ = nullptr;
  std::map<const Item*, GtkWidget*> widgets_;
  bool updating_ = false;
};

// What set_document() was last told about a window. It is kept for window_snapshot() to read back;
// no GTK call uses it.
struct WindowModel {
  bool edited = false;
  std::string represented_file;
};

struct DragSource {
  std::string uri;
};

// Decodes a PNG held in memory. Returns a reference that the caller must release, or null when
// decoding fails.
GdkPixbuf* icon_pixbuf(const unsigned char* png, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out, so without this reference the unref below would
    // free it.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// GTK calls this when the drop target asks for the data. drag_file() attached the URI to the drag
// context, so a drag carries its own file although the handler stays connected to the widget.
void on_drag_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer) {
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(context), "tessiro-drag-uri"));
  if (uri == nullptr) return;  // a drag of the web view's own
  const gchar* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// No animation back to the start when a drag of ours fails.
gboolean on_drag_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer) {
  return g_object_get_data(G_OBJECT(context), "tessiro-drag-uri") != nullptr ? TRUE : FALSE;
}

class ShellPlatform final : public desktop::Platform {
 public:
  // The files and folders handed over in earlier runs hold again.
  explicit ShellPlatform(Shell& shell) : shell_(shell), remembered_(desktop::load_remembered_grants(desktop::remembered_grants_path())) {
    const auto& table = shell_.permission_table();
    // Without a permission table the loaded list is kept untouched. With one, the list is written
    // back only when restore_remembered_grants() returns true.
    if (table && restore_remembered_grants(*table, remembered_))
      desktop::save_remembered_grants(desktop::remembered_grants_path(), remembered_);
  }

  tsr::Status set_menu(const ItemPtr& bar) override {
    GtkWindow* main = shell_.window("main");
    if (main == nullptr) return tsr::error("the main window isn't open");
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(main));
    if (box == nullptr || !GTK_IS_BOX(box)) return tsr::error("the main window has no place for a menu bar");
    auto view = std::make_shared<GtkMenuView>(shell_, bar);
    GtkWidget* widget = view->build();
    // Keeps a later gtk_widget_show_all() on the window from revealing the bar.
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), widget, 0);
    bar->attach(view);
    menu_ = view;
    return tsr::ok_status();
  }

  bool has_window(std::string_view label) override { return shell_.window(label) != nullptr; }

  tsr::Status show_window(std::string_view label) override {
    GtkWindow* w = shell_.window(label);
    if (w == nullptr) return tsr::error("no window labelled " + std::string(label));
    gtk_widget_show(GTK_WIDGET(w));
    return tsr::ok_status();
  }

  tsr::Status request_close(std::string_view label) override { return shell_.close_window(label); }

  tsr::Status open_child_window(const desktop::ChildWindowSetup& window) override {
    WindowConfig config;
    config.label = window.label;
    config.page = window.page;
    config.title = window.title;
    config.width = static_cast<int>(window.width);
    config.height = static_cast<int>(window.height);
    config.min_width = static_cast<int>(window.min_width);
    config.min_height = static_cast<int>(window.min_height);
    config.parent = window.parent;
    if (window.position)
      config.position = std::pair{static_cast<int>(window.position->first), static_cast<int>(window.position->second)};
    if (auto opened = shell_.open_window(config); !opened.ok()) return opened;
    GtkWindow* w = shell_.window(window.label);
    gtk_window_set_resizable(w, TRUE);
    // One heap copy of the callback serves both signals, so it does not depend on the caller's
    // setup object. Only the "destroy" connection frees it, through its closure notify; a second
    // notify on "delete-event" would delete it twice.
    auto* handler = new std::function<void(desktop::WindowEvent)>(window.on_event);
    g_signal_connect(w, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       (*static_cast<std::function<void(desktop::WindowEvent)>*>(data))(
                           desktop::WindowEvent::CloseRequested);
                       // FALSE lets the close go on: this handler only reports the request, and
                       // GTK's default then destroys the window unless another handler stops it.
                       return FALSE;
                     }),
                     handler);
    g_signal_connect_data(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                            (*static_cast<std::function<void(desktop::WindowEvent)>*>(data))(
                                desktop::WindowEvent::Destroyed);
                          }),
                          handler, [](gpointer data, GClosure*) {
                            delete static_cast<std::function<void(desktop::WindowEvent)>*>(data);
                          },
                          G_CONNECT_AFTER);
    return tsr::ok_status();
  }

  std::optional<desktop::WindowGeometry> geometry(std::string_view label) override {
    GtkWindow* w = shell_.window(label);
    if (w == nullptr) return std::nullopt;
    // GTK reports logical pixels, while the result is in device pixels. With a scale of 2, a
    // window of 1280 by 800 at 100, 50 becomes 2560 by 1600 at 200, 100.
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    return desktop::WindowGeometry{scale, x * scale, y * scale, width * scale, height * scale};
  }

  tsr::Status set_title(std::string_view label, const std::string& title) override {
    GtkWindow* w = shell_.window(label);
    if (w == nullptr) return tsr::error("no window labelled " + std::string(label));
    gtk_window_set_title(w, title.c_str());
    return tsr::ok_status();
  }

  tsr::Status set_document(std::string_view label, bool edited, const std::string& path) override {
    if (shell_.window(label) == nullptr) return tsr::error("no window labelled " + std::string(label));
    documents_[std::string(label)] = {edited, path};
    return tsr::ok_status();
  }

  std::optional<WindowModel> document(std::string_view label) const {
    const auto it = documents_.find(std::string(label));
    if (it == documents_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string> config_dir() override {
    const gchar* dir = g_get_user_config_dir();
    if (dir == nullptr || dir[0] != '/') return std::nullopt;
    return (std::filesystem::path(dir) / "tessiro").string();
  }

  tsr::Status add_capability(const std::string& identifier, const std::string& window,
                             const std::string& permission) override {
    const auto& table = shell_.permission_table();
    if (!table) return tsr::ok_status();  // the built-in permission hook has no table to widen
    if (!table->add_capability(identifier, window, permission)) return tsr::error("unknown permission " + permission);
    return tsr::ok_status();
  }

  // A file is granted at once and remembered. A folder is only offered to the table; granting and
  // remembering it happen in allow_folder(). Relative paths are ignored.
  void hand_over(const std::string& path, bool folder) override {
    const auto& table = shell_.permission_table();
    if (!table || !std::filesystem::path(path).is_absolute()) return;
    if (folder) return table->offer_folder(path);
    table->grant_file(path);
    std::error_code ec;
    // The path is remembered in canonical form, so a file reached through a link or ".." is stored
    // under one spelling. If this fails, the grant just made still stands but is not saved.
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) return;
    remembered_.add_file(canonical.string());
    desktop::save_remembered_grants(desktop::remembered_grants_path(), remembered_);
  }

  bool folder_offered(const std::string& canonical_path) override {
    const auto& table = shell_.permission_table();
    return table && table->folder_offered(canonical_path);
  }

  tsr::Status allow_folder(const std::string& canonical_path, bool recursive) override {
    const auto& table = shell_.permission_table();
    if (!table) return tsr::error("the file-system scope cannot be widened");
    const auto id = table->allow_folder(canonical_path, recursive);
    if (!id) return tsr::error("not a folder: " + tsr::text::short_prefix(canonical_path));
    // The folder's device and inode are saved with its path, and restore_remembered_grants() gives
    // them back to the table. A path alone could not tell this folder from another one put in its
    // place later.
    remembered_.add_folder(canonical_path, recursive, desktop::RememberedGrants::Identity{id->device, id->inode});
    desktop::save_remembered_grants(desktop::remembered_grants_path(), remembered_);
    return tsr::ok_status();
  }

  bool in_scope(const std::string& path) override {
    const auto& table = shell_.permission_table();
    return table && table->path_allowed(4, path);
  }

  bool open_path_allowed(const std::string& path) override {
    const auto& table = shell_.permission_table();
    return table && table->open_path_allowed(path);
  }

  std::string opener_program() override { return shell_.opener_program(); }

  // Starts a drag of one file out of a window, as a copy. The source widget, the pointer position
  // and the button state are found first, because the drag may only begin while the button is
  // still down.
  tsr::Status drag_file(std::string_view calling_window, const std::string& path, desktop::DragFrom from) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return tsr::error("no pointer device");
    GtkWidget* source = nullptr;
    int x = 0, y = 0;
    GdkModifierType mask{};
    if (from == desktop::DragFrom::ViewUnderPointer) {
      GdkWindow* under = gdk_device_get_window_at_position(pointer, &x, &y);
      GdkWindow* top = under != nullptr ? gdk_window_get_toplevel(under) : nullptr;
      // Compares the top-level GDK window under the pointer with the shell's own windows. A
      // pointer over another program leaves source null and ends in the error below.
      for (const std::string& label : shell_.window_labels()) {
        GtkWindow* w = shell_.window(label);
        if (top != nullptr && gtk_widget_get_window(GTK_WIDGET(w)) == top) source = GTK_WIDGET(shell_.web_view(label));
      }
      if (source == nullptr) return tsr::error("No Tessiro window under the pointer for the MIDI drag.");
      gdk_device_get_state(pointer, top, nullptr, &mask);
      gtk_widget_translate_coordinates(GTK_WIDGET(gtk_widget_get_toplevel(source)), source, x, y, &x, &y);
    } else {
      GtkWindow* w = shell_.window(calling_window);
      if (w == nullptr) return tsr::error("no window labelled " + std::string(calling_window));
      source = GTK_WIDGET(w);
      gdk_window_get_device_position(gtk_widget_get_window(source), pointer, &x, &y, &mask);
    }
    // A drag begun after the button went up (a click on the handle) would hold the pointer and the keyboard
    // until Escape or the next click, which would drop the file where it lands.
    if ((mask & GDK_BUTTON1_MASK) == 0) return tsr::error("The mouse button was released before the MIDI drag.");
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return tsr::error("cannot name " + path + " as a file URI");
    // The marker makes sure the handlers are connected once per widget. Without it, the third drag
    // from the same window would run each handler three times.
    if (g_object_get_data(G_OBJECT(source), "tessiro-drag-source") == nullptr) {
      g_object_set_data(G_OBJECT(source), "tessiro-drag-source", GINT_TO_POINTER(1));
      g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
      g_signal_connect(source, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, x, y);
    gtk_target_list_unref(targets);
    if (context == nullptr) {
      // No context exists to own the string, so it is freed by hand. On success,
      // g_object_set_data_full() below passes it to the context, which frees it when it goes.
      g_free(uri);
      return tsr::error("the window system refused to begin the drag");
    }
    g_object_set_data_full(G_OBJECT(context), "tessiro-drag-uri", uri, g_free);
    if (from == desktop::DragFrom::CallingWindow) {
      // If the image cannot be decoded, the drag still runs, with GTK's default icon.
      if (GdkPixbuf* image = icon_pixbuf(kIcon128, sizeof kIcon128)) {
        gtk_drag_set_icon_pixbuf(context, image, 64, 64);
        g_object_unref(image);
      }
    } else {
      gtk_drag_set_icon_name(context, "audio-x-generic", 0, 0);
    }
    return tsr::ok_status();
  }

  const std::shared_ptr<GtkMenuView>& menu() const { return menu_; }

 private:
  Shell& shell_;
  std::shared_ptr<GtkMenuView> menu_;
  std::map<std::string, WindowModel> documents_;
  desktop::RememberedGrants remembered_;
};

// Gives null when no desktop state is registered or when its platform is of another class, so
// callers must check the result.
ShellPlatform* platform_of(Shell& shell) {
  auto* state = shell.states().find<desktop::DesktopPlatform>();
  return state == nullptr ? nullptr : dynamic_cast<ShellPlatform*>(state->platform.get());
}

// The menu as GTK draws it: kind, id, label, sensitivity and mark of every item.
tsr::json::Value widget_snapshot(GtkWidget* w) {
  tsr::json::Value v = tsr::json::Value::object();
  const auto* item = static_cast<const Item*>(g_object_get_data(G_OBJECT(w), "tessiro-menu-item"));
  // GTK draws a standard item with the same widget type as a normal one, so only the model can
  // tell them apart. "normal" is what remains once the other tests have failed.
  const char* kind = GTK_IS_SEPARATOR_MENU_ITEM(w) ? "separator"
                     : GTK_IS_CHECK_MENU_ITEM(w)   ? "check"
                     : item != nullptr && item->kind() == menu::Kind::Standard ? "standard"
                     : gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) != nullptr ? "submenu"
                                                                               : "normal";
  v.push_member("kind", kind);
  v.push_member("id", item != nullptr ? item->id() : std::string());
  const char* label = GTK_IS_SEPARATOR_MENU_ITEM(w) ? nullptr : gtk_menu_item_get_label(GTK_MENU_ITEM(w));
  v.push_member("text", std::string(label != nullptr ? label : ""));
  v.push_member("enabled", gtk_widget_get_sensitive(w) != FALSE);
  v.push_member("checked", GTK_IS_CHECK_MENU_ITEM(w) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)));
  tsr::json::Value children = tsr::json::Value::array();
  if (GtkWidget* sub = GTK_IS_SEPARATOR_MENU_ITEM(w) ? nullptr : gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) {
    GList* list = gtk_container_get_children(GTK_CONTAINER(sub));
    for (GList* l = list; l != nullptr; l = l->next) children.push_back(widget_snapshot(GTK_WIDGET(l->data)));
    g_list_free(list);
  }
  v.push_member("children", std::move(children));
  return v;
}

}  // namespace

// Grants again what earlier runs saved and drops the files the table refuses. Returns true when a
// file was dropped or keep_folders() returns true. With three files of which one is refused, two
// remain; 2 differs from 3, so the caller saves the list.
bool restore_remembered_grants(app_context::PermissionTable& table, desktop::RememberedGrants& remembered) {
  const std::size_t files = remembered.files.size();
  std::erase_if(remembered.files, [&](const std::string& file) { return !table.grant_remembered_file(file); });
  using Identity = desktop::RememberedGrants::Identity;
  const bool files_dropped = remembered.files.size() != files;
  // keep_folders() must stand before files_dropped: with the operands swapped, a dropped file
  // would make || stop early and no folder would be granted.
  return remembered.keep_folders([&](const desktop::RememberedGrants::Folder& folder) -> std::optional<Identity> {
    std::optional<app_context::FolderId> id;
    if (folder.id) id = app_context::FolderId{folder.id->device, folder.id->inode};
    const auto held = table.allow_remembered_folder(folder.path, folder.recursive, id);
    if (!held) return std::nullopt;
    return Identity{held->device, held->inode};
  }) || files_dropped;
}

std::shared_ptr<desktop::Platform> make_desktop_platform(Shell& shell) { return std::make_shared<ShellPlatform>(shell); }

tsr::Status activate_menu_item(Shell& shell, std::string_view id) {
  ShellPlatform* platform = platform_of(shell);
  if (platform == nullptr || !platform->menu()) return tsr::error("no menu bar");
  // A predefined item is found by its key.
  Item* item = nullptr;
  if (const auto* predefined = shell.states().find<PredefinedMenuItems>()) {
    for (const auto& [key, standard] : predefined->items)
      if (key == id) item = standard.get();
  }
  if (item == nullptr) item = platform->menu()->bar()->find(id);
  // An item can be known by its key or id without being drawn in this bar. The widget lookup then
  // gives null and the call ends in an error.
  GtkWidget* w = item != nullptr ? platform->menu()->widget_of(item) : nullptr;
  if (w == nullptr) return tsr::error("no menu item " + std::string(id));
  // This sends the same "activate" signal as a click, so the item passes through on_activate() and
  // chosen(), and a check item flips its mark first.
  gtk_menu_item_activate(GTK_MENU_ITEM(w));
  return tsr::ok_status();
}

// Reads the menu back from the GTK widgets and not from the model, so it shows what the model's
// changes have led to on the GTK side.
tsr::json::Value menu_snapshot(Shell& shell) {
  ShellPlatform* platform = platform_of(shell);
  if (platform == nullptr || !platform->menu()) return tsr::json::Value();
  GtkWidget* bar = platform->menu()->widget();
  tsr::json::Value v = tsr::json::Value::object();
  v.push_member("visible", gtk_widget_get_visible(bar) != FALSE);
  tsr::json::Value menus = tsr::json::Value::array();
  GList* list = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* l = list; l != nullptr; l = l->next) menus.push_back(widget_snapshot(GTK_WIDGET(l->data)));
  g_list_free(list);
  v.push_member("children", std::move(menus));
  return v;
}

tsr::json::Value window_snapshot(Shell& shell, std::string_view label) {
  tsr::json::Value v = tsr::json::Value::object();
  GtkWindow* w = shell.window(label);
  v.push_member("exists", w != nullptr);
  // A missing window gives only "exists" with false, so callers cannot count on the other members.
  if (w == nullptr) return v;
  int x = 0, y = 0, width = 0, height = 0;
  // Position and size stay in GTK's logical pixels here, without the scale factor that geometry()
  // applies.
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  v.push_member("title", std::string(gtk_window_get_title(w) != nullptr ? gtk_window_get_title(w) : ""));
  v.push_member("x", x);
  v.push_member("y", y);
  v.push_member("width", width);
  v.push_member("height", height);
  v.push_member("acceptFocus", gtk_window_get_accept_focus(w) != FALSE);
  GtkWindow* parent = gtk_window_get_transient_for(w);
  // The null test is needed: a window without a parent would otherwise match when the main window
  // is missing, as both pointers would be null.
  v.push_member("transientForMain", parent != nullptr && parent == shell.window("main"));
  if (ShellPlatform* platform = platform_of(shell)) {
    // Both members are left out until set_document() has been called for this label.
    if (auto doc = platform->document(label)) {
      v.push_member("edited", doc->edited);
      v.push_member("representedFile", doc->represented_file);
    }
  }
  return v;
}

}  // namespace app_lib::shell
