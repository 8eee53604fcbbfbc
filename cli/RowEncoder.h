// Compresses the result while the filter writes it: the library's row hook
// hands over every row of the output once, in order, as soon as it is final
// (zelvo_hooks.rows), and a thread of its own encodes each row it is handed.
// A call that voids the rows (or rows that do not continue those handed)
// stops and joins the thread before the hook returns, and the caller
// encodes at the end as it would have. The file is the same either way: byte
// for byte what encodePng or encodeIndexedPng make of the finished image.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/zelvocolor.h"

namespace cli {

struct StreamedPng {
    std::vector<uint8_t> file;
    bool indexed = false;  // a palette PNG; false: RGB (RGBA) PNG
    int entries = 0;       // palette entries of an indexed PNG
    // When an indexed PNG was asked for and could not be made, why (as
    // encodeIndexedPng says it); the file is then the RGB (RGBA) PNG.
    std::string indexedFailure;
};

class RowEncoder {
public:
    // For an image of `width` x `height` pixels of `planes` bytes; the rows
    // it is handed are read until it is stopped or finished.
    RowEncoder(int width, int height, int planes, bool indexed);
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // Starts the thread; false when it cannot start (encode at the end).
    bool start();

    // The row hook's call: rows to encode, or (no rows) the end of those
    // handed so far.
    void rows(const zelvo_rows& rows);

    // Stops and joins the thread; nothing streamed is used.
    void stop();
    // Waits for the thread. True when every row arrived and was encoded, with
    // the file in `result`; false after stopping (encode at the end).
    bool finish(StreamedPng* result);

    // Whether rows are still being streamed (no stop so far).
    bool streaming() const { return streaming_; }

private:
    void run();

    const uint8_t* pixels_ = nullptr;  // row 0, once rows come
    size_t stride_ = 0;
    int width_, height_, planes_;
    bool indexed_;
    bool streaming_ = false;  // main thread only
    int published_ = 0;       // rows stored so far (under mutex_)
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::atomic<bool> stopping_{false};
    bool completed_ = false;  // written by the thread, read after join
    StreamedPng result_;
    std::thread thread_;
};

}  // namespace cli
