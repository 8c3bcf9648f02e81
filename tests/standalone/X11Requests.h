#pragma once

#include <cstdint>
#include <vector>

namespace tovalin::test
{

// Asks a window to close the way a window manager does when the user closes
// it (WM_DELETE_WINDOW), which reaches a program even while one of its modal
// dialogs blocks clicks on the window's own close button. False when the X
// display cannot be opened.
bool requestWindowClose (unsigned long window);

// A program picks up the window-manager protocols (among them the close
// request) only if their atoms exist on the X server when it starts: a
// window manager would have made them, a bare virtual display has not. The
// atoms last on each display until forgetWindowManagerAtoms is called there
// (before that display's server ends), else while this process runs.
void makeWindowManagerAtoms();
void forgetWindowManagerAtoms();

// The screen's pixels in an area, row by row as 0xRRGGBB, read straight from
// the X server: unlike a screenshot tool it grabs nothing, so the program's
// window keeps its keyboard focus. Empty when the area cannot be read, as
// when it reaches off the screen.
std::vector<uint32_t> readScreen (int x, int y, int width, int height);

// Whether a window manager runs on the display: it has announced itself on
// the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRuns();

// The window that has the keyboard focus on the display (XGetInputFocus): 0
// when none has it, 1 when it follows the pointer; the root window is a
// window too.
unsigned long inputFocus();

} // namespace tovalin::test
