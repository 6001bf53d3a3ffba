#pragma once
// The live part of a song as the page makes it (ui/src/playback/pluginHost.ts,
// liveRequest): the notes of the harmony tracks one hears (the soloed tracks,
// else those not muted), each track on its part's channel as the page's
// channel plan gives it, sorted by start, part and pitch; the notes read as
// the page reads a stored song (broken notes left out, velocities within
// 0..1). The plug-in makes it itself where the page is not open: a host's
// state whose live part is missing, or older than the song it holds, gets
// it from its song as it is restored.

#include <optional>
#include <string>
#include <string_view>

namespace tessiro_plugin {

// The live request of the song in a state text of the page (its session
// snapshot), as the page writes it; the empty text when the song holds no
// harmony note one hears; nothing when the text holds no song of the page.
std::optional<std::string> livePartOfSong(std::string_view stateText);

}  // namespace tessiro_plugin
