// What the browser's C library (Emscripten's) lacks of the system calls the
// module makes. A page has no affinity mask: the call fails as on a system
// without one, and the workers count the processors the browser reports. The
// count of a set is there for the library's CPU_COUNT_S.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>
#include <sched.h>

#include <cerrno>

#include "platform/WebThreads.h"

int platform::webThreadPoolSize() {
    const int size = EM_ASM_INT({ return Module['zelvoThreads'] | 0; });
    return size > 0 ? size : 0;
}

extern "C" int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
    errno = ENOSYS;
    return -1;
}

extern "C" int __sched_cpucount(size_t size, const cpu_set_t* set) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(set);
    int count = 0;
    for (size_t i = 0; i < size; ++i)
        for (unsigned byte = bytes[i]; byte != 0; byte &= byte - 1) ++count;
    return count;
}

#endif
