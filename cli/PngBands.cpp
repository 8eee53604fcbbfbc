// zlib at level 2 was measured against ISA-L's igzip (levels 0 to 3) and
// libdeflate (levels 1 to 6) on a 24-megapixel reduced photograph: igzip is
// seven times as fast but its files are 6 to 12 % larger, libdeflate cannot
// end a band without a final block, and zlib's level 2 is today's file size.
// So the speed comes from the bands on every processor, not from a faster
// deflate.
//
// A band is claimed by one thread only (its state goes from waiting to
// running once), by a worker of the pool or by the thread that finishes the
// file, which takes any band still waiting instead of waiting for a worker.
// The jobs hold the writer's shared part, so a job that comes after the
// writer is gone finds its band taken and returns.
#include "cli/PngBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include <zlib.h>

#include "cli/EncoderPool.h"
#include "cli/ImageEncoding.h"

namespace cli {

namespace {

constexpr size_t targetBandBytes = size_t(256) << 10;
constexpr size_t windowBytes = size_t(32) << 10;  // deflate's reach back
constexpr size_t largestInput = size_t(1) << 30;  // bytes given to deflate at once
constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum BandState { waiting, running, done, dropped };

size_t bytesPerPixel(PngLayout layout) {
    return layout == PngLayout::indexed ? 1 : layout == PngLayout::rgb ? 3 : 4;
}

void putBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// The zlib stream's two header bytes as zlib writes them at this level: a 32
// KiB window, the level's class, the check bits.
void zlibHeader(uint8_t* at) {
    const unsigned levelClass = reducedPngLevel < 2    ? 0
                                : reducedPngLevel < 6  ? 1
                                : reducedPngLevel == 6 ? 2
                                                       : 3;
    unsigned header = (0x78u << 8) | (levelClass << 6);
    header += 31 - header % 31;
    at[0] = uint8_t(header >> 8);
    at[1] = uint8_t(header);
}

// Each thread's deflate state, made once and reset for every band.
struct Deflater {
    z_stream stream{};
    bool made = false;
    ~Deflater() {
        if (made) deflateEnd(&stream);
    }
    z_stream* ready() {
        if (!made) {
            if (deflateInit2(&stream, reducedPngLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
                Z_OK)
                throw std::bad_alloc();
            made = true;
        } else if (deflateReset(&stream) != Z_OK) {
            throw std::bad_alloc();
        }
        return &stream;
    }
};

thread_local Deflater deflater;

}  // namespace

struct BandedPng::Shared {
    struct Band {
        unsigned first = 0, rows = 0;
        bool last = false;
        const uint8_t* pixels = nullptr;  // pixel rows: row `first`
        size_t stride = 0;
        std::vector<uint8_t> filtered;    // index rows: the band's filtered bytes
        std::vector<uint8_t> dictionary;  // index rows: the window before the band
        std::vector<uint8_t> compressed;  // the IDAT chunk's data
        size_t rawBytes = 0;
        uint32_t adler = 1;
        uint32_t crc = 0;
        bool failed = false;
        std::atomic<int> state{waiting};
    };

    PngLayout layout;
    unsigned width, height, bandRows;
    size_t rowBytes;  // without the filter byte
    std::vector<std::unique_ptr<Band>> bands;
    unsigned added = 0;
    std::vector<uint8_t> nextWindow;  // index rows: the window of the band to come
    bool abandoned = false;
    std::mutex mutex;
    std::condition_variable finished;  // a band is done or dropped

    Shared(PngLayout l, unsigned w, unsigned h, unsigned rows)
        : layout(l), width(w), height(h), bandRows(rows), rowBytes(size_t(w) * bytesPerPixel(l)) {}

    bool claim(Band& band) {
        int expected = waiting;
        return band.state.compare_exchange_strong(expected, running);
    }

    void settle(Band& band, int state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            band.state.store(state);
        }
        finished.notify_all();
    }

    // Compresses a claimed band; any thread.
    void compress(Band& band) {
        try {
            deflateBand(band);
        } catch (const std::bad_alloc&) {
            band.failed = true;
            band.compressed = std::vector<uint8_t>();
        }
        band.filtered = std::vector<uint8_t>();
        band.dictionary = std::vector<uint8_t>();
        settle(band, done);
    }

    void deflateBand(Band& band) {
        z_stream* stream = deflater.ready();
        band.rawBytes = size_t(band.rows) * (rowBytes + 1);
        const size_t front = band.first == 0 ? 2 : 0;
        band.compressed.resize(front + deflateBound(stream, uLong(band.rawBytes)) + 16);
        size_t used = front;
        if (front != 0) zlibHeader(band.compressed.data());
        std::vector<uint8_t> window;
        const std::vector<uint8_t>& dictionary =
            layout == PngLayout::indexed ? band.dictionary : (window = pixelWindow(band));
        if (!dictionary.empty() &&
            deflateSetDictionary(stream, dictionary.data(), uInt(dictionary.size())) != Z_OK)
            throw std::bad_alloc();
        uLong adler = adler32(0L, Z_NULL, 0);
        if (layout == PngLayout::indexed) {
            adler = adler32_z(adler, band.filtered.data(), band.filtered.size());
            feed(stream, band.filtered.data(), band.filtered.size(), Z_NO_FLUSH, &band, &used);
        } else {
            static const uint8_t filterNone = 0;
            for (unsigned row = 0; row < band.rows; ++row) {
                const uint8_t* pixels = band.pixels + size_t(row) * band.stride;
                adler = adler32_z(adler32_z(adler, &filterNone, 1), pixels, rowBytes);
                feed(stream, &filterNone, 1, Z_NO_FLUSH, &band, &used);
                feed(stream, pixels, rowBytes, Z_NO_FLUSH, &band, &used);
            }
        }
        feed(stream, nullptr, 0, band.last ? Z_FINISH : Z_SYNC_FLUSH, &band, &used);
        band.compressed.resize(used);
        band.adler = uint32_t(adler);
        band.crc = uint32_t(crc32_z(crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4),
                                    band.compressed.data(), band.compressed.size()));
    }

    // The filtered bytes of the pixel rows just before the band, as far back
    // as deflate reaches.
    std::vector<uint8_t> pixelWindow(const Band& band) const {
        std::vector<uint8_t> window;
        if (band.first == 0) return window;
        const unsigned rowsBack =
            unsigned(std::min<size_t>(band.first, (windowBytes + rowBytes) / (rowBytes + 1)));
        window.reserve(size_t(rowsBack) * (rowBytes + 1));
        for (unsigned back = rowsBack; back > 0; --back) {
            const uint8_t* pixels = band.pixels - size_t(back) * band.stride;
            window.push_back(0);
            window.insert(window.end(), pixels, pixels + rowBytes);
        }
        if (window.size() > windowBytes) window.erase(window.begin(), window.end() - windowBytes);
        return window;
    }

    // Deflates `size` bytes (none: just the flush) into the band's data.
    static void feed(z_stream* stream, const uint8_t* data, size_t size, int flush, Band* band,
                     size_t* used) {
        do {
            const size_t piece = std::min(size, largestInput);
            stream->next_in = const_cast<Bytef*>(data);
            stream->avail_in = uInt(piece);
            data += piece;
            size -= piece;
            const int now = size > 0 ? Z_NO_FLUSH : flush;
            for (;;) {
                std::vector<uint8_t>& out = band->compressed;
                if (out.size() - *used < 64) out.resize(std::max(out.size() * 2, *used + 65536));
                stream->next_out = out.data() + *used;
                stream->avail_out = uInt(std::min(out.size() - *used, largestInput));
                const int code = deflate(stream, now);
                *used = size_t(stream->next_out - out.data());
                if (code == Z_STREAM_ERROR) throw std::bad_alloc();
                if (now == Z_FINISH) {
                    if (code == Z_STREAM_END) break;
                    continue;
                }
                if (stream->avail_in == 0 && stream->avail_out != 0) break;
            }
        } while (size > 0);
    }
};

unsigned BandedPng::defaultBandRows(PngLayout layout, unsigned width) {
    const size_t filteredRow = size_t(width) * bytesPerPixel(layout) + 1;
    return unsigned(std::max<size_t>(1, (targetBandBytes + filteredRow - 1) / filteredRow));
}

BandedPng::BandedPng(PngLayout layout, unsigned width, unsigned height, unsigned bandRows)
    : shared_(std::make_shared<Shared>(layout, width, height,
                                       bandRows != 0 ? bandRows : defaultBandRows(layout, width))) {}

BandedPng::~BandedPng() { abandon(); }

unsigned BandedPng::rowsAdded() const { return shared_->added; }

void BandedPng::addRows(const uint8_t* rows, size_t stride, unsigned count) {
    Shared& shared = *shared_;
    if (shared.abandoned) return;
    count = std::min(count, shared.height - shared.added);
    const bool indexed = shared.layout == PngLayout::indexed;
    for (unsigned row = 0; row < count; ++row) {
        if (shared.bands.empty() ||
            shared.bands.back()->first + shared.bands.back()->rows == shared.added) {
            std::unique_ptr<Shared::Band> band(new Shared::Band());
            band->first = shared.added;
            band->rows = std::min(shared.bandRows, shared.height - shared.added);
            band->last = band->first + band->rows == shared.height;
            if (indexed) {
                band->filtered.resize(size_t(band->rows) * (shared.rowBytes + 1));
                band->dictionary.swap(shared.nextWindow);
            } else {
                band->pixels = rows + size_t(row) * stride;
                band->stride = stride;
            }
            shared.bands.push_back(std::move(band));
        }
        Shared::Band& band = *shared.bands.back();
        const unsigned within = shared.added - band.first;
        if (indexed) {
            uint8_t* to = &band.filtered[size_t(within) * (shared.rowBytes + 1)];
            to[0] = 0;
            std::memcpy(to + 1, rows + size_t(row) * stride, shared.rowBytes);
        }
        ++shared.added;
        if (within + 1 < band.rows) continue;
        // The band is complete: the next one's window, taken before a worker
        // may free the rows, then a worker for it.
        if (indexed && !band.last) {
            const size_t take = std::min(windowBytes, band.filtered.size());
            shared.nextWindow.assign(band.filtered.end() - long(take), band.filtered.end());
        }
        std::shared_ptr<Shared> owner = shared_;
        Shared::Band* claimed = &band;
        try {
            EncoderPool::shared().submit([owner, claimed] {
                if (owner->claim(*claimed)) owner->compress(*claimed);
            });
        } catch (const std::bad_alloc&) {
            // left for finish
        }
    }
}

void BandedPng::abandon() {
    Shared& shared = *shared_;
    shared.abandoned = true;
    for (const std::unique_ptr<Shared::Band>& band : shared.bands)
        if (shared.claim(*band)) shared.settle(*band, dropped);
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (const std::unique_ptr<Shared::Band>& band : shared.bands)
        shared.finished.wait(lock, [&] { return band->state.load() != running; });
}

bool BandedPng::finish(const std::vector<uint32_t>& palette, std::vector<uint8_t>* file,
                       std::string* error) {
    Shared& shared = *shared_;
    if (shared.abandoned || shared.added != shared.height || shared.bands.empty()) {
        *error = "the PNG's rows did not all come";
        return false;
    }
    bool failed = false;
    for (const std::unique_ptr<Shared::Band>& band : shared.bands) {
        if (shared.claim(*band)) shared.compress(*band);
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.finished.wait(lock, [&] { return band->state.load() == done; });
        failed = failed || band->failed;
    }
    if (failed) {
        *error = "out of memory";
        return false;
    }
    // The stream's Adler-32 of all the filtered rows, after the last band.
    uLong adler = shared.bands[0]->adler;
    for (size_t index = 1; index < shared.bands.size(); ++index)
        adler = adler32_combine(adler, shared.bands[index]->adler,
                                z_off_t(shared.bands[index]->rawBytes));
    Shared::Band& last = *shared.bands.back();
    uint8_t trailer[4];
    putBigEndian32(trailer, uint32_t(adler));
    last.compressed.insert(last.compressed.end(), trailer, trailer + 4);
    last.crc = uint32_t(crc32(last.crc, trailer, 4));

    std::vector<uint8_t> front(signature, signature + 8);
    auto chunk = [&](const char* type, const uint8_t* data, size_t length) {
        uint8_t head[8];
        putBigEndian32(head, uint32_t(length));
        std::memcpy(head + 4, type, 4);
        front.insert(front.end(), head, head + 8);
        if (length > 0) front.insert(front.end(), data, data + length);
        uLong sum = crc32(0L, head + 4, 4);
        if (length > 0) sum = crc32(sum, data, uInt(length));
        uint8_t crc[4];
        putBigEndian32(crc, uint32_t(sum));
        front.insert(front.end(), crc, crc + 4);
    };
    uint8_t header[13] = {};
    putBigEndian32(header, shared.width);
    putBigEndian32(header + 4, shared.height);
    header[8] = 8;
    header[9] = shared.layout == PngLayout::indexed ? 3 : shared.layout == PngLayout::rgb ? 2 : 6;
    chunk("IHDR", header, sizeof(header));
    if (shared.layout == PngLayout::indexed) {
        std::vector<uint8_t> entries, alphas;
        size_t transparent = 0;
        for (size_t entry = 0; entry < palette.size(); ++entry) {
            const uint32_t color = palette[entry];
            entries.insert(entries.end(), {uint8_t(color >> 24), uint8_t(color >> 16),
                                           uint8_t(color >> 8)});
            alphas.push_back(uint8_t(color));
            if (uint8_t(color) != 255) transparent = entry + 1;
        }
        chunk("PLTE", entries.data(), entries.size());
        if (transparent > 0) chunk("tRNS", alphas.data(), transparent);
    }
    size_t total = front.size() + 12;  // and IEND
    for (const std::unique_ptr<Shared::Band>& band : shared.bands)
        total += 12 + band->compressed.size();
    try {
        file->clear();
        file->reserve(total);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
    file->insert(file->end(), front.begin(), front.end());
    for (const std::unique_ptr<Shared::Band>& band : shared.bands) {
        uint8_t head[8], crc[4];
        putBigEndian32(head, uint32_t(band->compressed.size()));
        std::memcpy(head + 4, "IDAT", 4);
        putBigEndian32(crc, band->crc);
        file->insert(file->end(), head, head + 8);
        file->insert(file->end(), band->compressed.begin(), band->compressed.end());
        file->insert(file->end(), crc, crc + 4);
        band->compressed = std::vector<uint8_t>();  // the file holds it now
    }
    static const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    file->insert(file->end(), end, end + 12);
    return true;
}

}  // namespace cli
