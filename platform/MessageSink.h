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

#ifdef __cplusplus
}
#endif

#endif
