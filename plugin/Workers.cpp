// The pool's threads wait for a job between the steps of a run, so a step
// costs a wake-up, not a thread's start. A job lives on the stack of the
// runTasks call that made it; that call returns only once every thread that
// took part has said it is done, and a thread looks at the job only while it
// takes part. The threads' records are not work memory (like a thread's own
// stack, they are no part of the image's buffers): they come from the C
// heap, a few dozen bytes per processor.
#include "plugin/Workers.h"

#include "platform/WebThreads.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

constexpr int spinsBeforeYielding = 16384;

// The smallest page of the systems we run on, and the large page a fault may
// fill at once (2 MiB on x86 with huge pages).
constexpr uintptr_t smallPageBytes = 4096;
constexpr uintptr_t largePageBytes = uintptr_t(2) << 20;

struct Job {
    std::atomic<int32_t> next{0};
    int32_t tasks = 0;
    TaskFunction task = nullptr;
    void* context = nullptr;
};

void work(Job* job, int number) {
    for (;;) {
        const int32_t taskNumber = job->next.fetch_add(1);
        if (taskNumber >= job->tasks) return;
        job->task(job->context, taskNumber, number);
    }
}

inline void pauseProcessor() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

inline void offerProcessor() {
#ifdef _WIN32
    SwitchToThread();
#else
    sched_yield();
#endif
}

// Bytes [first, end) of a buffer; task n writes the pages of the n-th large
// page that holds any of them.
struct PageJob {
    uintptr_t first, end;

    static void run(void* context, int32_t number, int) {
        const auto* job = static_cast<const PageJob*>(context);
        const uintptr_t block = (job->first & ~(largePageBytes - 1)) + uintptr_t(number) * largePageBytes;
        const uintptr_t blockEnd = job->end - block > largePageBytes ? block + largePageBytes : job->end;
        for (uintptr_t at = block > job->first ? block : job->first; at < blockEnd;
             at = (at & ~(smallPageBytes - 1)) + smallPageBytes)
            *reinterpret_cast<volatile uint8_t*>(at) = 0;
    }
};

}  // namespace

struct PoolThread {
    PoolShared* shared = nullptr;
    int number = 0;  // the worker number, 1 and up
#ifdef _WIN32
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;  // auto-reset: set once per job the thread takes part in
#else
    std::thread thread;
    uint32_t generation = 0;  // the pool's job count when the thread was started
#endif
};

struct PoolShared {
    Job* job = nullptr;
    int participants = 0;  // threads of the current job: numbers 1 to participants
    bool stopping = false;
#ifdef _WIN32
    volatile LONG pending = 0;  // participants not yet done
    HANDLE finished = nullptr;  // auto-reset: set by the last participant
#else
    std::mutex mutex;
    std::condition_variable wake, done;
    uint32_t generation = 0;  // jobs handed out
    int pending = 0;
#endif
    PoolThread* threads = nullptr;  // count − 1 records, after this one
};

namespace {

#ifdef _WIN32
DWORD WINAPI threadStart(LPVOID parameter) {
    auto* self = static_cast<PoolThread*>(parameter);
    PoolShared* shared = self->shared;
    for (;;) {
        if (WaitForSingleObject(self->wake, INFINITE) != WAIT_OBJECT_0) {
            Sleep(1);
            continue;
        }
        if (shared->stopping) return 0;
        work(shared->job, self->number);
        if (InterlockedDecrement(&shared->pending) == 0) SetEvent(shared->finished);
    }
}
#else
void threadMain(PoolThread* self) {
    PoolShared* shared = self->shared;
    uint32_t seen = self->generation;
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || shared->generation != seen; });
            if (shared->stopping) return;
            seen = shared->generation;
            if (self->number <= shared->participants) job = shared->job;
        }
        if (job == nullptr) continue;  // not one of this job's threads
        work(job, self->number);
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->pending == 0) shared->done.notify_one();
    }
}
#endif

}  // namespace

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
    long online = sysconf(_SC_NPROCESSORS_ONLN);
#ifdef __EMSCRIPTEN__
    const long pool = long(platform::webThreadPoolSize()) + 1;
    if (online > pool) online = pool;
#endif
    return online > 0 ? int(online) : 1;
#endif
}

int workerCountFor(int32_t tasks) {
    int workers = processorsAvailable();
    if (workers > tasks) workers = int(tasks);
    return workers < 1 ? 1 : workers;
}

WorkerPool::WorkerPool(int count) : count_(count < 1 ? 1 : count) {}

void WorkerPool::setCount(int count) {
    if (shared_ == nullptr) count_ = count < 1 ? 1 : count;
}

WorkerPool::~WorkerPool() {
    if (shared_ == nullptr) return;
    PoolShared* shared = shared_;
#ifdef _WIN32
    shared->stopping = true;
    for (int t = 0; t < started_; ++t) SetEvent(shared->threads[t].wake);
    for (int t = 0; t < started_; ++t) {
        PoolThread& thread = shared->threads[t];
        while (WaitForSingleObject(thread.thread, INFINITE) == WAIT_FAILED) Sleep(1);
        CloseHandle(thread.thread);
        CloseHandle(thread.wake);
    }
    if (shared->finished != nullptr) CloseHandle(shared->finished);
#else
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    for (int t = 0; t < started_; ++t) shared->threads[t].thread.join();
#endif
    for (int t = 0; t < count_ - 1; ++t) shared->threads[t].~PoolThread();
    shared->~PoolShared();
    std::free(shared);
}

void WorkerPool::startThreads(int wanted) {
    if (wanted > count_ - 1) wanted = count_ - 1;
    if (shared_ == nullptr) {
        const size_t records = size_t(count_ - 1);
        void* block = std::malloc(sizeof(PoolShared) + records * sizeof(PoolThread));
        if (block == nullptr) return;
        shared_ = new (block) PoolShared();
        shared_->threads = reinterpret_cast<PoolThread*>(static_cast<PoolShared*>(block) + 1);
        for (size_t t = 0; t < records; ++t) new (&shared_->threads[t]) PoolThread();
#ifdef _WIN32
        shared_->finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
#endif
    }
#ifdef _WIN32
    if (shared_->finished == nullptr) return;
#endif
    while (started_ < wanted) {
        PoolThread& record = shared_->threads[started_];
        record.shared = shared_;
        record.number = started_ + 1;
#ifdef _WIN32
        record.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (record.wake == nullptr) return;
        record.thread = CreateThread(nullptr, 0, threadStart, &record, 0, nullptr);
        if (record.thread == nullptr) {
            CloseHandle(record.wake);
            record.wake = nullptr;
            return;  // no more threads to be had: the others share the tasks
        }
#else
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            record.generation = shared_->generation;
        }
        try {
            record.thread = std::thread(threadMain, &record);
        } catch (...) {
            return;  // no more threads to be had: the others share the tasks
        }
#endif
        ++started_;
    }
}

void WorkerPool::runTasks(int workers, int32_t tasks, TaskFunction task, void* context) {
    if (workers > count_) workers = count_;
    if (workers > tasks) workers = int(tasks);
    if (workers > 1 && started_ < workers - 1) startThreads(workers - 1);
    const int helpers = workers - 1 < started_ ? workers - 1 : started_;
    if (helpers <= 0) {
        for (int32_t number = 0; number < tasks; ++number) task(context, number, 0);
        return;
    }
    Job job;
    job.tasks = tasks;
    job.task = task;
    job.context = context;
    PoolShared* shared = shared_;
#ifdef _WIN32
    shared->job = &job;
    shared->participants = helpers;
    shared->pending = helpers;
    for (int t = 0; t < helpers; ++t) SetEvent(shared->threads[t].wake);
    work(&job, 0);
    // The threads read the job on this stack: return only once each is done.
    while (InterlockedCompareExchange(&shared->pending, 0, 0) != 0)
        if (WaitForSingleObject(shared->finished, INFINITE) == WAIT_FAILED) Sleep(1);
#else
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->job = &job;
        shared->participants = helpers;
        shared->pending = helpers;
        ++shared->generation;
    }
    shared->wake.notify_all();
    work(&job, 0);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [shared] { return shared->pending == 0; });
#endif
}

void preparePages(WorkerPool& pool, void* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    PageJob job{uintptr_t(buffer), uintptr_t(buffer) + size};
    const uintptr_t blocks = (job.end - 1) / largePageBytes - job.first / largePageBytes + 1;  // at most 2049
    pool.runTasks(pool.count(), int32_t(blocks), PageJob::run, &job);
}

void waitUntilAtLeast(const std::atomic<int32_t>& value, int32_t least) {
    for (int spin = 0; value.load(std::memory_order_acquire) < least; ++spin) {
        if (spin < spinsBeforeYielding)
            pauseProcessor();
        else
            offerProcessor();
    }
}
