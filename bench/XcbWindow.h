#pragma once

// The X side the window benchmarks share: a connection that watches the root
// window for new windows, and a window's size.

#include <xcb/xcb.h>

struct Display
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// Connects to $DISPLAY and asks for the root window's substructure events.
bool openDisplay(Display& display);

struct Size
{
    int width = 0;
    int height = 0;
};

Size windowSize(xcb_connection_t* c, xcb_window_t window);
