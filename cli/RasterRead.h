// A PPM's raster read from a regular file straight into the image's own
// buffer, at its final place. Where memory is handed out page by page by the
// machine below (a virtual machine returning free pages to its host), the
// first write to fresh memory costs about 1 ms a megabyte on one thread, and
// the same faults spread over threads take a fraction of that; so a large
// raster's pages are first written, and then its bytes read, on several
// threads, a piece each at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "host/Host.h"

namespace cli {

// Rasters of this size or more are read on several threads, in pieces of
// rasterPieceBytes, on at most maximumRasterThreads.
constexpr size_t parallelRasterFrom = size_t(8) << 20;
constexpr size_t rasterPieceBytes = size_t(4) << 20;
constexpr unsigned maximumRasterThreads = 16;

struct PiecesRead {
    size_t read = 0;  // the bytes from the start on that came, up to the first gap
    int error = 0;    // the errno of a read that failed, else 0
};
// Reads `size` bytes at `offset` of `descriptor` into `to`, `piece` bytes at
// a time on up to `threads` threads. A read cut short is taken up where it
// stopped; one that gets nothing (the file ended) leaves its piece short.
PiecesRead readInPieces(int descriptor, uint64_t offset, uint8_t* to, size_t size,
                        unsigned threads, size_t piece);

// The raster `header` declares, read from `offset` of `descriptor` into
// `image` (3 planes) on up to `threads` threads in pieces of `piece` bytes.
// False, `image` untouched, with the message the stream reader gives for
// the same file: "cannot read NAME: ..." for a failed read, "NAME: truncated
// PPM: X of Y raster bytes" when the file ends first (it may shrink while it
// is read).
bool readPpmRasterAt(int descriptor, uint64_t offset, const PpmHeader& header, unsigned threads,
                     size_t piece, const std::string& name, host::Image* image,
                     std::string* error);

// With a PPM's first bytes in `file`, read from `stream` up to a whole,
// acceptable header: when the stream is a regular file that holds the whole
// raster, which is not yet in `file`, reads it by readPpmRasterAt (on the
// processors the process may use, when large) and leaves the stream at the
// raster's end. 1 when read, -1 when that failed (with `error`), 0 when not
// taken: nothing was read, and the stream reader goes on as before.
int readPpmRasterStraight(FILE* stream, const PpmHeader& header, const std::vector<uint8_t>& file,
                          const std::string& name, host::Image* image, std::string* error);

}  // namespace cli
