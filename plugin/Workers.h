// Runs the pixel work of the passes on several processors. A job is split
// into numbered tasks (blocks of rows, chunks of a table, rows of a
// wavefront); each worker takes the next task number until none is left, and
// writes its results where the task number (or its own worker number) says,
// so that the caller can merge them in a fixed order and get the same totals
// on any number of processors.
//
// The workers of a run are one pool, the run's own record (FilterRun): its
// threads start when a step first asks for them and wait between steps, and
// the pool ends them when the run ends. Workers never call the host or the
// memory service: everything they use is made before and released after, on
// the host's thread, which waits for every worker of a job before the job's
// call returns. A host may call us from any thread; the pool belongs to that
// one call.
#pragma once

#include <atomic>
#include <cstdint>

#include "passes/PassServices.h"

// The processors this process may use: its affinity, or the processors
// online when the affinity cannot be had; at least 1.
int processorsAvailable();

// Workers worth having for `tasks` tasks: 1 to the processors available.
int workerCountFor(int32_t tasks);

struct PoolShared;

class WorkerPool {
public:
    // A pool of `count` workers (at least 1), no thread started yet.
    explicit WorkerPool(int count = 1);
    ~WorkerPool();  // ends and joins the threads
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int count() const { return count_; }
    // Sets the count (at least 1) of a pool that has no thread yet.
    void setCount(int count);
    // Threads running beside the caller: 0 to count − 1.
    int started() const { return started_; }

    // Calls task(context, taskNumber, workerNumber) once for every task
    // number 0 to tasks − 1 on up to `workers` workers (worker 0 is the
    // calling thread), and returns when all are done. Workers that cannot
    // be started are no error: the ones running, or the caller alone, do
    // their share.
    void runTasks(int workers, int32_t tasks, TaskFunction task, void* context);

private:
    void startThreads(int wanted);

    int count_;
    int started_ = 0;
    PoolShared* shared_ = nullptr;  // made with the first thread
};

// Writes a zero byte on every page of `size` bytes from `buffer`, never
// past them, spread over the pool's workers: for a buffer just allocated,
// whose bytes are still of no use or all zero. The first write to a fresh
// page faults it in, which on many threads takes a fraction of the time
// that the one thread about to fill the buffer would spend. Blocks of a
// large page go to one worker each, so that no two fault in the same one.
void preparePages(WorkerPool& pool, void* buffer, uint32_t size);

// Waits until `value` is at least `least`: a short spin, then the processor
// is offered to other threads between looks.
void waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least);
