// The RGB writer is libspng's progressive encoder with encodePng's settings.
// The indexed writer turns each row into palette numbers (entries by first
// appearance, by encodeIndexedPng's host::FirstAppearancePalette) and deflates it
// at once with the zlib settings libspng uses for encodeIndexedPng, in IDAT
// chunks of libspng's size; the chunks before them (PLTE is known only at the end) go into room
// left at the front of the file. Both write into one buffer reserved for the
// largest file the rows can make, which costs address space only: the filter
// still holds its memory while the file grows, and a buffer that doubled and
// copied would add its size again.
#include "cli/RowEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include <spng.h>
#include <zlib.h>

#include "cli/ImageEncoding.h"
#include "host/FirstAppearancePalette.h"

namespace cli {

namespace {

constexpr size_t idatChunkSize = 8192;  // libspng's write size
constexpr int zlibWindowBits = 15, zlibMemoryLevel = 8;
// Signature, IHDR, PLTE of 256 entries and tRNS of 256, each chunk with its
// 12 bytes of length, type and CRC.
constexpr size_t largestFront = 8 + (12 + 13) + (12 + 768) + (12 + 256);

// The largest PNG of `rowBytes` × `height` unfiltered samples: deflate's
// bound, the chunks around the data and the IDAT chunks' own bytes.
size_t largestFile(size_t rowBytes, size_t height) {
    const uint64_t raw = uint64_t(rowBytes + 1) * height;
    const uint64_t bound = raw + (raw >> 12) + (raw >> 14) + (raw >> 25) + 13;
    const uint64_t total = bound + (bound / idatChunkSize + 1) * 12 + largestFront + 12;
    if (total > SIZE_MAX / 2) throw std::bad_alloc();
    return size_t(total);
}

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

void appendBigEndian32(std::vector<uint8_t>* file, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    file->insert(file->end(), bytes, bytes + 4);
}

void appendChunk(std::vector<uint8_t>* file, const char* type, const uint8_t* data,
                 size_t length) {
    appendBigEndian32(file, uint32_t(length));
    const size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    if (length > 0) file->insert(file->end(), data, data + length);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &(*file)[start], uInt(length + 4));
    appendBigEndian32(file, uint32_t(crc));
}

// One format's encoder, fed the rows in order on the encoder's thread.
class Writer {
public:
    virtual ~Writer() = default;
    // False when the row cannot be encoded; `failure` says why when another
    // format can still be written (an indexed PNG with too many colours).
    virtual bool row(const uint8_t* pixels, std::string* failure) = 0;
    virtual bool finish(StreamedPng* result) = 0;
};

class RgbWriter : public Writer {
public:
    RgbWriter(int width, int height, int planes) : rowBytes_(size_t(width) * size_t(planes)) {
        file_.reserve(largestFile(rowBytes_, size_t(height)));
        context_.reset(spng_ctx_new(SPNG_CTX_ENCODER));
        if (!context_) throw std::bad_alloc();
        spng_ctx* context = context_.get();
        spng_set_option(context, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
        spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, reducedPngLevel);
        spng_ihdr header{};
        header.width = uint32_t(width);
        header.height = uint32_t(height);
        header.bit_depth = 8;
        header.color_type = planes == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
        good_ = spng_set_png_stream(context, &RgbWriter::write, this) == 0 &&
                spng_set_ihdr(context, &header) == 0 &&
                spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
    }

    bool row(const uint8_t* pixels, std::string*) override {
        if (!good_) return false;
        const int code = spng_encode_row(context_.get(), pixels, rowBytes_);
        if (code == SPNG_EOI) {
            ended_ = true;
            return true;
        }
        good_ = code == 0;
        return good_;
    }

    bool finish(StreamedPng* result) override {
        if (!good_ || !ended_) return false;
        result->file = std::move(file_);
        result->indexed = false;
        return true;
    }

private:
    static int write(spng_ctx*, void* user, void* data, size_t length) {
        auto* writer = static_cast<RgbWriter*>(user);
        try {
            const auto* bytes = static_cast<const uint8_t*>(data);
            writer->file_.insert(writer->file_.end(), bytes, bytes + length);
        } catch (const std::bad_alloc&) {
            return SPNG_IO_ERROR;
        }
        return 0;
    }

    Context context_;
    size_t rowBytes_;
    std::vector<uint8_t> file_;
    bool good_ = false;
    bool ended_ = false;
};

class IndexedWriter : public Writer {
public:
    IndexedWriter(int width, int height, int planes)
        : width_(width), height_(height), numbering_(planes), line_(size_t(width) + 1, 0),
          block_(idatChunkSize) {
        file_.reserve(largestFile(size_t(width), size_t(height)));
        file_.resize(largestFront);
        if (deflateInit2(&stream_, reducedPngLevel, Z_DEFLATED, zlibWindowBits, zlibMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        streamOpen_ = true;
        stream_.next_out = block_.data();
        stream_.avail_out = uInt(block_.size());
    }
    ~IndexedWriter() override {
        if (streamOpen_) deflateEnd(&stream_);
    }

    bool row(const uint8_t* pixels, std::string* failure) override {
        // line_[0]: filter type none
        if (!numbering_.number(pixels, size_t(width_), &line_[1], failure)) return false;
        return compress(line_.data(), line_.size(), Z_NO_FLUSH);
    }

    bool finish(StreamedPng* result) override {
        if (!compress(nullptr, 0, Z_FINISH)) return false;
        appendChunk(&file_, "IEND", nullptr, 0);
        std::vector<uint8_t> front;
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        front.insert(front.end(), signature, signature + 8);
        uint8_t header[13] = {};
        for (int shift = 0; shift < 4; ++shift) {
            header[3 - shift] = uint8_t(uint32_t(width_) >> (8 * shift));
            header[7 - shift] = uint8_t(uint32_t(height_) >> (8 * shift));
        }
        header[8] = 8;  // bit depth
        header[9] = 3;  // palette colour type
        appendChunk(&front, "IHDR", header, sizeof(header));
        std::vector<uint8_t> palette, alphas;
        size_t transparentEntries = 0;
        const std::vector<uint32_t>& colors = numbering_.colors();
        for (size_t entry = 0; entry < colors.size(); ++entry) {
            const uint32_t color = colors[entry];
            palette.push_back(uint8_t(color >> 24));
            palette.push_back(uint8_t(color >> 16));
            palette.push_back(uint8_t(color >> 8));
            alphas.push_back(uint8_t(color));
            if (uint8_t(color) != 255) transparentEntries = entry + 1;
        }
        appendChunk(&front, "PLTE", palette.data(), palette.size());
        // tRNS needs only the entries up to the last transparent one.
        if (transparentEntries > 0) appendChunk(&front, "tRNS", alphas.data(), transparentEntries);
        const size_t unused = largestFront - front.size();
        std::memcpy(&file_[unused], front.data(), front.size());
        file_.erase(file_.begin(), file_.begin() + long(unused));
        result->file = std::move(file_);
        result->indexed = true;
        result->entries = int(colors.size());
        return true;
    }

private:
    // Deflates into block_; each full block is an IDAT chunk, and what is
    // left at the end of the stream the last one.
    bool compress(const uint8_t* data, size_t length, int flush) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = uInt(length);
        for (;;) {
            const int code = deflate(&stream_, flush);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return false;
            const size_t filled = block_.size() - stream_.avail_out;
            if (stream_.avail_out == 0 || (code == Z_STREAM_END && filled > 0)) {
                appendChunk(&file_, "IDAT", block_.data(), filled);
                stream_.next_out = block_.data();
                stream_.avail_out = uInt(block_.size());
            }
            if (code == Z_STREAM_END) return true;
            if (flush == Z_NO_FLUSH && stream_.avail_in == 0 && stream_.avail_out > 0) return true;
        }
    }

    int width_, height_;
    host::FirstAppearancePalette numbering_;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> block_;
    z_stream stream_{};
    bool streamOpen_ = false;
    std::vector<uint8_t> file_;
};

}  // namespace

RowEncoder::RowEncoder(int width, int height, int planes, bool indexed)
    : width_(width), height_(height), planes_(planes), indexed_(indexed) {}

RowEncoder::~RowEncoder() { stop(); }

bool RowEncoder::start() {
    if (thread_.joinable() || width_ <= 0 || height_ <= 0 || (planes_ != 3 && planes_ != 4))
        return false;
    try {
        thread_ = std::thread(&RowEncoder::run, this);
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    streaming_ = true;
    return true;
}

void RowEncoder::rows(const zelvo_rows& rows) {
    if (!streaming_) return;
    // The thread reads only rows below published_, which nothing changes
    // until the hook says so.
    if (rows.count == 0 || int(rows.first) != published_ ||
        int(rows.first + rows.count) > height_) {
        stop();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pixels_ = rows.pixels - size_t(rows.first) * rows.stride;
        stride_ = rows.stride;
        published_ = int(rows.first + rows.count);
    }
    arrived_.notify_one();
}

void RowEncoder::stop() {
    streaming_ = false;
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_one();
    thread_.join();
}

bool RowEncoder::finish(StreamedPng* result) {
    if (!thread_.joinable()) return false;
    if (!streaming_ || published_ != height_) {
        stop();
        return false;
    }
    thread_.join();  // it ends after the last row
    streaming_ = false;
    if (!completed_) return false;
    *result = std::move(result_);
    return true;
}

void RowEncoder::run() {
    try {
        std::unique_ptr<Writer> writer;
        if (indexed_)
            writer.reset(new IndexedWriter(width_, height_, planes_));
        else
            writer.reset(new RgbWriter(width_, height_, planes_));
        std::string indexedFailure;
        int done = 0;
        while (done < height_) {
            int ready = 0;
            const uint8_t* pixels = nullptr;
            size_t stride = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                arrived_.wait(lock, [&] { return stopping_ || published_ > done; });
                if (stopping_) return;
                ready = published_;
                pixels = pixels_;
                stride = stride_;
            }
            for (; done < ready; ++done) {
                if (stopping_) return;
                std::string failure;
                if (writer->row(pixels + size_t(done) * stride, &failure)) continue;
                if (failure.empty()) return;
                indexedFailure = failure;
                // Too many colours for a palette: the RGB file from the first row.
                writer.reset(new RgbWriter(width_, height_, planes_));
                for (int row = 0; row <= done; ++row)
                    if (!writer->row(pixels + size_t(row) * stride, nullptr)) return;
            }
        }
        if (!writer->finish(&result_)) return;
        result_.indexedFailure = indexedFailure;
        completed_ = true;
    } catch (const std::bad_alloc&) {
        // Encoded at the end instead.
    }
}

}  // namespace cli
