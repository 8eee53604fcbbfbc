// The library's rows stay where they are until the run ends and then belong
// to the result, which the tool keeps until the file is written: the RGB
// bands read them there. Index rows live only during the hook's call: the
// bands copy them.
#include "cli/RowEncoder.h"

#include <new>

namespace cli {

RowEncoder::RowEncoder(int width, int height, int planes, bool indexed, unsigned bandRows)
    : width_(unsigned(width)), height_(unsigned(height)), planes_(planes), bandRows_(bandRows),
      wantIndexed_(indexed) {
    // With a size or plane count it cannot encode, the encoder starts out stopped: rows() ignores
    // what comes and finish() returns false.
    if (width <= 0 || height <= 0 || (planes != 3 && planes != 4)) streaming_ = false;
}

RowEncoder::~RowEncoder() { stop(); }

void RowEncoder::attach(zelvo_hooks* hooks) {
    hooks->rows = &RowEncoder::hook;
    hooks->rows_user = this;
    hooks->indices = wantIndexed_ ? 1 : 0;
}

// Returns 0 even once the encoder has stopped, so a failure here shows only in finish().
int RowEncoder::hook(const zelvo_rows* rows, void* encoder) {
    static_cast<RowEncoder*>(encoder)->rows(*rows);
    return 0;
}

// The palette has to go too: take() appends only entries beyond its present size, so old colours
// would otherwise stay under the new numbers. A stop is not undone, as streaming_ is left alone.
void RowEncoder::startAgain() {
    indexed_.reset();
    truecolor_.reset();
    next_ = 0;
    indexedFailed_ = false;
    indexedFailure_.clear();
    palette_.clear();
}

void RowEncoder::rows(const zelvo_rows& rows) {
    if (!streaming_) return;
    if (rows.count == 0) {
        startAgain();  // nothing reads the old rows once it returns
        return;
    }
    // Since next_ never passes height_, the subtraction cannot wrap, while adding count to next_
    // could. With height 10 and 8 rows taken, a count of 3 exceeds the 2 left and stops the
    // encoder.
    if (rows.first != next_ || rows.count > height_ - next_) {
        stop();
        return;
    }
    try {
        take(rows);
    } catch (const std::bad_alloc&) {
        // Memory may have run out with part of the rows added, so the bands cannot be continued.
        stop();
    }
}

void RowEncoder::take(const zelvo_rows& rows) {
    // Steps back from the first row handed over to row 0: with first 40 and a stride of 300, that
    // is 12000 bytes.
    rowZero_ = rows.pixels - size_t(rows.first) * rows.stride;
    stride_ = rows.stride;
    const PngLayout truecolor = planes_ == 4 ? PngLayout::rgba : PngLayout::rgb;
    if (wantIndexed_ && !indexedFailed_) {
        if (rows.indices != nullptr) {
            if (!indexed_) indexed_.reset(new BandedPng(PngLayout::indexed, width_, height_, bandRows_));
            indexed_->addRows(rows.indices, width_, rows.count);
            // Adds only the entries not seen before: if 16 are held and 20 arrive, numbers 16 to
            // 19 are appended. Red goes in the top byte and alpha in the lowest.
            for (size_t entry = palette_.size(); entry < rows.palette_count; ++entry) {
                const zelvo_color& color = rows.palette[entry];
                palette_.push_back(uint32_t(color.r) << 24 | uint32_t(color.g) << 16 |
                                   uint32_t(color.b) << 8 | color.a);
            }
        } else {
            // More than 256 entries: the RGB (RGBA) file, from the first row.
            indexedFailed_ = true;
            indexedFailure_ = planes_ == 4 ? "more than 256 distinct colour and alpha pairs"
                                           : "more than 256 distinct colours";
            indexed_.reset();
            truecolor_.reset(new BandedPng(truecolor, width_, height_, bandRows_));
            // Replays the rows that so far went only into the indexed bands. rows() has checked
            // that first equals next_, so these are exactly the rows already taken; the current
            // ones follow in the block below.
            truecolor_->addRows(rowZero_, stride_, rows.first);
        }
    }
    if (!wantIndexed_ || indexedFailed_) {
        if (!truecolor_) truecolor_.reset(new BandedPng(truecolor, width_, height_, bandRows_));
        truecolor_->addRows(rows.pixels, rows.stride, rows.count);
    }
    next_ += rows.count;
}

void RowEncoder::stop() {
    streaming_ = false;
    indexed_.reset();
    truecolor_.reset();
}

bool RowEncoder::finish(StreamedPng* result) {
    // Rows that stopped short of the full height make no file.
    if (!streaming_ || next_ != height_) {
        stop();
        return false;
    }
    // At most one of the two exists, because take() drops the indexed bands before it makes the
    // truecolour ones.
    BandedPng* bands = indexed_ ? indexed_.get() : truecolor_.get();
    std::string error;
    StreamedPng made;
    if (bands == nullptr || !bands->finish(palette_, &made.file, &error)) {
        stop();
        return false;
    }
    made.indexed = bands == indexed_.get();
    made.entries = made.indexed ? int(palette_.size()) : 0;
    made.indexedFailure = indexedFailure_;
    *result = std::move(made);
    // Comes last, since it frees the bands that the lines above compare and read. A second
    // finish() then returns false.
    stop();
    return true;
}

}  // namespace cli
