// The threads are started for one image and joined before it is returned:
// a few dozen microseconds against milliseconds of page faults and copying.
// Pieces go to whichever thread is free, so a slow one holds up no other. The
// pixels' vector cannot skip its zero-fill (its type is the host's), so the
// threads take the pages' first writes and the fill that follows is a plain
// memory pass.
#include "cli/RasterRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "host/ImageMemory.h"

namespace cli {

PiecesRead readInPieces(int descriptor, uint64_t offset, uint8_t* to, size_t size,
                        unsigned threads, size_t piece) {
    const size_t pieces = (size + piece - 1) / piece;
    auto lengthOf = [&](size_t index) { return std::min(piece, size - index * piece); };
    // Every piece is read as far as the file goes, also after one came short,
    // so that the bytes that came are counted as a reader from the start
    // would count them.
    std::vector<size_t> got(pieces, 0);
    std::vector<int> errors(pieces, 0);
    host::onThreads(threads, pieces, [&](size_t index) {
        const size_t start = index * piece, length = lengthOf(index);
        size_t done = 0;
        while (done < length) {
            const ssize_t count = pread(descriptor, to + start + done, length - done,
                                        off_t(offset + start + done));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) errors[index] = errno;
            if (count <= 0) break;
            done += size_t(count);
        }
        got[index] = done;
    });
    PiecesRead result;
    for (size_t index = 0; index < pieces && result.error == 0; ++index)
        result.error = errors[index];
    for (size_t index = 0; index < pieces; ++index) {
        result.read += got[index];
        if (got[index] < lengthOf(index)) break;
    }
    return result;
}

bool readPpmRasterAt(int descriptor, uint64_t offset, const PpmHeader& header, unsigned threads,
                     size_t piece, const std::string& name, host::Image* image,
                     std::string* error) {
    const size_t bytes = header.rasterBytes();
    host::Image read;
    read.width = int(header.width);
    read.height = int(header.height);
    read.planes = 3;
    host::growWithFaultsOnThreads(&read.pixels, bytes, threads);
    const PiecesRead got =
        readInPieces(descriptor, offset, read.pixels.data(), bytes, threads, piece);
    if (got.error != 0) {
        *error = "cannot read " + name + ": " + std::strerror(got.error);
        return false;
    }
    if (got.read < bytes) {
        *error = name + ": truncated PPM: " + std::to_string(got.read) + " of " +
                 std::to_string(bytes) + " raster bytes";
        return false;
    }
    *image = std::move(read);
    return true;
}

int readPpmRasterStraight(FILE* stream, const PpmHeader& header, const std::vector<uint8_t>& file,
                          const std::string& name, host::Image* image, std::string* error) {
    const size_t bytes = header.rasterBytes();
    // The raster bytes that came with the header are read again with the rest.
    const size_t have = file.size() - header.rasterStart;
    if (have >= bytes || std::ferror(stream) != 0) return 0;
    // A pipe or a terminal, or a file that is short (or still growing), is
    // read as a stream, which gives its messages.
    const uint64_t left = bytesLeftIn(stream);
    const off_t position = ftello(stream);
    if (left == UINT64_MAX || left < bytes - have || position < 0 || uint64_t(position) < have)
        return 0;
    const uint64_t offset = uint64_t(position) - have;
    const unsigned threads =
        bytes >= parallelRasterFrom ? std::min(host::processorsOfThread(), maximumRasterThreads) : 1;
    if (!readPpmRasterAt(fileno(stream), offset, header, threads, rasterPieceBytes, name, image,
                         error))
        return -1;
    fseeko(stream, off_t(offset + bytes), SEEK_SET);
    return 1;
}

}  // namespace cli
