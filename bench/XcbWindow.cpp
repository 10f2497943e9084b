/*
 * Opens the X connection that StartupBench polls, subscribing to the root window's substructure
 * events so each mapped top-level window produces a map notification; windowSize then reads that
 * window's geometry.
 */
#include "XcbWindow.h"

#include <cstdlib>

bool openDisplay(Display& display)
{
    int screenNumber = 0;
    display.connection = xcb_connect(nullptr, &screenNumber);
    if (!display.connection || xcb_connection_has_error(display.connection)) {
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    // The roots iterator starts at screen 0, so step to the screen that xcb_connect chose.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    display.root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(display.connection);
    return true;
}

Size windowSize(xcb_connection_t* c, xcb_window_t window)
{
    Size size;
    // A null reply, for example for a window already gone, leaves the size at 0 x 0, which fails
    // the minimum-size check.
    if (xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
        size = {geometry->width, geometry->height};
        std::free(geometry);
    }
    return size;
}
