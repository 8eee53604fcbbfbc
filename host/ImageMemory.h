// A host's image memory, made on short-lived threads of one call: the
// library's copy of a large image and its numbering, and the tool's decoded
// images, are cut into bands, each on a thread of its own. A thread that
// cannot be started leaves its band to the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

// The processors the calling thread may run on (at least 1).
unsigned processorsOfThread();

// Runs job(k) for k = 0 .. count - 1, k > 0 on threads of their own.
template <typename Job>
void runOnThreads(unsigned count, const Job& job) {
    std::vector<std::thread> started;
    std::vector<unsigned> left;
    for (unsigned k = 1; k < count; ++k) {
        try {
            started.emplace_back(job, k);
        } catch (const std::system_error&) {
            left.push_back(k);
        }
    }
    job(0u);
    for (unsigned k : left) job(k);
    for (std::thread& thread : started) thread.join();
}

// Grows `bytes` to `size` zero bytes, the new memory's first writes spread
// over up to `threads` threads (0: the processors the thread may use): the
// page faults of fresh memory cost far more than the clearing, and unlike it
// they scale with threads. The room is reserved first, each of its pages
// written once by a band's thread (storage from operator new, bytes as
// plain as the elements that resize then puts there), then resized.
void growWithFaultsOnThreads(std::vector<uint8_t>* bytes, size_t size, unsigned threads);

// How many bands a piece of work on `bytes` bytes is worth, at most `threads`
// (0: the processors the thread may use): one per some megabytes.
unsigned bandsFor(size_t bytes, unsigned threads);

}  // namespace host
