/*
 * Raises a window on X11 at the user's request: where the root window names an EWMH window
 * manager, it sends that manager a _NET_ACTIVE_WINDOW request marked as coming from a pager with
 * the current time; otherwise it sets the input focus itself. Atom names are interned through one
 * helper that yields XCB_ATOM_NONE on failure.
 */
#include "app/x11_activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace quarn {

namespace {

// xcb replies are malloc'd, so each is released with std::free when it goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window manager that follows the EWMH names its check window on the root.
bool HasWindowManager(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    // No reply, or an empty property, means no EWMH manager runs.
    return reply && xcb_get_property_value_length(reply.get()) > 0;
}

} // namespace

void ActivateOnUserRequest(QWidget &window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Ends quietly off X11, or before the window has a native handle.
    if (!x11 || !x11->connection() || !window.windowHandle())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (!setup)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;

    if (HasWindowManager(connection, root)) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = Atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // source: a pager, acting for the user
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, so that the window manager receives it.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    } else {
        // With no manager, nobody would act on the message.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    // Sends the requests now rather than at the event loop's next flush.
    xcb_flush(connection);
}

} // namespace quarn
