#pragma once

namespace shell {

// Ties the running program to its installed desktop entry
// org.example.Musor: the desktop file name (on Wayland the app id) and the
// window icon of every window, the entry's icon as installed. On Windows,
// which has no such entries, the window icon alone: the executable's own
// icon resource. Call once QApplication exists, before the first window is
// shown.
void UseDesktopIdentity();

}  // namespace shell
