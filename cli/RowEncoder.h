// Compresses the result while the filter writes it: the host reports every
// output rectangle it stores (host::Host::beforeStore, afterStore), and while
// those rectangles are whole rows following one another from row 0, a thread
// of its own encodes each row once it is stored. Anything else (a row stored
// again, a gap, part of a row) stops and joins the thread before the host
// copies a single byte, and the caller encodes at the end as it would have.
// The file is the same either way: byte for byte what encodePng or
// encodeIndexedPng make of the finished image.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"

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
    // `image` must keep its size and storage while the encoder lives; its
    // rows are read only once they were stored in full.
    RowEncoder(const host::Image& image, bool indexed);
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // Starts the thread; false when it cannot start (encode at the end).
    bool start();
    // Sets the host's store hooks to this encoder, or clears them.
    void attach(host::Host* host);
    static void detach(host::Host* host);

    // The host's hooks: the rectangle about to be copied into the image, and
    // the rectangle copied.
    void beforeStore(const Rect16& rect);
    void afterStore(const Rect16& rect);

    // Stops and joins the thread; nothing streamed is used.
    void stop();
    // Waits for the thread. True when every row arrived and was encoded, with
    // the file in `result`; false after stopping (encode at the end).
    bool finish(StreamedPng* result);

    // Whether rows are still being streamed (no stop so far).
    bool streaming() const { return streaming_; }

private:
    void run();
    bool continues(const Rect16& rect) const;

    const uint8_t* pixels_;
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
