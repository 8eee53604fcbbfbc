/*
 * Passes the calls of the palette stage and the passes on to the memory, progress, row loop and
 * worker functions, adding the state, scale and pool those need. Without a pool, page preparation
 * does nothing and tasks run on the caller's thread.
 */
#include "plugin/RunServices.h"

#include "plugin/Memory.h"
#include "plugin/RowLoop.h"
#include "plugin/Workers.h"

// The leading :: reaches the free function; inside the class the bare name would find this member
// instead.
void* RunServices::allocateBuffer(uint32_t size) { return ::allocateBuffer(state_, size); }

void* RunServices::allocateClearedBuffer(uint32_t size) { return ::allocateClearedBuffer(state_, size); }

void* RunServices::allocateClearedArray(uint32_t count, uint32_t elementSize) {
    return ::allocateClearedArray(state_, count, elementSize);
}

void RunServices::releaseBuffer(void* buffer) { ::releaseBuffer(state_, buffer); }

// Without the run's pool there are no workers to share the faults with.
void RunServices::preparePages(void* buffer, uint32_t size) {
    if (workers_ != nullptr) ::preparePages(*workers_, buffer, size);
}

void RunServices::progressSpan(int32_t percent, int32_t count, int32_t divisor) {
    ::progressSpan(progress_, percent, count, divisor);
}

void RunServices::progressTick(int32_t item) { ::progressTick(state_, *progress_, item); }

void RunServices::progressSpanEnd() { ::progressSpanEnd(progress_); }

int16_t RunServices::walkRows(RowPass& pass) { return rowLoop(state_, pass); }

int RunServices::workerCount() const { return workers_ != nullptr ? workers_->count() : 1; }

void RunServices::runTasks(int workers, int32_t tasks, TaskFunction task, void* context) {
    if (workers_ != nullptr) {
        workers_->runTasks(workers, tasks, task, context);
        return;
    }
    // Each task ends before the next begins, so a task may wait for a lower-numbered one but would
    // hang waiting for a higher one.
    for (int32_t number = 0; number < tasks; ++number) task(context, number, 0);
}

void RunServices::waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least) {
    ::waitUntilAtLeast(value, least);
}
