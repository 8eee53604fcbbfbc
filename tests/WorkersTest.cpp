// The task runner and the worker count: every task runs exactly once, on a
// worker number below the count asked for, whatever the counts; the count
// follows the processors the process may use and the tasks there are.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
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
        int workers;
        int32_t tasks;
        int largestWorker;  // the highest worker number that may take a task
        const char* why;
    } cases[] = {
        {1, 1, 0, "one worker: the calling thread alone"},
        {1, 100, 0, "one worker, many tasks"},
        {4, 1000, 3, "several workers share the tasks"},
        {8, 3, 7, "more workers than tasks: the late ones find none left"},
        {4, 0, -1, "no tasks: nothing runs"},
        {largestWorkerCount + 5, 500, largestWorkerCount - 1, "a count above the largest is held to it"},
    };
    for (const Case& c : cases) {
        Tally tally(c.tasks);
        runTasks(c.workers, c.tasks, Tally::task, &tally);
        for (int32_t t = 0; t < c.tasks; ++t) {
            ASSERT_EQ(tally.runs[size_t(t)].load(), 1) << c.why << ", task " << t;
        }
        EXPECT_LE(tally.largestWorker.load(), c.largestWorker) << c.why;
        if (c.tasks > 0) {
            EXPECT_GE(tally.largestWorker.load(), 0) << c.why;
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

TEST(WorkersTest, TheCountIsTheProcessorsAllowedHeldToTheTasksAndTheLargest) {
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
    };
    for (const Case& c : cases) {
        Processors limit(c.processors);
        if (!limit.limited()) GTEST_SKIP() << "this machine lets the process use fewer than " << c.processors << " processors";
        EXPECT_EQ(workerCountFor(c.tasks), c.expected) << c.processors << " processors, " << c.tasks << " tasks";
    }
    // Never beyond the largest count, on any machine.
    EXPECT_LE(workerCountFor(1 << 30), largestWorkerCount);
    EXPECT_GE(workerCountFor(1 << 30), 1);
}

}  // namespace
