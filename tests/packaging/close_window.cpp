// Asks an X11 window to close the way a window manager's close button does:
// a WM_DELETE_WINDOW client message. Without a window manager on the test's
// X server there is no other way to close a window politely; killing the
// client or destroying the window would not show whether the program ends
// cleanly when its window is closed.
//
// Usage: close_window WINDOW-ID   (decimal or 0x-prefixed hex, as xdotool prints)

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using TReplyDeleter = decltype([](void* reply) { std::free(reply); });

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0,
                                        static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, TReplyDeleter> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window WINDOW-ID\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long windowId = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || windowId == 0 || windowId > 0xffffffffUL) {
        std::fprintf(stderr, "close_window: not a window id: %s\n", argv[1]);
        return 2;
    }

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "close_window: cannot connect to the X server\n");
        xcb_disconnect(connection);
        return 1;
    }

    const xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        std::fprintf(stderr, "close_window: cannot intern the WM atoms\n");
        xcb_disconnect(connection);
        return 1;
    }

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(windowId);
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;

    // xcb_send_event takes the event as the 32 raw bytes of the wire format.
    char wire[32] = {};
    static_assert(sizeof(event) == sizeof(wire));
    std::memcpy(wire, &event, sizeof(wire));
    const auto cookie = xcb_send_event_checked(connection, 0, event.window,
                                               XCB_EVENT_MASK_NO_EVENT, wire);
    std::unique_ptr<xcb_generic_error_t, TReplyDeleter> error(
        xcb_request_check(connection, cookie));
    xcb_disconnect(connection);
    if (error) {
        std::fprintf(stderr, "close_window: the X server refused the message (error %u)\n",
                     static_cast<unsigned>(error->error_code));
        return 1;
    }
    return 0;
}
