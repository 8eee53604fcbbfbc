// The run's pool of workers and the worker count: every task runs exactly
// once, on a worker number below the count asked for and the pool's, job
// after job on the same threads; tasks are handed out in order, so a task may
// wait for an earlier one; the count follows the processors the process may
// use and the tasks there are, with no other limit. Preparing a buffer's
// pages writes every page it touches and no other, on any number of workers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "plugin/Workers.h"

namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> largestWorker{-1};
    explicit Tally(int32_t tasks) : runs(size_t(tasks)) {}

    static void task(void* context, int32_t number, int worker) {
        auto* tally = static_cast<Tally*>(context);
        tally->runs[size_t(number)].fetch_add(1);
        int seen = tally->largestWorker.load();
        while (worker > seen && !tally->largestWorker.compare_exchange_weak(seen, worker)) {
        }
    }
};

TEST(WorkersTest, EveryTaskRunsOnceOnAWorkerBelowTheCount) {
    struct Case {
        int pool;  // the pool's count
        int workers;
        int32_t tasks;
        int largestWorker;  // the highest worker number that may take a task
        const char* why;
    } cases[] = {
        {1, 1, 1, 0, "one worker: the calling thread alone"},
        {1, 1, 100, 0, "one worker, many tasks"},
        {4, 4, 1000, 3, "several workers share the tasks"},
        {8, 8, 3, 2, "more workers than tasks: no more workers than tasks"},
        {4, 4, 0, -1, "no tasks: nothing runs"},
        {3, 9, 500, 2, "a count above the pool's is held to it"},
        {16, 2, 500, 1, "a job may use fewer workers than the pool has"},
    };
    for (const Case& c : cases) {
        WorkerPool pool(c.pool);
        // Three jobs on the same pool: its threads wait between them.
        for (int job = 0; job < 3; ++job) {
            Tally tally(c.tasks);
            pool.runTasks(c.workers, c.tasks, Tally::task, &tally);
            for (int32_t t = 0; t < c.tasks; ++t) {
                ASSERT_EQ(tally.runs[size_t(t)].load(), 1) << c.why << ", job " << job << ", task " << t;
            }
            EXPECT_LE(tally.largestWorker.load(), c.largestWorker) << c.why;
            if (c.tasks > 0) {
                EXPECT_GE(tally.largestWorker.load(), 0) << c.why;
            }
        }
        EXPECT_LE(pool.started(), c.pool - 1) << c.why;
    }
}

// Each task waits for the one before it to have run: that ends only if tasks
// are handed out in order of their numbers, each to a running worker, as a
// wavefront of rows needs.
TEST(WorkersTest, ATaskMayWaitForAnEarlierOne) {
    struct Chain {
        std::atomic<int32_t> done{0};
        std::atomic<int> outOfOrder{0};
        static void task(void* context, int32_t number, int) {
            auto* chain = static_cast<Chain*>(context);
            waitUntilAtLeast(chain->done, number);
            if (chain->done.load() != number) chain->outOfOrder.fetch_add(1);
            chain->done.store(number + 1, std::memory_order_release);
        }
    };
    for (int count : {1, 2, 4, 8}) {
        WorkerPool pool(count);
        for (int job = 0; job < 2; ++job) {
            Chain chain;
            pool.runTasks(count, 300, Chain::task, &chain);
            EXPECT_EQ(chain.done.load(), 300) << count << " workers";
            EXPECT_EQ(chain.outOfOrder.load(), 0) << count << " workers";
        }
    }
}

// The process limited to `count` of its processors while it lives.
class Processors {
public:
    explicit Processors(int count) {
        if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        cpu_set_t some;
        CPU_ZERO(&some);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        limited_ = taken == count && sched_setaffinity(0, sizeof(some), &some) == 0;
    }
    ~Processors() {
        if (limited_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    bool limited() const { return limited_; }

private:
    cpu_set_t saved_;
    bool limited_ = false;
};

TEST(WorkersTest, TheCountIsTheProcessorsAllowedHeldToTheTasks) {
    struct Case {
        int processors;
        int32_t tasks;
        int expected;
    } cases[] = {
        {1, 100, 1},  // one processor: no workers beside the caller
        {2, 100, 2},
        {2, 1, 1},    // one task is worth one worker
        {2, 0, 1},    // no tasks: still the caller
        {2, -5, 1},
        {12, 100, 12},  // beyond 8: no fixed cap
        {12, 5, 5},
    };
    for (const Case& c : cases) {
        Processors limit(c.processors);
        if (!limit.limited()) GTEST_SKIP() << "this machine lets the process use fewer than " << c.processors << " processors";
        EXPECT_EQ(workerCountFor(c.tasks), c.expected) << c.processors << " processors, " << c.tasks << " tasks";
    }
    // With tasks enough, every processor the process may use: no other limit.
    EXPECT_EQ(workerCountFor(1 << 30), processorsAvailable());
    EXPECT_GE(workerCountFor(1 << 30), 1);
}

// The system's word on each page of [first, first + pages × 4096): whether a
// write put a page of the process's own there (present, mapped once). A page
// only read maps the shared zero page, present but not the process's own.
bool writtenPages(uintptr_t first, size_t pages, std::vector<bool>* written) {
    const int file = open("/proc/self/pagemap", O_RDONLY);
    if (file < 0) return false;
    std::vector<uint64_t> entries(pages);
    const ssize_t bytes = ssize_t(pages * sizeof(uint64_t));
    const bool read = pread(file, entries.data(), size_t(bytes), off_t(first / 4096 * sizeof(uint64_t))) == bytes;
    close(file);
    if (!read) return false;
    written->resize(pages);
    for (size_t page = 0; page < pages; ++page)
        (*written)[page] = (entries[page] >> 63 & 1) != 0 && (entries[page] >> 56 & 1) != 0;
    return true;
}

TEST(WorkersTest, PreparingPagesWritesEveryPageOfTheBufferAndNoOther) {
    constexpr uintptr_t page = 4096, largePage = uintptr_t(2) << 20;
    constexpr size_t mappingBytes = size_t(8) << 20;
    struct Case {
        int workers;
        intptr_t start;  // bytes from a large page's first
        uint32_t size;
        const char* why;
    } cases[] = {
        {1, 0, 1, "one byte, a large page's first"},
        {4, -1, 1, "one byte, the last before a large page"},
        {4, 4095, 4098, "a page's last byte, a whole page, the next page's first byte"},
        {4, -3 * 4096 - 100, 5 * 4096 + 200, "across a large page's edge, on several workers"},
        {3, -intptr_t(largePage) + 12, uint32_t(2 * largePage + 100), "parts of four large pages"},
        {8, -intptr_t(largePage) / 2, uint32_t(largePage), "a large page's size, not on one"},
        {2, 8192, 0, "no bytes: nothing"},
    };
    for (const Case& c : cases) {
        void* mapping = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        // Small pages only, so that a write shows on its own page alone.
        madvise(mapping, mappingBytes, MADV_NOHUGEPAGE);
        const uintptr_t base = uintptr_t(mapping);
        const uintptr_t middle = (base + mappingBytes / 2) & ~(largePage - 1);
        const uintptr_t first = middle + uintptr_t(c.start), end = first + c.size;
        // A page that cannot be touched on either side of the buffer.
        const uintptr_t before = (first & ~(page - 1)) - page, after = (end + page - 1) & ~(page - 1);
        ASSERT_EQ(mprotect(reinterpret_cast<void*>(before), page, PROT_NONE), 0);
        ASSERT_EQ(mprotect(reinterpret_cast<void*>(after), page, PROT_NONE), 0);
        WorkerPool pool(c.workers);
        preparePages(pool, reinterpret_cast<void*>(first), c.size);
        std::vector<bool> written;
        if (!writtenPages(base, mappingBytes / page, &written)) {
            munmap(mapping, mappingBytes);
            GTEST_SKIP() << "the system does not say which pages are present";
        }
        for (size_t p = 0; p < written.size(); ++p) {
            const uintptr_t at = base + p * page;
            const bool inBuffer = at < end && at + page > first;
            ASSERT_EQ(written[p], inBuffer) << c.why << ": page " << p << " of the mapping";
        }
        for (uintptr_t at = first; at < end; ++at) ASSERT_EQ(*reinterpret_cast<uint8_t*>(at), 0) << c.why;
        munmap(mapping, mappingBytes);
    }
}

}  // namespace
