// The module's global-memory and message-box calls: straight onto the
// stand-in, with no bookkeeping. A message box with no sink to answer it gets
// Yes, as from a user who accepts what is offered. The tests link
// tests/platform/InstrumentedWin32.cpp in place of this file.
#ifndef _WIN32

#include "platform/NativeWin32.h"

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) { return platform::allocateGlobal(flags, bytes); }

LPVOID GlobalLock(HGLOBAL memory) { return platform::lockGlobal(memory); }

BOOL GlobalUnlock(HGLOBAL memory) { return platform::unlockGlobal(memory); }

HGLOBAL GlobalHandle(const void* memory) { return platform::globalHandleOf(memory); }

HGLOBAL GlobalFree(HGLOBAL memory) {
    size_t freedBytes = 0;
    return platform::freeGlobal(memory, &freedBytes);
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
    int answer = IDYES;
    platform::messageSinkAnswer(text != nullptr ? text : "", caption, type, &answer);
    return answer;
}

#endif
