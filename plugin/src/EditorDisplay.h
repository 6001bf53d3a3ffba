#pragma once
// The plug-in's X connection. JUCE's plug-in message thread makes JUCE's
// window system as soon as the host loads the plug-in, and that opens
// $DISPLAY (":0.0" when it is unset): a host without a display of its own
// would find the plug-in talking to a server it never asked for, perhaps
// another session's, whose end ends the host. In the bundles JUCE finds no
// display to open until the host asks for the editor; then its window system
// is made again with one. Once the connection is open its X errors and its
// loss never reach the host's handlers, which end the program.

namespace tessiro_plugin {

// On the message thread before the editor is made: lets JUCE open its
// display (the first time, dropping the display-less window system made at
// load).
void openEditorDisplay();

// Puts the handlers for JUCE's connection in front of the host's once it
// exists, when the editor first shows (cheap once they are in place).
void guardEditorDisplay();

}  // namespace tessiro_plugin
