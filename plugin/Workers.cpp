#include "plugin/Workers.h"

#include <atomic>

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#endif

namespace {

struct Job {
    std::atomic<int32_t> next{0};
    int32_t tasks = 0;
    void (*task)(void*, int32_t, int) = nullptr;
    void* context = nullptr;
};

struct Worker {
    Job* job;
    int number;
};

void work(Job* job, int number) {
    for (;;) {
        const int32_t taskNumber = job->next.fetch_add(1);
        if (taskNumber >= job->tasks) return;
        job->task(job->context, taskNumber, number);
    }
}

// The processors this process may run on; at least 1.
int processorsAvailable() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = int(info.dwNumberOfProcessors);
    }
    return count > 0 ? count : 1;
#else
    // A machine with more processors than a cpu_set_t holds needs a larger set.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const bool known = sched_getaffinity(0, bytes, set) == 0;
        const int count = known ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (known) return count > 0 ? count : 1;
        if (errno != EINVAL) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
#endif
}

#ifdef _WIN32
DWORD WINAPI threadStart(LPVOID parameter) {
    auto* worker = static_cast<Worker*>(parameter);
    work(worker->job, worker->number);
    return 0;
}
#endif

}  // namespace

int workerCountFor(int32_t tasks) {
    int workers = processorsAvailable();
    if (workers > largestWorkerCount) workers = largestWorkerCount;
    if (workers > tasks) workers = int(tasks);
    return workers < 1 ? 1 : workers;
}

void runTasks(int workers, int32_t tasks, void (*task)(void*, int32_t, int), void* context) {
    Job job;
    job.tasks = tasks;
    job.task = task;
    job.context = context;
    Worker started[largestWorkerCount];
    if (workers > largestWorkerCount) workers = largestWorkerCount;
#ifdef _WIN32
    HANDLE threads[largestWorkerCount];
    int running = 0;
    for (int number = 1; number < workers; ++number) {
        started[running] = {&job, number};
        HANDLE thread = CreateThread(nullptr, 0, threadStart, &started[running], 0, nullptr);
        if (thread == nullptr) break;
        threads[running++] = thread;
    }
    work(&job, 0);
    // The workers read the job on this stack: return only once every one has
    // ended, waiting for each alone if the wait for all of them fails.
    if (running > 0) {
        const DWORD waited = WaitForMultipleObjects(DWORD(running), threads, TRUE, INFINITE);
        if (waited >= WAIT_OBJECT_0 + DWORD(running))
            for (int t = 0; t < running; ++t)
                while (WaitForSingleObject(threads[t], INFINITE) == WAIT_FAILED) Sleep(1);
    }
    for (int t = 0; t < running; ++t) CloseHandle(threads[t]);
#else
    std::thread threads[largestWorkerCount];
    int running = 0;
    for (int number = 1; number < workers; ++number) {
        started[running] = {&job, number};
        try {
            threads[running] = std::thread(work, &job, number);
        } catch (...) {
            break;  // no more threads to be had: the others share the tasks
        }
        ++running;
    }
    work(&job, 0);
    for (int t = 0; t < running; ++t) threads[t].join();
#endif
}
