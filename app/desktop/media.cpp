// System media controls: the MPRIS player interface on the session bus.
#include <gio/gio.h>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "desktop/desktop.hpp"
#include "desktop/drag_export.hpp"
#include "desktop_icons.inc"
#include "tessiro/utf8.hpp"

namespace app_lib::media {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.tessiro";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr double kLongestSeconds = 1e9;  // far beyond any arrangement; keeps microseconds in range

// GDBus checks incoming calls and property reads against this description before it runs the
// callbacks. property() and on_method() rely on that: they end in a general answer for the names
// they don't test, so a name added here needs a look at both.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// 1.5 seconds give 1500000. The values that reach this have gone through seconds_or_zero or are 0,
// so the largest result is 1e15, well inside 64 bits; llround has no specified result for NaN or a
// number out of range.
gint64 microseconds(double seconds) { return static_cast<gint64>(std::llround(seconds * 1e6)); }

const char* status_text(Playback p) {
  switch (p) {
    case Playback::Playing: return "Playing";
    case Playback::Paused: return "Paused";
    case Playback::Stopped: return "Stopped";
  }
  return "Stopped";
}

}  // namespace

// Limits a time to the range 0 to 1e9: -3 gives 0, 2.5 stays 2.5 and infinity gives 1e9.
double seconds_or_zero(double seconds) {
  if (!(seconds > 0)) return 0;  // negative and NaN
  return seconds > kLongestSeconds ? kLongestSeconds : seconds;
}

// Only the two exact words keep a position. Any other state counts as stopped and drops it:
// "stopped" at 12.5 seconds gives position 0.
PlaybackState playback_of(const std::string& state, double position_secs) {
  const double position = seconds_or_zero(position_secs);
  if (state == "playing") return {Playback::Playing, position};
  if (state == "paused") return {Playback::Paused, position};
  return {Playback::Stopped, 0};
}

// An empty answer means that the method has no action here. Next, Seek, SetPosition, OpenUri,
// Raise and Quit end that way, and on_method then replies without calling the callback.
std::string_view action_of(std::string_view method) {
  if (method == "Play") return "play";
  if (method == "Pause") return "pause";
  if (method == "PlayPause") return "toggle";
  if (method == "Previous") return "previous";
  if (method == "Stop") return "stop";
  return {};
}

// Holds the bus connection, the registered interfaces and the values that clients read from them.
// start() has to succeed before a setter is called, because the setters emit on the connection.
// GDBus keeps the object's address as callback data, so the object must stay where it is; that is
// why it can't be copied and is held by a shared pointer.
class MediaControls {
 public:
  explicit MediaControls(std::function<void(std::string_view)> on_action) : on_action_(std::move(on_action)) {}
  // Also clears up after a start() that stopped halfway: each handle is zero, null or empty until
  // it is obtained. The interfaces are unregistered while the connection is still held, and their
  // callbacks carry this object's address, so they must not outlast it.
  ~MediaControls() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    if (info_ != nullptr) g_dbus_node_info_unref(info_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;

  // On a failure the handles obtained so far stay in the members, and the destructor releases
  // them.
  tsr::Status start() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) return failure(error, "no session bus");
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (info_ == nullptr) return failure(error, "bad interface description");
    // The null third entry is the property setter. None is needed, as the description declares
    // every property read-only.
    static const GDBusInterfaceVTable vtable = {&MediaControls::on_method, &MediaControls::on_get_property, nullptr,
                                                {nullptr}};
    // The interface list ends with a null pointer. Both interfaces share one path and one table of
    // callbacks, but each gets an id of its own to unregister later.
    for (GDBusInterfaceInfo** i = info_->interfaces; *i != nullptr; ++i) {
      const guint id = g_dbus_connection_register_object(bus_, kObjectPath, *i, &vtable, this, nullptr, &error);
      if (id == 0) return failure(error, "cannot register the player");
      registrations_.push_back(id);
    }
    // The name is asked for last, so a client that sees it appear finds the player already
    // registered. The request completes later and has no callbacks: success here means only that
    // it was made.
    owner_ = g_bus_own_name_on_connection(bus_, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                          nullptr);
    return tsr::ok_status();
  }

  // The fields are stored before the announcement because changed() reads them back through
  // property(). The duration must already be limited by seconds_or_zero, as metadata() turns it
  // into microseconds unchecked.
  tsr::Status set_metadata(const std::string& title, const std::string& artist, const std::string& cover_url,
                           double duration) {
    title_ = title;
    artist_ = artist;
    cover_url_ = cover_url;
    duration_ = duration;
    return changed({"Metadata"});
  }

  tsr::Status set_playback(const PlaybackState& state) {
    playback_ = state;
    return changed({"PlaybackStatus", "Position"});
  }

 private:
  // Takes over the error: its text is copied first, then the error is freed. The fallback serves
  // when GLib set no error.
  static tsr::Status failure(GError* error, const char* fallback) {
    std::string message = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return tsr::error(message);
  }

  // GLib strings in a variant must be valid UTF-8. Invalid bytes are replaced by U+FFFD, so a
  // title with one bad byte is still shown with the rest of its text.
  static std::string valid_utf8(const std::string& s) {
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out = valid;
    g_free(valid);
    return out;
  }

  // Builds a new variant from the current fields on each call. Its reference is floating, so
  // whoever consumes it, the builder in changed() or GDBus after a property read, takes ownership
  // and nothing is freed here.
  GVariant* metadata() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                          g_variant_new_object_path("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(valid_utf8(title_).c_str()));
    // Kept in a named variable because the array below only borrows its characters until the
    // variant has copied them.
    const std::string artist = valid_utf8(artist_);
    const gchar* artists[] = {artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(microseconds(duration_)));
    // The address is empty when the artwork could not be written; the key is then left out instead
    // of being sent without a value.
    if (!cover_url_.empty())
      g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(cover_url_.c_str()));
    return g_variant_builder_end(&b);
  }

  // Answers by exclusion: what no test names gets a boolean. A property of another type that is
  // added to the description needs its own test here, or the reply has the wrong type.
  GVariant* property(const gchar* interface, const gchar* name) const {
    const std::string_view n = name;
    if (std::string_view(interface) != kPlayerInterface) {
      if (n == "Identity") return g_variant_new_string("Tessiro");
      if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
      return g_variant_new_boolean(FALSE);  // CanQuit, CanRaise, HasTrackList
    }
    if (n == "PlaybackStatus") return g_variant_new_string(status_text(playback_.status));
    if (n == "Metadata") return metadata();
    // This is the position last given to set_playback; nothing here moves it on between two calls.
    if (n == "Position") return g_variant_new_int64(microseconds(playback_.position));
    if (n == "Rate" || n == "MinimumRate" || n == "MaximumRate" || n == "Volume") return g_variant_new_double(1.0);
    if (n == "CanGoNext" || n == "CanSeek") return g_variant_new_boolean(FALSE);
    return g_variant_new_boolean(TRUE);  // CanGoPrevious, CanPlay, CanPause, CanControl
  }

  // Takes each value from property(), so the signal and a direct read agree. The null destination
  // broadcasts it. The empty array at the end is the list of properties announced without a value:
  // all the named ones are sent with theirs.
  tsr::Status changed(std::initializer_list<const char*> names) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    for (const char* name : names) g_variant_builder_add(&b, "{sv}", name, property(kPlayerInterface, name));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                       "PropertiesChanged",
                                       g_variant_new("(s@a{sv}@as)", kPlayerInterface, g_variant_builder_end(&b),
                                                     g_variant_new_strv(nullptr, 0)), &error))
      return failure(error, "cannot announce the change");
    return tsr::ok_status();
  }

  // Each call is answered with an empty reply, with or without an action, since a caller whose
  // invocation is never completed would wait until its timeout. The callback runs first, so the
  // reply goes out after the action has been passed on.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self) {
    const std::string_view action = action_of(method);
    if (!action.empty()) static_cast<MediaControls*>(self)->on_action_(action);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* name, GError**, gpointer self) {
    return static_cast<MediaControls*>(self)->property(interface, name);
  }

  std::function<void(std::string_view)> on_action_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> registrations_;
  guint owner_ = 0;
  std::string title_;
  std::string artist_;
  std::string cover_url_;
  double duration_ = 0;
  PlaybackState playback_{Playback::Stopped, 0};
};

// The work is done on the first call only, and its result is kept for the life of the process, the
// empty string of a failure included. The file shares the folder of the dragged files, but
// sweep_drag_exports leaves it alone because its name ends in ".png".
const std::string& cover_url() {
  static const std::string url = [] {
    auto folder = drag_export_folder();
    if (!folder.ok()) return std::string();
    const auto path = folder.value() / "tessiro-now-playing-artwork.png";
    if (!write_file_replacing(path, kIcon512, sizeof kIcon512).ok()) return std::string();
    const std::string bytes = path.string();
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out = std::string("file://") + valid;
    g_free(valid);
    return out;
  }();
  return url;
}

tsr::Status setup(AppHandle& app) {
  AppHandle* handle = &app;  // the application outlives its controls
  auto controls = std::make_shared<MediaControls>([handle](std::string_view action) {
    Value payload = Value::object();
    payload.push_member("action", std::string(action));
    static_cast<void>(handle->emit("media://control", payload));
  });
  // The controls are started before they go into the shared slot, so with_controls never meets a
  // player without a connection. On an early return the last shared pointer goes, and the
  // destructor releases what start() had obtained.
  if (auto started = controls->start(); !started.ok()) return started;
  auto* state = app.state<MediaState>();
  if (state == nullptr) return tsr::error("media state is not initialized");
  if (!state->controls.with([&](std::shared_ptr<MediaControls>& slot) { slot = controls; }))
    return tsr::error("poisoned lock: another task failed inside");
  return tsr::ok_status();
}

namespace {
// Runs the function on the controls while the lock is held. A missing state or an empty slot
// counts as success, so the rest of the program works on a desktop where setup() failed. Only the
// function's own error or a poisoned lock is reported.
template <class F>
tsr::Status with_controls(AppHandle& app, F f) {
  auto* state = app.state<MediaState>();
  if (state == nullptr) return tsr::ok_status();
  auto result = state->controls.with([&](std::shared_ptr<MediaControls>& slot) {
    return slot ? f(*slot) : tsr::ok_status();
  });
  return result ? *result : tsr::Status(tsr::error("poisoned lock: another task failed inside"));
}
}  // namespace

tsr::Status set_now_playing(AppHandle& app, const std::string& title, const std::string& artist, double duration_secs) {
  // Fetched before the lock is taken, so the file written on the first call doesn't hold up others
  // who need the controls.
  const std::string& url = cover_url();
  return with_controls(app, [&](MediaControls& c) {
    return c.set_metadata(title, artist, url, seconds_or_zero(duration_secs));
  });
}

tsr::Status set_playback(AppHandle& app, const std::string& state, double position_secs) {
  const PlaybackState playback = playback_of(state, position_secs);
  return with_controls(app, [&](MediaControls& c) { return c.set_playback(playback); });
}

// Resets only the status and the position; title, artist, artwork and duration stay as last set.
tsr::Status clear(AppHandle& app) {
  return with_controls(app, [&](MediaControls& c) { return c.set_playback({Playback::Stopped, 0}); });
}

}  // namespace app_lib::media
