#pragma once

#include "domain/SessionProfile.h"

#include <QProcessEnvironment>
#include <QString>

// The program's default for X11 forwarding of SSH sessions and the local X server that would
// show the forwarded windows.
namespace X11Forwarding {

// Whether a profile says anything about X11 forwarding itself: it switches it on (the profile
// file keeps the key only then), or one of its additional options names ForwardX11.
bool profileDecides(const domain::SessionProfile &profile);

// The profile as a new session runs it: with forwarding switched on where the program's default
// is on and the profile does not decide.
domain::SessionProfile withDefault(const domain::SessionProfile &profile, bool forwardByDefault);

// The program's default, in its settings file; off unless the user switched it on.
bool forwardByDefault();
void setForwardByDefault(bool forward);

// A local X server for forwarded windows: the display ssh would hand them to (DISPLAY, which
// under Wayland is Xwayland's), and a line that says which or why there is none.
struct LocalDisplay {
    bool available = false;
    QString description;
};
LocalDisplay localDisplay(const QProcessEnvironment &environment);

} // namespace X11Forwarding
