// The host window that owns our dialogs and boxes.
#pragma once

#include "platform/Win32.h"

// The window behind a host's `platformData` pointer, or none.
inline HWND ownerWindow(void* platformData) {
    return platformData != nullptr ? *static_cast<HWND*>(platformData) : nullptr;
}
