// Test controls of the native stand-in for Win32: a log of the message boxes
// shown with a scripted answer, the dialogs asked for, allocation failures and
// memory bookkeeping. Defined by InstrumentedWin32.cpp in zelvo_core, the
// plug-in's code as tests, benchmarks and test tools link it; the module has
// none of this. The user in front of a dialog is in DialogTesting.h. Not
// available on Windows, where the real API runs.
#pragma once

#ifndef _WIN32

#include <string>
#include <vector>

#include "platform/Win32.h"

namespace platform {

struct ShownMessageBox {
    std::string text;
    std::string caption;  // empty for the default caption
    bool defaultCaption;
    UINT style;
    HWND owner;
};

// Clears the box log, the answers, the dialog log, the window metrics and the
// allocation plan.
void resetTestState();

const std::vector<ShownMessageBox>& shownMessageBoxes();

// The answer every following message box returns (IDYES until set).
void setMessageBoxAnswer(int answer);

// Makes GlobalAlloc calls fail: the nth call from now (1 = the next one) and
// the (count - 1) calls after it. nth 0 switches failures off.
void failGlobalAllocation(int nth, int count = 1);

// Makes every GlobalAlloc call of exactly `bytes` fail, until the next reset.
void failGlobalAllocationsOfSize(size_t bytes);

// Number of GlobalAlloc calls made since the last reset.
int globalAllocationCount();

// Global blocks allocated and not yet freed.
int liveGlobalBlocks();

// GlobalLock calls minus GlobalUnlock calls on this value since the last
// reset, whether or not it is a handle of ours.
int lockBalance(const void* value);

// Bytes in live global blocks, and the most there were since the last reset.
size_t liveGlobalBytes();
size_t peakGlobalBytes();

// Names of the templates that dialogs were asked for, in order.
const std::vector<std::string>& openedDialogs();

}  // namespace platform

#endif
