// The narrowed set starts at the processor the thread is on and takes the
// next allowed ones: runs on different threads, which the system has spread
// over the processors, keep apart for the moment of their set-up, and no
// state is shared between runs.
#include "lib/ProcessorLimit.h"

#include <cerrno>

namespace zelvo_library {

ProcessorLimit::ProcessorLimit(unsigned threads) {
    if (threads == 0) return;
    // A machine with more processors than a cpu_set_t holds needs a larger set.
    int size = CPU_SETSIZE;
    for (; size <= (1 << 16); size *= 2) {
        saved_ = CPU_ALLOC(size);
        if (saved_ == nullptr) return;
        bytes_ = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes_, saved_) == 0) break;
        CPU_FREE(saved_);
        saved_ = nullptr;
        if (errno != EINVAL) return;
    }
    if (saved_ == nullptr) return;
    if (unsigned(CPU_COUNT_S(bytes_, saved_)) <= threads) return;
    cpu_set_t* narrowed = CPU_ALLOC(size);
    if (narrowed == nullptr) return;
    CPU_ZERO_S(bytes_, narrowed);
    int start = sched_getcpu();
    if (start < 0 || start >= size) start = 0;
    unsigned taken = 0;
    for (int step = 0; step < size && taken < threads; ++step) {
        const int cpu = (start + step) % size;
        if (!CPU_ISSET_S(cpu, bytes_, saved_)) continue;
        CPU_SET_S(cpu, bytes_, narrowed);
        ++taken;
    }
    narrowed_ = sched_setaffinity(0, bytes_, narrowed) == 0;
    CPU_FREE(narrowed);
}

ProcessorLimit::~ProcessorLimit() {
    release();
    if (saved_ != nullptr) CPU_FREE(saved_);
}

void ProcessorLimit::release() {
    if (!narrowed_) return;
    sched_setaffinity(0, bytes_, saved_);
    narrowed_ = false;
}

}  // namespace zelvo_library
