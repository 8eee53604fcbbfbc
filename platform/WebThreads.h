// The browser's threads: Web Workers from a pool the loader makes before the
// binary runs (as many as it is told in Module.zelvoThreads). A thread beyond
// the pool cannot be had, and Emscripten's threads do not recover from such
// a refusal while others of the process run, so the workers never ask for
// more than the pool holds.
#pragma once

#ifdef __EMSCRIPTEN__
namespace platform {
// Threads the pool holds besides the calling one; 0 when none was made.
int webThreadPoolSize();
}  // namespace platform
#endif
