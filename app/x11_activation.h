#pragma once

class QWidget;

namespace quarn {

// Gives a window the focus on X11 when the user asked for it from outside
// the program (by starting it again). Qt activates with the time of the last
// event the program saw, which the X server refuses once another window has
// taken the focus since; the user's request is newer than that, so this asks
// as a pager does, with the current time. Does nothing on other platforms.
void ActivateOnUserRequest(QWidget &window);

} // namespace quarn
