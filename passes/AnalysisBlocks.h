// What the two analysis passes share: the rows of the rectangle cut into
// blocks, the tasks of the workers, and the exact means of the conditioned
// levels. Each block's results are kept apart and merged in block order, so
// the totals are those of one pass over the rows on any number of workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/Conditioning.h"
#include "passes/Analysis.h"
#include "passes/PassContext.h"

namespace analysis {

constexpr int32_t prefetchDistance = 32;  // pixels ahead
constexpr int32_t blocksPerWorker = 8;    // small enough for late workers to share the rest
// The colour index's colours in chunks of the bit table, each with its own
// range, merged in table order.
constexpr int32_t conditionChunks = 256;

// Tables of a worker's own are made for one worker per so many pixels of the
// rectangle at most, however many processors there are: pass 2's histograms
// (512 KB each) cost at most 2 bytes per pixel, the conditioning caches of
// pass 1 without the colour index (1.5 MB and up) at most 1.5. The other
// workers' steps need no table of their own and use every worker.
constexpr int64_t pixelsPerHistogram = int64_t(1) << 18;
constexpr int64_t pixelsPerCache = int64_t(1) << 20;

inline int workersWithTables(const PassContext& run, int64_t pixelsPerTable) {
    const int64_t tables = run.area.pixels / pixelsPerTable;
    const int workers = run.workers();
    return tables < 1 ? 1 : tables < workers ? int(tables) : workers;
}

// Rows of the rectangle cut into blocks, the tasks of the workers.
struct Blocks {
    int32_t width = 0, rows = 0, rowsPerBlock = 1, count = 0;

    Blocks(const PassArea& area, int workers) {
        width = area.columns;
        rows = area.rows;
        const int32_t wanted = int32_t(workers) * blocksPerWorker;
        rowsPerBlock = rows / wanted > 0 ? (rows + wanted - 1) / wanted : 1;
        count = rows > 0 ? (rows + rowsPerBlock - 1) / rowsPerBlock : 0;
    }
    // Pixels [first, last) of the planes in block `number`.
    void pixels(int32_t number, size_t* first, size_t* last) const {
        const int32_t top = number * rowsPerBlock;
        const int32_t bottom = top + rowsPerBlock < rows ? top + rowsPerBlock : rows;
        *first = size_t(top) * size_t(width);
        *last = size_t(bottom) * size_t(width);
    }
};

inline void addLevels(uint64_t sums[3], const ConditionedLevels& levels) {
    sums[0] += uint64_t(levels.R);
    sums[1] += uint64_t(levels.G);
    sums[2] += uint64_t(levels.B);
}

// Exact sums divided by the rectangle's pixels.
inline void takeMeans(const PassArea& area, const uint64_t sums[3], InputMeans* means) {
    const uint64_t pixels = uint64_t(area.pixels);
    for (int c = 0; c < 3; ++c) means->levels[c] = pixels != 0 ? sums[c] / pixels : sums[c];
}

}  // namespace analysis
