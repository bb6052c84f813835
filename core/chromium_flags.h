#pragma once
// The Chromium switches Quarn runs Qt WebEngine with.

#include <QString>

namespace quarn {

// The flags text with Quarn's switches added: no throttling of the hidden
// page's timers, no background networking, no idle helper processes. Flags
// already given are kept, and a --disable-features list is extended.
QString WithQuarnChromiumSwitches(const QString &flags);

// Puts the switches into QTWEBENGINE_CHROMIUM_FLAGS and asks for shared
// OpenGL contexts; call before the application object is created.
void PrepareWebEngineEnvironment();

} // namespace quarn
