// Runs the pixel work of the analysis passes on several processors. A job is
// split into numbered tasks (blocks of rows); each worker takes the next task
// number until none is left, and writes its results where the task number
// (or its own worker number) says, so that the caller can merge them in a
// fixed order and get the same totals on any number of processors.
//
// Workers never call the host or the memory service: everything they use is
// made before and released after, on the host's thread, which waits for all
// of them before `runTasks` returns. A host may call us from any thread; the
// workers belong to that one call.
#pragma once

#include <cstdint>

#include "passes/PassServices.h"

// Workers worth starting for `tasks` tasks on the processors this process may
// use: 1 to largestWorkerCount.
int workerCountFor(int32_t tasks);

// Calls task(context, taskNumber, workerNumber) once for every task number 0
// to tasks − 1, on `workers` workers (worker 0 is the calling thread). If a
// thread cannot be started, the workers already running do its share.
void runTasks(int workers, int32_t tasks, TaskFunction task, void* context);
