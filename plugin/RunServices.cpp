#include "plugin/RunServices.h"

#include "plugin/Memory.h"
#include "plugin/Progress.h"

void* RunServices::allocateClearedArray(uint32_t count, uint32_t elementSize) {
    return ::allocateClearedArray(state_, count, elementSize);
}

void RunServices::releaseBuffer(void* buffer) { ::releaseBuffer(state_, buffer); }

void RunServices::progressSpan(int32_t percent, int32_t count, int32_t divisor) {
    ::progressSpan(percent, count, divisor);
}

void RunServices::progressTick(int32_t item) { ::progressTick(state_, item); }

void RunServices::progressSpanEnd() { ::progressSpanEnd(); }
