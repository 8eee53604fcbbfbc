// A PNG written in bands of rows on the encoder pool (cli/EncoderPool.h)
// while the rows after them are still coming. Each band's rows are filtered
// (type none: a zero byte in front of each row, which a reduced image's few
// exact colours compress best with) and deflated on their own, as raw
// deflate that starts from the 32 KiB of filtered rows before the band (so
// matches reach back across the band's start, as in one stream) and ends
// with a sync flush, the last band with the final block; the bands then
// follow one another as the one zlib stream of the IDAT chunks, one chunk a
// band, behind the stream's header and before the Adler-32 of all the rows,
// combined from the bands' own. The bytes depend on the rows and the band
// size only, never on the threads that made them or the order they ran in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// The PNG's colour type: palette indices, RGB or RGBA, 8 bits a sample.
enum class PngLayout { indexed, rgb, rgba };

class BandedPng {
public:
    // Rows of the default band size: about 256 KiB of filtered rows a band.
    static unsigned defaultBandRows(PngLayout layout, unsigned width);

    // For `height` rows of `width` pixels, in bands of `bandRows` rows (0:
    // the default; the last band takes what is left).
    BandedPng(PngLayout layout, unsigned width, unsigned height, unsigned bandRows = 0);
    // Abandons what is not finished.
    ~BandedPng();
    BandedPng(const BandedPng&) = delete;
    BandedPng& operator=(const BandedPng&) = delete;

    // The next `count` rows, each `stride` bytes after the one before. Index
    // rows (a byte a pixel) are copied; pixel rows are read where they are,
    // from the workers, until finish or abandon returns: rows given in
    // several calls must lie one after another at the same stride, as the
    // rows of one image do.
    void addRows(const uint8_t* rows, size_t stride, unsigned count);
    unsigned rowsAdded() const;

    // Stops: once it returns no band reads the rows any more, and nothing
    // more is added or finished.
    void abandon();

    // With every row added: the whole file into `file`, the palette PNG with
    // `palette`'s entries (R << 24 | G << 16 | B << 8 | A; tRNS holds the
    // alphas up to the last one that is not 255). It waits for the bands
    // still being compressed and compresses those no worker has taken yet
    // itself. False, with `error` saying why, when memory ran out or not
    // every row was added.
    bool finish(const std::vector<uint32_t>& palette, std::vector<uint8_t>* file,
                std::string* error);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace cli
