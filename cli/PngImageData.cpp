// The stream is inflated by ISA-L (Debian's libisal): on a 24-megapixel
// noisy photograph its inflate takes about 150 ms where libdeflate's takes
// 205 ms and zlib's 290 ms, and unlike libdeflate it inflates piece by piece,
// so that a second thread undoes the row filters right behind it. That thread
// stays 32 KiB (deflate's window) behind what is inflated, since inflate
// copies from there. 8-bit RGB and RGBA rows are undone straight into the
// image's own buffer, each row moved forward over the filter bytes before it;
// the other kinds are inflated into a buffer of their own and their pixels
// written from it. The second thread also checks the chunks' CRCs and the
// stream's Adler-32 (of each row as it comes, before it is undone), which
// would otherwise hold up the inflate: with both ISA-L's inflate of that
// photograph takes about 141 ms.
#include "cli/PngImageData.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "host/ImageMemory.h"

namespace cli {

namespace {

// Where the rows of the image, or of one of its seven interlaced passes, lie
// in the inflated data and where their pixels go.
struct Pass {
    uint32_t width = 0, height = 0;
    uint32_t left = 0, top = 0, columnStep = 1, rowStep = 1;
    size_t rowBytes = 0;  // of samples, after the filter byte
    size_t start = 0;     // of its first row's filter byte
};

inline uint8_t eightBits(uint32_t sixteen) { return uint8_t((sixteen * 255u + 32767u) / 65535u); }

inline uint32_t sampleAt(const uint8_t* row, uint32_t index, int depth) {
    if (depth == 8) return row[index];
    const uint32_t bit = index * uint32_t(depth);
    return (uint32_t(row[bit >> 3]) >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

inline uint32_t sixteenAt(const uint8_t* row, size_t index) {
    return uint32_t(row[2 * index]) << 8 | row[2 * index + 1];
}

// Writes `count` pixels of a row whose filter is undone to `out`, `step`
// bytes apart; false when a palette index has no entry.
bool convertRow(const PngImageData& s, const uint8_t* row, uint32_t count, uint8_t* out,
                size_t step) {
    const bool alpha = s.planes == 4;
    switch (s.colorType) {
    case pngGrey:
        for (uint32_t k = 0; k < count; ++k, out += step) {
            const uint32_t sample = s.depth == 16 ? sixteenAt(row, k) : sampleAt(row, k, s.depth);
            const uint8_t value = s.depth == 16 ? eightBits(sample)
                                                : uint8_t(sample * (255u / ((1u << s.depth) - 1)));
            out[0] = out[1] = out[2] = value;
            if (alpha) out[3] = s.keyed && sample == s.key[0] ? 0 : 255;
        }
        return true;
    case pngRgb:
        for (uint32_t k = 0; k < count; ++k, out += step) {
            uint32_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                rgb[c] = s.depth == 16 ? sixteenAt(row, 3 * size_t(k) + size_t(c))
                                       : row[3 * size_t(k) + size_t(c)];
                out[c] = s.depth == 16 ? eightBits(rgb[c]) : uint8_t(rgb[c]);
            }
            if (alpha)
                out[3] = s.keyed && rgb[0] == s.key[0] && rgb[1] == s.key[1] && rgb[2] == s.key[2]
                             ? 0
                             : 255;
        }
        return true;
    case pngPalette: {
        bool inside = true;
        for (uint32_t k = 0; k < count; ++k, out += step) {
            const uint32_t index = sampleAt(row, k, s.depth);
            inside &= int(index) < s.entries;
            std::memcpy(out, s.palette[index], size_t(s.planes));
        }
        return inside;
    }
    case pngGreyAlpha:
        for (uint32_t k = 0; k < count; ++k, out += step) {
            if (s.depth == 16) {
                out[0] = out[1] = out[2] = eightBits(sixteenAt(row, 2 * size_t(k)));
                out[3] = eightBits(sixteenAt(row, 2 * size_t(k) + 1));
            } else {
                out[0] = out[1] = out[2] = row[2 * size_t(k)];
                out[3] = row[2 * size_t(k) + 1];
            }
        }
        return true;
    default:  // RGBA
        for (uint32_t k = 0; k < count; ++k, out += step)
            for (int c = 0; c < 4; ++c)
                out[c] = s.depth == 16 ? eightBits(sixteenAt(row, 4 * size_t(k) + size_t(c)))
                                       : row[4 * size_t(k) + size_t(c)];
        return true;
    }
}

// The four filters undone for `bytes` bytes from `from` to `to`: the same
// place, or earlier in the same buffer (each byte is read before anything at
// or after its place is written). `above` is the row before, undone (zeros
// for a pass's first row); `unit` is the filter's bytes per pixel. Each
// pixel's left neighbour stays in locals: through memory every byte would
// wait for the store of the one before.
template <int unit>
void undoSub(const uint8_t* from, uint8_t* to, size_t bytes) {
    uint8_t left[unit] = {};
    for (size_t i = 0; i < bytes; i += unit)
        for (int c = 0; c < unit; ++c)
            to[i + size_t(c)] = left[c] = uint8_t(from[i + size_t(c)] + left[c]);
}

// Eight bytes at a time, each added on its own: the low seven bits of each
// byte add without reaching the next byte, and the top bit is their sum's
// top bit flipped where exactly one of the two has it.
void undoUp(const uint8_t* from, uint8_t* to, const uint8_t* above, size_t bytes) {
    constexpr uint64_t low = 0x7F7F7F7F7F7F7F7Full;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, from + i, 8);
        std::memcpy(&y, above + i, 8);
        const uint64_t sum = ((x & low) + (y & low)) ^ ((x ^ y) & ~low);
        std::memcpy(to + i, &sum, 8);
    }
    for (; i < bytes; ++i) to[i] = uint8_t(from[i] + above[i]);
}

template <int unit>
void undoAverage(const uint8_t* from, uint8_t* to, const uint8_t* above, size_t bytes) {
    uint8_t left[unit] = {};
    for (size_t i = 0; i < bytes; i += unit)
        for (int c = 0; c < unit; ++c) {
            const size_t at = i + size_t(c);
            to[at] = left[c] = uint8_t(from[at] + ((unsigned(left[c]) + above[at]) >> 1));
        }
}

template <int unit>
void undoPaeth(const uint8_t* from, uint8_t* to, const uint8_t* above, size_t bytes) {
    uint8_t left[unit] = {}, upperLeft[unit] = {};
    for (size_t i = 0; i < bytes; i += unit)
        for (int c = 0; c < unit; ++c) {
            const size_t at = i + size_t(c);
            const int a = left[c], b = above[at], corner = upperLeft[c];
            // p = a + b − corner; the predictor is the one of a, b, corner nearest p, in that order.
            const int pa = std::abs(b - corner), pb = std::abs(a - corner),
                      pc = std::abs(a + b - 2 * corner);
            int predicted = pb <= pc ? b : corner;
            predicted = pa <= pb && pa <= pc ? a : predicted;
            to[at] = left[c] = uint8_t(from[at] + predicted);
            upperLeft[c] = uint8_t(b);
        }
}

template <int unit>
bool undoFilterOf(uint8_t filter, const uint8_t* from, uint8_t* to, const uint8_t* above,
                  size_t bytes) {
    switch (filter) {
    case 0:
        if (to != from) std::memmove(to, from, bytes);
        return true;
    case 1: undoSub<unit>(from, to, bytes); return true;
    case 2: undoUp(from, to, above, bytes); return true;
    case 3: undoAverage<unit>(from, to, above, bytes); return true;
    case 4: undoPaeth<unit>(from, to, above, bytes); return true;
    default: return false;
    }
}

bool undoFilter(uint8_t filter, int unit, const uint8_t* from, uint8_t* to, const uint8_t* above,
                size_t bytes) {
    switch (unit) {
    case 1: return undoFilterOf<1>(filter, from, to, above, bytes);
    case 2: return undoFilterOf<2>(filter, from, to, above, bytes);
    case 3: return undoFilterOf<3>(filter, from, to, above, bytes);
    case 4: return undoFilterOf<4>(filter, from, to, above, bytes);
    case 6: return undoFilterOf<6>(filter, from, to, above, bytes);
    default: return undoFilterOf<8>(filter, from, to, above, bytes);
    }
}

// The rows, in the order the inflated data holds them: their filters undone
// and their pixels written to the image, as far as the data has come.
class RowDecoder {
public:
    // `inPlace`: the inflated data is in the image's own buffer (8-bit RGB or
    // RGBA, not interlaced), and each row moves to its place in the image.
    RowDecoder(const std::vector<Pass>& passes, int unit, const PngImageData& samples,
               uint8_t* data, uint8_t* image, uint32_t imageWidth, bool inPlace)
        : passes_(passes),
          unit_(unit),
          samples_(samples),
          data_(data),
          image_(image),
          imageWidth_(imageWidth),
          inPlace_(inPlace) {
        size_t widest = 0;
        for (const Pass& pass : passes_) widest = std::max(widest, pass.rowBytes);
        zeros_.assign(widest, 0);
    }

    // The inflated bytes the next row needs, or 0 when every row is done.
    size_t nextNeeds() const {
        if (pass_ == passes_.size()) return 0;
        const Pass& pass = passes_[pass_];
        return pass.start + size_t(row_ + 1) * (pass.rowBytes + 1);
    }

    // Decodes the rows that lie within the first `available` bytes; false at
    // a filter type beyond 4 or a palette index without an entry.
    bool decodeUpTo(size_t available) {
        while (pass_ < passes_.size()) {
            const Pass& pass = passes_[pass_];
            const size_t step = pass.rowBytes + 1;
            const size_t at = pass.start + size_t(row_) * step;
            if (at + step > available) return true;
            adler_ = isal_adler32(adler_, data_ + at, step);  // before the row is undone
            const uint8_t* from = data_ + at + 1;
            uint8_t* to;
            const uint8_t* above;
            if (inPlace_) {
                to = data_ + size_t(row_) * pass.rowBytes;
                above = row_ == 0 ? zeros_.data() : to - pass.rowBytes;
            } else {
                to = data_ + at + 1;
                above = row_ == 0 ? zeros_.data() : to - step;
            }
            if (!undoFilter(data_[at], unit_, from, to, above, pass.rowBytes)) return false;
            if (!inPlace_) {
                const size_t rowStep = size_t(pass.columnStep) * size_t(samples_.planes);
                uint8_t* out =
                    image_ +
                    ((size_t(pass.top) + size_t(row_) * pass.rowStep) * imageWidth_ + pass.left) *
                        size_t(samples_.planes);
                if (!convertRow(samples_, to, pass.width, out, rowStep)) return false;
            }
            if (++row_ == pass.height) {
                row_ = 0;
                ++pass_;
            }
        }
        return true;
    }

    bool done() const { return pass_ == passes_.size(); }
    // The Adler-32 of the rows decoded, filter bytes and all, as inflated.
    uint32_t adler() const { return adler_; }

private:
    const std::vector<Pass>& passes_;
    int unit_;
    const PngImageData& samples_;
    uint8_t* data_;
    uint8_t* image_;
    size_t imageWidth_;
    bool inPlace_;
    std::vector<uint8_t> zeros_;
    size_t pass_ = 0;
    uint32_t row_ = 0;
    uint32_t adler_ = 1;
};

// Deflate's window: inflate copies from up to this far back in its output.
constexpr size_t deflateWindow = size_t(1) << 15;
// Below this much inflated data the rows are undone after the inflate, on the
// same thread: a second one would cost more than it saves.
constexpr size_t followFrom = size_t(4) << 20;
// What each call of ISA-L's inflate may write.
constexpr size_t inflateStep = size_t(1) << 18;

// The zlib stream across the IDAT pieces: its bytes by position.
class Stream {
public:
    explicit Stream(const std::vector<PngImageData::Piece>& pieces) : pieces_(pieces) {
        for (const PngImageData::Piece& piece : pieces) size_ += piece.length;
    }
    size_t size() const { return size_; }
    // The piece holding byte `at` (pieces.size() when `at` is past the end)
    // and where in it.
    size_t locate(size_t at, size_t* offset) const {
        size_t piece = 0;
        for (; piece < pieces_.size() && at >= pieces_[piece].length; ++piece)
            at -= pieces_[piece].length;
        *offset = at;
        return piece;
    }
    uint8_t at(size_t position) const {
        size_t offset;
        return pieces_[locate(position, &offset)].data[offset];
    }

private:
    const std::vector<PngImageData::Piece>& pieces_;
    size_t size_ = 0;
};

// A zlib header we inflate after: deflate with a window of at most 32 KiB, a
// correct check, no preset dictionary (ISA-L would take larger windows).
bool zlibHeaderAccepted(const Stream& stream) {
    if (stream.size() < 6) return false;
    const unsigned method = stream.at(0), flags = stream.at(1);
    return (method & 0x0F) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0 &&
           (flags & 0x20) == 0;
}

// Inflates the deflate data of the IDAT pieces' zlib stream into `out` (room
// for `expected` bytes and one more), telling `inflated` how far it has come
// after each step. True when the stream gives exactly `expected` bytes and
// ends with the pieces, its Adler-32 (in `check`) right after the deflate
// data; false at anything else, or when `stop` is set. The Adler-32 is the
// rows' to work out, as they go.
template <typename Progress>
bool inflateImageData(inflate_state* state, const std::vector<PngImageData::Piece>& pieces,
                      uint8_t* out, size_t expected, uint32_t* check, const std::atomic<bool>& stop,
                      Progress inflated) {
    const Stream stream(pieces);
    if (!zlibHeaderAccepted(stream)) return false;
    isal_inflate_init(state);
    state->crc_flag = ISAL_DEFLATE;
    state->next_out = out;
    size_t offset = 0;
    size_t next = stream.locate(2, &offset);  // after the zlib header
    size_t fed = 2;                           // the stream's bytes handed to ISA-L
    size_t told = 0;                          // the inflated bytes `inflated` knows of
    for (;;) {
        if (state->avail_in == 0) {
            while (next < pieces.size() && pieces[next].length == offset) {
                ++next;
                offset = 0;
            }
            if (next == pieces.size()) return false;  // the data ends before the stream
            state->next_in = const_cast<uint8_t*>(pieces[next].data + offset);
            state->avail_in = uint32_t(pieces[next].length - offset);
            fed += state->avail_in;
            ++next;
            offset = 0;
        }
        const size_t written = size_t(state->next_out - out);
        const uint32_t unread = state->avail_in;
        state->avail_out = uint32_t(std::min(expected + 1 - written, inflateStep));
        if (isal_inflate(state) != ISAL_DECOMP_OK) return false;
        // A call that neither reads nor writes would be made again for ever.
        if (state->avail_in == unread && size_t(state->next_out - out) == written &&
            state->block_state != ISAL_BLOCK_FINISH)
            return false;
        // Told at most once a step: small IDAT chunks make ISA-L return for
        // each, and every word to the other thread may wake it.
        if (size_t(state->next_out - out) >= told + inflateStep) {
            told = size_t(state->next_out - out);
            inflated(told);
        }
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        if (size_t(state->next_out - out) > expected || stop) return false;
    }
    // What ISA-L has not used: the bytes left to it, and those it read beyond
    // the deflate data into its bit buffer.
    const size_t used = fed - state->avail_in - size_t(state->read_in_length / 8);
    if (size_t(state->next_out - out) != expected || used + 4 != stream.size()) return false;
    *check = uint32_t(stream.at(used)) << 24 | uint32_t(stream.at(used + 1)) << 16 |
             uint32_t(stream.at(used + 2)) << 8 | stream.at(used + 3);
    return true;
}

// Whether each piece's chunk has its CRC (a piece is a chunk's data, its
// type in front of it and its CRC after it).
bool piecesIntact(const std::vector<PngImageData::Piece>& pieces) {
    for (const PngImageData::Piece& piece : pieces) {
        const uint8_t* end = piece.data + piece.length;
        const uint32_t stored =
            uint32_t(end[0]) << 24 | uint32_t(end[1]) << 16 | uint32_t(end[2]) << 8 | end[3];
        if (crc32_gzip_refl(0, piece.data - 4, uint64_t(piece.length) + 4) != stored) return false;
    }
    return true;
}

// What the inflating thread tells the one that undoes the rows behind it.
class Handoff {
public:
    // Waits until `needed` bytes are inflated or the inflate has ended; the
    // bytes the rows may use: all that is inflated but the window, or at the
    // end all of them when the inflate succeeded and none when it failed.
    size_t wait(size_t needed, bool* ended) {
        std::unique_lock<std::mutex> lock(mutex_);
        moved_.wait(lock, [&] { return ended_ || available_ >= needed + deflateWindow; });
        *ended = ended_;
        return !ended_ ? available_ - deflateWindow : whole_ ? SIZE_MAX : 0;
    }
    void inflated(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            available_ = bytes;
        }
        moved_.notify_one();
    }
    void end(bool whole) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            whole_ = whole;
        }
        moved_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable moved_;
    size_t available_ = 0;
    bool ended_ = false, whole_ = false;
};

// Inflates and undoes the rows, and checks the pieces' CRCs where they are
// left to it and the stream's Adler-32: on a second thread behind the
// inflate when there is much of it (and a thread can start), else one after
// the other.
bool inflateAndDecodeRows(const PngImageData& data, uint8_t* rowData, size_t expected,
                          RowDecoder* rows) {
    auto state = std::make_unique<inflate_state>();
    std::atomic<bool> rowsFailed{false};
    uint32_t check = 0;
    if (expected >= followFrom) {
        Handoff handoff;
        std::thread follower;
        try {
            follower = std::thread([&] {
                if (!data.crcsChecked && !piecesIntact(data.pieces)) {
                    rowsFailed = true;
                    return;
                }
                for (;;) {
                    bool ended;
                    const size_t available = handoff.wait(rows->nextNeeds(), &ended);
                    if (!rows->decodeUpTo(available)) {
                        rowsFailed = true;
                        return;
                    }
                    if (ended || rows->done()) return;
                }
            });
        } catch (const std::system_error&) {
            // No second thread: the same on this one.
        }
        if (follower.joinable()) {
            bool inflated = false;
            try {
                inflated =
                    inflateImageData(state.get(), data.pieces, rowData, expected, &check,
                                     rowsFailed, [&](size_t bytes) { handoff.inflated(bytes); });
            } catch (...) {
                handoff.end(false);
                follower.join();
                throw;
            }
            handoff.end(inflated);
            follower.join();
            return inflated && !rowsFailed && rows->done() && rows->adler() == check;
        }
    }
    return (data.crcsChecked || piecesIntact(data.pieces)) &&
           inflateImageData(state.get(), data.pieces, rowData, expected, &check, rowsFailed,
                            [](size_t) {}) &&
           rows->decodeUpTo(expected) && rows->done() && rows->adler() == check;
}

}  // namespace

bool decodePngImageData(const PngImageData& data, host::Image* image) {
    // The rows of the image or of its seven passes, one after the other.
    const uint32_t width = data.width, height = data.height;
    const size_t channels = data.colorType == pngRgb         ? 3
                            : data.colorType == pngGreyAlpha ? 2
                            : data.colorType == pngRgba      ? 4
                                                             : 1;
    const size_t bits = channels * size_t(data.depth);
    const int unit = int(std::max<size_t>(1, bits / 8));
    std::vector<Pass> passes;
    if (!data.interlaced) {
        passes.push_back({width, height, 0, 0, 1, 1, 0, 0});
    } else {
        static constexpr uint32_t left[7] = {0, 4, 0, 2, 0, 1, 0}, top[7] = {0, 0, 4, 0, 2, 0, 1},
                                  across[7] = {8, 8, 4, 4, 2, 2, 1},
                                  down[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            if (width <= left[p] || height <= top[p]) continue;
            passes.push_back({(width - left[p] + across[p] - 1) / across[p],
                              (height - top[p] + down[p] - 1) / down[p], left[p], top[p], across[p],
                              down[p], 0, 0});
        }
    }
    size_t expected = 0;
    for (Pass& pass : passes) {
        pass.rowBytes = (size_t(pass.width) * bits + 7) / 8;
        pass.start = expected;
        expected += size_t(pass.height) * (pass.rowBytes + 1);
    }
    if (expected >= 0xFFFFFFFFu) return false;  // ISA-L counts its output in 32 bits

    // 8-bit RGB and RGBA rows are undone into the image's own buffer.
    const bool inPlace =
        !data.interlaced && data.depth == 8 &&
        (data.colorType == pngRgba || (data.colorType == pngRgb && data.planes == 3));
    host::Image decoded;
    std::vector<uint8_t> pixels;
    std::unique_ptr<uint8_t[]> inflated;
    uint8_t* rows;
    if (inPlace) {
        // Its pages first written on several threads: one thread's faults
        // in 72 MB of fresh memory cost more than the inflate's first third.
        host::growWithFaultsOnThreads(&pixels, expected + 1, 0);
        rows = pixels.data();
    } else {
        decoded = host::Image(int(width), int(height), data.planes);
        inflated.reset(new uint8_t[expected + 1]);
        rows = inflated.get();
    }
    RowDecoder decoder(passes, unit, data, rows, decoded.pixels.data(), width, inPlace);
    if (!inflateAndDecodeRows(data, rows, expected, &decoder)) return false;
    if (inPlace) {
        pixels.resize(size_t(width) * height * size_t(data.planes));
        decoded.width = int(width);
        decoded.height = int(height);
        decoded.planes = data.planes;
        decoded.pixels = std::move(pixels);
    }
    *image = std::move(decoded);
    return true;
}

}  // namespace cli
