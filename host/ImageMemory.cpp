#include "host/ImageMemory.h"

#include <sched.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host {

namespace {

constexpr unsigned mostThreads = 16;
constexpr size_t page = 4096;

}  // namespace

unsigned processorsOfThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1;
}

unsigned threadsFor(size_t bytes, unsigned threads) {
    const unsigned most = std::min(threads == 0 ? processorsOfThread() : threads, mostThreads);
    const size_t worth = std::max<size_t>(1, bytes / memoryPieceBytes);
    return unsigned(std::min<size_t>(most, worth));
}

void growWithFaultsOnThreads(std::vector<uint8_t>* bytes, size_t size, unsigned threads) {
    if (size > bytes->size()) {
        bytes->reserve(size);
        faultRoomOnThreads(bytes, threads);
    }
    bytes->resize(size);
}

void faultRoomOnThreads(std::vector<uint8_t>* bytes, unsigned threads) {
    // The reserved room is storage from operator new that holds no elements
    // yet: one write a page there makes the system map the page on the
    // writing thread's time, and resize later gives every byte its value.
    uint8_t* const room = bytes->data() + bytes->size();
    const size_t fresh = bytes->capacity() - bytes->size();
    if (fresh == 0) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint: nothing changes where it is not taken.
    const uintptr_t first = (uintptr_t(room) + page - 1) / page * page;
    const uintptr_t last = (uintptr_t(room) + fresh) / page * page;
    if (fresh >= 2 * memoryPieceBytes && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    const unsigned helpers = threadsFor(fresh, threads);
    if (helpers < 2) return;
    onThreads(helpers, (fresh + memoryPieceBytes - 1) / memoryPieceBytes, [&](size_t index) {
        volatile uint8_t* const start = room + index * memoryPieceBytes;
        const size_t length = std::min(memoryPieceBytes, fresh - index * memoryPieceBytes);
        for (size_t at = 0; at < length; at += page) start[at] = 0;
    });
}

}  // namespace host
