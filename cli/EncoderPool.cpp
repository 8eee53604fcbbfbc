// The pool is made on first use and never released: its workers wait for
// jobs until the process ends, and no encoder outlives the jobs it queued
// (each waits for its own before it goes). After a fork the child has none
// of the parent's threads: it makes a pool of its own.
#include "cli/EncoderPool.h"

#include <new>
#include <system_error>

#include <unistd.h>

#include "host/ImageMemory.h"

namespace cli {

EncoderPool& EncoderPool::shared() {
    static std::mutex made;
    static EncoderPool* pool = nullptr;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> lock(made);
    if (pool == nullptr || owner != getpid()) {
        pool = new EncoderPool(int(host::processorsOfThread()));
        owner = getpid();
    }
    return *pool;
}

EncoderPool::EncoderPool(int threads) {
    for (int index = 0; index < threads; ++index) {
        try {
            threads_.emplace_back(&EncoderPool::work, this);
        } catch (const std::system_error&) {
            break;  // the ones started take all jobs
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

bool EncoderPool::submit(std::function<void()> job) {
    if (threads_.empty()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
    return true;
}

void EncoderPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace cli
