// Pins the process to its first allowed core while it lives, for the
// single-thread forms of the tests and benchmarks.
#pragma once

#include <sched.h>

namespace testing_support {

class OneCore {
public:
    explicit OneCore(bool wanted) {
        if (!wanted || sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
                break;
            }
    }
    ~OneCore() {
        if (pinned_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

}  // namespace testing_support
