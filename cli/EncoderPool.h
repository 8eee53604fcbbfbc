// The worker threads that compress the tool's PNG files while the filter
// runs: one pool for the process, as many threads as processors the process
// may use, started at its first use and kept until the process ends. All
// encoders share it, also a batch's files at once, so the threads never
// outnumber the processors however many files run. A job is queued and taken
// by the next free worker; a pool whose threads cannot start takes no job,
// and its callers do the work themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

class EncoderPool {
public:
    // The process's pool (a new one in a child process after fork).
    static EncoderPool& shared();

    // Queues `job` for a worker; false when the pool has none, the job then
    // left to the caller.
    bool submit(std::function<void()> job);
    int workers() const { return int(threads_.size()); }

    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;

private:
    explicit EncoderPool(int threads);
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
};

}  // namespace cli
