// Compresses the result while the filter writes it: the library's row hook
// hands over every row of the output once, in order, as soon as it is final
// (zelvo_hooks.rows), with its palette numbers for a palette PNG, and the
// rows go into the bands of a PNG (cli/PngBands.h) that the encoder pool
// deflates while the run goes on. When a palette PNG was asked for and the
// rows bring more than 256 entries, the RGB (RGBA) file is made instead,
// from the first row. A call that voids the rows abandons the bands before
// it returns; the rows that come again start the file again. The file is
// byte for byte what encodePng or encodeIndexedPng make of the finished
// image, whatever the threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/PngBands.h"
#include "cli/RowSink.h"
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

class RowEncoder : public RowSink {
public:
    // For an image of `width` x `height` pixels of `planes` bytes (3 or 4);
    // a palette PNG when `indexed` and the rows allow one. `bandRows` as
    // BandedPng's (0: its default).
    RowEncoder(int width, int height, int planes, bool indexed, unsigned bandRows = 0);
    ~RowEncoder() override;
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // Makes this encoder the row hook of `hooks`, with the palette numbers
    // when it makes a palette PNG.
    void attach(zelvo_hooks* hooks);
    // What the hook hands over: rows to encode, or (none) the end of those
    // handed so far.
    void rows(const zelvo_rows& rows) override;
    bool wantsIndices() const override { return wantIndexed_; }

    // Stops; nothing encoded is used, and no row is read any more.
    void stop() override;
    // True when every row came and was encoded, with the file in `result`;
    // false after a stop or when memory ran out (encode at the end).
    bool finish(StreamedPng* result);

    // Whether rows are still being taken (no stop so far).
    bool streaming() const { return streaming_; }

private:
    static int hook(const zelvo_rows* rows, void* encoder);
    void take(const zelvo_rows& rows);
    void startAgain();

    unsigned width_, height_;
    int planes_;
    unsigned bandRows_;
    bool wantIndexed_;
    bool streaming_ = true;
    unsigned next_ = 0;  // rows taken so far
    const uint8_t* rowZero_ = nullptr;  // the image's rows, once they come
    size_t stride_ = 0;
    bool indexedFailed_ = false;
    std::string indexedFailure_;
    std::vector<uint32_t> palette_;
    std::unique_ptr<BandedPng> indexed_;
    std::unique_ptr<BandedPng> truecolor_;
};

}  // namespace cli
