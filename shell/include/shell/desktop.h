#pragma once

namespace shell {

// What the desktop the program starts on needs settled before QApplication
// exists: the platform Qt takes where the default would break the window's
// designed look, and one registration on the accessibility bus.
void PrepareForDesktop();

// Ties the running program to its installed desktop entry
// org.example.Musor: the desktop file name (on Wayland the app id) and the
// window icon of every window, the entry's icon as installed. On Windows,
// which has no such entries, the window icon alone: the executable's own
// icon resource. Call once QApplication exists, before the first window is
// shown.
void UseDesktopIdentity();

}  // namespace shell
