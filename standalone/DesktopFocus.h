#pragma once

namespace tovalin::gui
{

// Whether the keyboard focus of the desktop belongs to no program's window:
// it is on no window, on the root window, or follows the pointer. That is
// where it falls when a focused dialog or menu closes with no window manager
// to hand it on. False when it cannot be told.
bool keyboardFocusIsUnowned();

} // namespace tovalin::gui
