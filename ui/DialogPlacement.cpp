// The horizontal offset b shifts the dialog left by a caption button's width
// (less a third of it without a system menu); only the right and bottom
// edges are kept on the screen, so a dialog may still start left of or above
// it.
#include "ui/DialogPlacement.h"

#include <algorithm>
#include <cstdint>

void centerDialog(HWND dialog) {
    HWND reference = GetParent(dialog);
    if (reference == nullptr) reference = GetDesktopWindow();
    RECT client{0, 0, 0, 0};
    GetClientRect(reference, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(reference, &topLeft);
    ClientToScreen(reference, &bottomRight);

    int offset = GetSystemMetrics(SM_CXSIZE);
    if ((static_cast<uint32_t>(GetWindowLongA(dialog, GWL_STYLE)) & WS_SYSMENU) == 0)
        offset -= offset / 3;

    RECT window{0, 0, 0, 0};
    GetWindowRect(dialog, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int freeWidth = std::max(0, int(bottomRight.x - topLeft.x) - width);
    const int freeHeight = std::max(0, int(bottomRight.y - topLeft.y) - height);
    int x = topLeft.x + freeWidth / 2 - offset;
    int y = topLeft.y + freeHeight / 3;

    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (x + width > screenWidth) x = std::max(0, screenWidth - width);
    if (y + height > screenHeight) y = std::max(0, screenHeight - height);
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER);
}
