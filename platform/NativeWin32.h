// Inside the native stand-in for Win32: the global-memory blocks, the
// message sink and the file system behind GlobalAlloc, GlobalLock, ...,
// MessageBoxA and GetFileAttributesA. Those calls themselves (and WinHelpA
// and ShellExecuteA, which have nothing to start here) are defined twice:
// plainly for the module (platform/PlainWin32.cpp) and with test controls for
// the tests (tests/platform/InstrumentedWin32.cpp); both go through these
// functions.
// The plug-in code never includes this; it sees only platform/Win32.h.
#pragma once

#ifndef _WIN32

#include <cstddef>

#include "platform/Win32.h"

namespace platform {

HGLOBAL allocateGlobal(UINT flags, size_t bytes);
// Null, FALSE or the value itself (as on Windows) for a value that is not one
// of our handles.
LPVOID lockGlobal(HGLOBAL memory);
BOOL unlockGlobal(HGLOBAL memory);
HGLOBAL globalHandleOf(const void* memory);
// Sets `freedBytes` to the block's size when a block was freed.
HGLOBAL freeGlobal(HGLOBAL memory, size_t* freedBytes);

// The answer of the message sink, when the program that loaded us set one.
bool messageSinkAnswer(const char* text, const char* caption, UINT type, int* answer);

// GetFileAttributesA on the real file system: FILE_ATTRIBUTE_DIRECTORY,
// FILE_ATTRIBUTE_NORMAL, or INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD fileAttributes(const char* path);

// What ShellExecuteA returns here, where no program opens files: "no
// program is associated with the file" (SE_ERR_NOASSOC).
constexpr intptr_t noProgramForFile = 31;

}  // namespace platform

#endif
