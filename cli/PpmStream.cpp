// The rows stay where they are until the run ends and then belong to the
// result, which the tool keeps until its files are written: the thread reads
// them there, never while the hook says they may change (a void waits for the
// thread to let go of them).
#include "cli/PpmStream.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "cli/OutputFile.h"
#include "cli/Ppm.h"

namespace cli {

namespace {

// Written rows are handed to the disk every so many bytes; four-byte rows
// lose their alpha in pieces of this size.
constexpr size_t syncEveryBytes = size_t(8) << 20;
constexpr size_t pieceBytes = size_t(1) << 20;

}  // namespace

PpmStream::PpmStream(OutputFile* file, int width, int height, int planes)
    : file_(file), width_(unsigned(width)), height_(unsigned(height)), planes_(planes),
      rowBytes_(size_t(width) * 3) {
    if (width <= 0 || height <= 0 || (planes != 3 && planes != 4)) {
        streaming_ = false;
        return;
    }
    std::string ignored;  // the write at the end says it again
    descriptor_ = file_->begin(&ignored);
    if (descriptor_ < 0) {
        streaming_ = false;
        return;
    }
    try {
        header_ = ppmHeader(width, height);
        writer_ = std::thread(&PpmStream::writeRows, this);
    } catch (const std::bad_alloc&) {
        streaming_ = false;
    } catch (const std::system_error&) {
        streaming_ = false;
    }
    if (!streaming_) {
        file_->abandon();
        descriptor_ = -1;
    }
}

PpmStream::~PpmStream() { stop(); }

void PpmStream::attach(zelvo_hooks* hooks) {
    hooks->rows = &PpmStream::hook;
    hooks->rows_user = this;
    hooks->indices = 0;
}

int PpmStream::hook(const zelvo_rows* rows, void* stream) {
    static_cast<PpmStream*>(stream)->rows(*rows);
    return 0;
}

void PpmStream::rows(const zelvo_rows& rows) {
    std::unique_lock<std::mutex> held(lock_);
    if (!streaming_) return;
    if (rows.count == 0 || rows.first != handed_ || rows.count > height_ - handed_) {
        // Void or out of order: the file is written at the end instead, and
        // the rows are not read once this returns.
        streaming_ = false;
        changed_.notify_all();
        changed_.wait(held, [&] { return !writing_; });
        return;
    }
    rowZero_ = rows.pixels - size_t(rows.first) * rows.stride;
    stride_ = rows.stride;
    handed_ += rows.count;
    changed_.notify_all();
}

bool PpmStream::writeAt(const uint8_t* bytes, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(descriptor_, bytes, size, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        offset += uint64_t(written);
        size -= size_t(written);
    }
    return true;
}

void PpmStream::writeRows() {
    bool ok = writeAt(reinterpret_cast<const uint8_t*>(header_.data()), header_.size(), 0);
    uint64_t synced = 0, end = header_.size();
    std::vector<uint8_t> piece;
    std::unique_lock<std::mutex> held(lock_);
    if (!ok) streaming_ = false;
    for (;;) {
        changed_.wait(held, [&] { return !streaming_ || ended_ || written_ < handed_; });
        if (!streaming_ || written_ == handed_) break;  // stopped, or ended with every row
        const unsigned first = written_, last = handed_;
        const uint8_t* const zero = rowZero_;
        const size_t stride = stride_;
        writing_ = true;
        held.unlock();
        const uint64_t at = header_.size() + uint64_t(first) * rowBytes_;
        if (planes_ == 3 && stride == rowBytes_) {
            ok = writeAt(zero + size_t(first) * stride, size_t(last - first) * rowBytes_, at);
        } else {
            // Whole rows a piece, each pixel's first three bytes.
            const unsigned perPiece = unsigned(std::max<size_t>(1, pieceBytes / rowBytes_));
            try {
                piece.resize(size_t(std::min(perPiece, last - first)) * rowBytes_);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            for (unsigned row = first; ok && row < last;) {
                const unsigned rows = std::min(perPiece, last - row);
                uint8_t* to = piece.data();
                for (unsigned r = row; r < row + rows; ++r) {
                    const uint8_t* from = zero + size_t(r) * stride;
                    for (unsigned column = 0; column < width_; ++column, from += planes_, to += 3) {
                        to[0] = from[0];
                        to[1] = from[1];
                        to[2] = from[2];
                    }
                }
                ok = writeAt(piece.data(), size_t(rows) * rowBytes_,
                             header_.size() + uint64_t(row) * rowBytes_);
                row += rows;
            }
        }
        end = header_.size() + uint64_t(last) * rowBytes_;
        if (ok && end - synced >= syncEveryBytes) {
            // Start the disk's work now; the flush at the end waits for it.
            sync_file_range(descriptor_, off_t(synced), off_t(end - synced), SYNC_FILE_RANGE_WRITE);
            synced = end;
        }
        held.lock();
        writing_ = false;
        if (ok)
            written_ = last;
        else
            streaming_ = false;
        changed_.notify_all();
    }
}

void PpmStream::stop() {
    {
        std::lock_guard<std::mutex> held(lock_);
        streaming_ = false;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (descriptor_ >= 0) file_->abandon();
    descriptor_ = -1;
}

bool PpmStream::finish() {
    {
        std::lock_guard<std::mutex> held(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (descriptor_ < 0) return false;
    bool whole;
    {
        std::lock_guard<std::mutex> held(lock_);
        whole = streaming_ && written_ == height_;
    }
    descriptor_ = -1;
    std::string ignored;  // the write at the end says it again
    if (whole && file_->finish(&ignored)) return true;
    file_->abandon();
    return false;
}

}  // namespace cli
