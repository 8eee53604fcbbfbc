// Lets a program that loads the native module see its message boxes (the
// command-line tool prints them). Exported by the native module only.
#pragma once

#ifndef _WIN32

#ifdef __cplusplus
extern "C" {
#endif

// Called for every message box; returns the button the "user" pressed.
typedef int (*PlatformMessageSink)(const char* text, const char* caption, unsigned style,
                                   void* context);

typedef void (*PlatformSetMessageSinkProc)(PlatformMessageSink sink, void* context);

#define PLATFORM_SET_MESSAGE_SINK_NAME "ZelvoPlatformSetMessageSink"

__attribute__((visibility("default"))) void ZelvoPlatformSetMessageSink(
    PlatformMessageSink sink, void* context);

// The module's stand-ins for kernel32's GlobalHandle and GlobalFree, with which
// a host frees the handles the plug-in left in its keeping (as a Windows host
// would with kernel32's own).
typedef void* (*PlatformGlobalHandleProc)(const void* memory);
typedef void* (*PlatformGlobalFreeProc)(void* memory);

#define PLATFORM_GLOBAL_HANDLE_NAME "ZelvoPlatformGlobalHandle"
#define PLATFORM_GLOBAL_FREE_NAME "ZelvoPlatformGlobalFree"

__attribute__((visibility("default"))) void* ZelvoPlatformGlobalHandle(const void* memory);
__attribute__((visibility("default"))) void* ZelvoPlatformGlobalFree(void* memory);

#ifdef __cplusplus
}
#endif

#endif
