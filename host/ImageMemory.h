// A host's image memory, made on short-lived threads of one call: the
// library's copy of a large image and its numbering, and the tool's decoded
// images, are cut into pieces that threads take in turn. On a machine that
// hands out memory page by page from below (a virtual machine returning free
// pages to its host), the first write to fresh memory costs about 1 ms a
// megabyte on one thread, and the same faults spread over threads take a
// fraction of that.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

// The processors the calling thread may run on (its affinity, else those
// online), at least 1.
unsigned processorsOfThread();

// Runs work(k) for each piece k = 0 .. pieces - 1, on up to `threads` threads
// (the calling one among them), each taking the next piece as it finishes
// one. A thread that cannot be started leaves its share to the others.
template <typename Work>
void onThreads(unsigned threads, size_t pieces, const Work& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t index; (index = next.fetch_add(1)) < pieces;) work(index);
    };
    const size_t helpers = std::min<size_t>(std::max(threads, 1u), pieces) - (pieces > 0);
    std::vector<std::thread> started;
    started.reserve(helpers);
    for (size_t count = 0; count < helpers; ++count) {
        try {
            started.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& thread : started) thread.join();
}

// Pieces of this size are worth a thread each.
constexpr size_t memoryPieceBytes = size_t(4) << 20;

// How many threads work on `bytes` bytes is worth: one a piece, at most
// `threads` (0: the processors the thread may use) and at most 16.
unsigned threadsFor(size_t bytes, unsigned threads);

// Grows `bytes` to `size` zero bytes, the new room's pages first written on
// up to threadsFor(new bytes, threads) threads, a piece each at a time: the
// vector's own zero-fill, serial, then finds them mapped.
void growWithFaultsOnThreads(std::vector<uint8_t>* bytes, size_t size, unsigned threads);
// The same for the room `bytes` has reserved beyond its size, which it keeps:
// for a vector filled piece by piece as a file's bytes come.
void faultRoomOnThreads(std::vector<uint8_t>* bytes, unsigned threads);

}  // namespace host
