// The module's global-memory, message-box, dialog, metrics, help and file
// calls: straight onto the stand-in, with no bookkeeping. A message box with
// no sink to answer it gets Yes, as from a user who accepts what is offered;
// a dialog has nobody in front of it and fails to open (-1); the screen is
// 1920 × 1080; there is no help viewer and no program that opens files, and
// files are the file system's. The tests link
// tests/platform/InstrumentedWin32.cpp in place of this file.
#ifndef _WIN32

#include "platform/NativeDialogs.h"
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

INT_PTR DialogBoxParamA(HINSTANCE, const char* templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
    return platform::runModalDialog(templateName, owner, dialogProc, initParam,
                                    platform::DialogUser());
}

int GetSystemMetrics(int index) {
    return platform::systemMetric(index, platform::defaultCaptionButtonWidth);
}

DWORD GetModuleFileNameA(HINSTANCE, char* fileName, DWORD size) {
    return platform::copyModulePath(platform::loadedModulePath(), fileName, size);
}

BOOL WinHelpA(HWND, const char*, UINT, uintptr_t) { return FALSE; }

HINSTANCE ShellExecuteA(HWND, const char*, const char*, const char*, const char*, int) {
    return reinterpret_cast<HINSTANCE>(platform::noProgramForFile);
}

DWORD GetFileAttributesA(const char* fileName) { return platform::fileAttributes(fileName); }

#endif
