#include "host/ImageMemory.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host {

namespace {

// Below this a band is not worth a thread of its own.
constexpr size_t smallestBandBytes = size_t(4) << 20;
constexpr unsigned largestBands = 8;

}  // namespace

unsigned processorsOfThread() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? unsigned(count) : 1;
}

unsigned bandsFor(size_t bytes, unsigned threads) {
    const unsigned most = std::min(threads == 0 ? processorsOfThread() : threads, largestBands);
    const size_t worth = std::max<size_t>(1, bytes / smallestBandBytes);
    return unsigned(std::min<size_t>(most, worth));
}

void growWithFaultsOnThreads(std::vector<uint8_t>* bytes, size_t size, unsigned threads) {
    const size_t had = bytes->size();
    if (size <= had) {
        bytes->resize(size);
        return;
    }
    bytes->reserve(size);
    uint8_t* room = bytes->data();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint: nothing changes where it is not taken.
    const uintptr_t first = (uintptr_t(room) + had + page - 1) / page * page;
    const uintptr_t last = (uintptr_t(room) + size) / page * page;
    if (size - had >= (size_t(8) << 20) && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    const unsigned bands = bandsFor(size - had, threads);
    if (bands > 1) {
        runOnThreads(bands, [&](unsigned band) {
            const size_t from = had + (size - had) / bands * band;
            const size_t to = band + 1 == bands ? size : had + (size - had) / bands * (band + 1);
            for (size_t at = from; at < to; at += page) room[at] = 0;
        });
    }
    bytes->resize(size);
}

}  // namespace host
