// Pass 2: every pixel's cell, counted into the histogram; the planes keep the
// cells (or, for diffusion through the colour index, each pixel's colour
// number) for the later passes. Workers count into histograms of their own,
// added up at the end.
#include "passes/Analysis.h"

#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "passes/AnalysisBlocks.h"
#include "passes/ColorIndex.h"
#include "passes/PassContext.h"
#include "passes/PixelCells.h"

namespace {

using namespace analysis;

// Pass 2 with planes: each block's cells over its raw colours, counted into
// the worker's own histogram.
struct CellJob {
    const ColorModel* model;
    uint8_t* planes[3];
    const float* lab;  // the Lab buffer, or none
    ConditioningCache* const* caches;
    int32_t* const* histograms;
    Blocks blocks;

    static void run(void* context, int32_t number, int worker) {
        auto* job = static_cast<CellJob*>(context);
        ConditioningCache* cache = job->lab == nullptr ? job->caches[worker] : nullptr;
        int32_t* histogram = job->histograms[worker];
        size_t first, last;
        job->blocks.pixels(number, &first, &last);
        uint8_t *R = job->planes[0], *G = job->planes[1], *B = job->planes[2];
        const float* lab = job->lab;
        const ColorModel& model = *job->model;
        for (size_t k = first; k < last; ++k) {
            CellCoordinates cell;
            if (lab != nullptr) {
                cell = heldInsideTable(cellOf(model.labRange, lab[3 * k], lab[3 * k + 1], lab[3 * k + 2]));
            } else {
                if (k + prefetchDistance < last)
                    prefetchCacheSet(cache, R[k + prefetchDistance], G[k + prefetchDistance],
                                     B[k + prefetchDistance]);
                cell = cellOfImagePixel(model, cache, R[k], G[k], B[k]);
            }
            R[k] = uint8_t(cell.Lq);
            G[k] = uint8_t(cell.aq);
            B[k] = uint8_t(cell.bq);
            ++histogram[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        }
    }
};

// Pass 2 with the colour index: cells of the colours, then of the pixels.
struct ColorCellJob {
    const LabRange* range;
    ColorIndex* index;

    static void run(void* context, int32_t number, int) {
        auto* job = static_cast<ColorCellJob*>(context);
        ColorIndex* index = job->index;
        const uint64_t colors = index->colors;
        cellsOfColors(*job->range, index, uint32_t(colors * uint64_t(number) / conditionChunks),
                      uint32_t(colors * uint64_t(number + 1) / conditionChunks));
    }
};

struct IndexedCellJob {
    uint8_t* planes[3];
    const ColorIndex* index;
    int32_t* const* histograms;
    uint64_t sums[3];  // every block's, added as each ends: whole numbers, the same in any order
    Blocks blocks;

    static void run(void* context, int32_t number, int worker) {
        auto* job = static_cast<IndexedCellJob*>(context);
        const ColorIndex* index = job->index;
        int32_t* histogram = job->histograms[worker];
        // The block's sums in locals: the workers' sums side by side would
        // share the processors' cache lines.
        uint64_t sums[3] = {0, 0, 0};
        size_t first, last;
        job->blocks.pixels(number, &first, &last);
        uint8_t *R = job->planes[0], *G = job->planes[1], *B = job->planes[2];
        // Two reads wait on memory, the second on the first: the bit table's
        // word is fetched far ahead, and once it is in, the color's number is
        // found and its entry fetched, nearer ahead; the numbers wait in a ring.
        constexpr size_t entryDistance = 12, ringSize = 16;
        static_assert(entryDistance < ringSize && prefetchDistance > entryDistance, "distances");
        uint32_t numbers[ringSize];
        // Every colour of the planes is marked: pass 1 marked these very bytes.
        auto numberOf = [&](size_t k) { return uint32_t(colorNumber(index, R[k], G[k], B[k])); };
        for (size_t k = first; k < last && k < first + entryDistance; ++k) numbers[k % ringSize] = numberOf(k);
        for (size_t k = first; k < last; ++k) {
            if (k + prefetchDistance < last)
                prefetchColor(index, R[k + prefetchDistance], G[k + prefetchDistance], B[k + prefetchDistance]);
            if (k + entryDistance < last) {
                const uint32_t later = numberOf(k + entryDistance);
                numbers[(k + entryDistance) % ringSize] = later;
                __builtin_prefetch(&index->entries[later]);
            }
            const uint32_t number = numbers[k % ringSize];
            const uint64_t entry = index->entries[number];
            const CellCoordinates cell = entryCell(entry);
            for (int c = 0; c < 3; ++c) sums[c] += entryLevel(entry, c);
            if (index->numbersInPlanes) {
                R[k] = uint8_t(number);
                G[k] = uint8_t(number >> 8);
                B[k] = uint8_t(number >> 16);
            } else {
                R[k] = uint8_t(cell.Lq);
                G[k] = uint8_t(cell.aq);
                B[k] = uint8_t(cell.bq);
            }
            ++histogram[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        }
        for (int c = 0; c < 3; ++c) __atomic_fetch_add(&job->sums[c], sums[c], __ATOMIC_RELAXED);
    }
};

// The workers' histograms added into the first, a range of cells per task.
struct HistogramMerge {
    static constexpr int32_t chunks = 64;
    int32_t* const* histograms;
    int workers;

    static void run(void* context, int32_t number, int) {
        static_assert(cellCount % chunks == 0, "whole chunks");
        auto* merge = static_cast<HistogramMerge*>(context);
        int32_t* total = merge->histograms[0];
        const int32_t first = number * (cellCount / chunks), last = first + cellCount / chunks;
        for (int w = 1; w < merge->workers; ++w) {
            const int32_t* part = merge->histograms[w];
            for (int32_t cell = first; cell < last; ++cell) total[cell] += part[cell];
        }
    }
};

class CellCountingPass : public RowPass {
public:
    CellCountingPass(PassContext& run, InputMeans* means) : run_(run), means_(means) {}

    void processRow(int32_t, int32_t columns, const RowPixels& pixels) override {
        RunBuffers& buffers = run_.buffers;
        if (buffers.cellPlanes[0] != nullptr) return;  // the planes hold the rows: all at the end
        const uint8_t* row = pixels.in;
        int32_t* histogram = cellsOf(buffers.histogram);
        ConditioningCache* cache = buffers.conditioningCache;
        for (int32_t j = 0; j < columns; ++j, row += 3) {
            if (j + prefetchDistance < columns) {
                const uint8_t* ahead = row + 3 * prefetchDistance;
                prefetchCacheSet(cache, ahead[0], ahead[1], ahead[2]);
            }
            CellCoordinates cell = cellOfImagePixel(run_.model, cache, row[0], row[1], row[2]);
            ++histogram[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        }
    }

    void finish() override {
        RunBuffers& buffers = run_.buffers;
        if (buffers.cellPlanes[0] != nullptr) countPlanes();
        run_.services.releaseBuffer(buffers.labBuffer);
        buffers.labBuffer = nullptr;
        // The output pass finds the Lab values of diffusion here.
        if (buffers.colorIndex != nullptr && !buffers.colorIndex->numbersInPlanes) {
            releaseColorIndex(run_.services, buffers.colorIndex);
            buffers.colorIndex = nullptr;
        }
    }

private:
    // Every worker but the first counts into a histogram of its own, added to
    // the run's at the end: sums of whole counts, the same in any order.
    void countPlanes() {
        PassServices& services = run_.services;
        RunBuffers& buffers = run_.buffers;
        int workers = workersWithTables(run_, pixelsPerHistogram);
        int32_t* first[1] = {cellsOf(buffers.histogram)};
        int32_t** histograms = first;
        if (workers > 1) {
            histograms = static_cast<int32_t**>(services.allocateClearedArray(uint32_t(workers), sizeof(int32_t*)));
            if (histograms == nullptr) {
                histograms = first;
                workers = 1;
            } else {
                histograms[0] = first[0];
            }
        }
        for (int w = 1; w < workers; ++w) {
            histograms[w] = static_cast<int32_t*>(services.allocateClearedArray(cellCount, sizeof(int32_t)));
            if (histograms[w] == nullptr) {
                workers = w;
                break;
            }
        }
        if (buffers.colorIndex != nullptr) {
            // Diffusion looks up every pixel's Lab value and cell by its color
            // number; the numbers read in order are easily fetched ahead.
            // Without the memory for that, the index goes at the end of the
            // pass like that of a run without diffusion.
            const bool kept =
                run_.model.settings.diffusion != 0 && keepForDiffusion(services, buffers.colorIndex);
            ColorCellJob cells{&run_.model.labRange, buffers.colorIndex};
            services.runTasks(run_.workers(), conditionChunks, ColorCellJob::run, &cells);
            IndexedCellJob job{{buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                               buffers.colorIndex, histograms, {0, 0, 0}, Blocks(run_.area, workers)};
            services.runTasks(workers, job.blocks.count, IndexedCellJob::run, &job);
            takeMeans(run_.area, job.sums, means_);
            if (kept) releaseConditionedValues(services, buffers.colorIndex);
        } else {
            // Each worker conditions through its own cache of pass 1.
            ConditioningCache* firstCache[1] = {buffers.conditioningCache};
            ConditioningCache* const* caches = firstCache;
            if (buffers.workerCaches != nullptr) caches = buffers.workerCaches;
            const int cacheWorkers = buffers.workerCaches != nullptr ? buffers.workerCacheCount : 1;
            const int counting = buffers.labBuffer == nullptr && cacheWorkers < workers ? cacheWorkers : workers;
            CellJob job{&run_.model,
                        {buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                        buffers.labBuffer,
                        caches,
                        histograms,
                        Blocks(run_.area, counting)};
            services.runTasks(counting, job.blocks.count, CellJob::run, &job);
        }
        if (workers > 1) {
            HistogramMerge merge{histograms, workers};
            services.runTasks(run_.workers(), HistogramMerge::chunks, HistogramMerge::run, &merge);
        }
        for (int w = 1; w < workers; ++w) services.releaseBuffer(histograms[w]);
        if (histograms != first) services.releaseBuffer(histograms);
    }

    PassContext& run_;
    InputMeans* means_;
};

}  // namespace

int16_t countCells(PassContext& run, InputMeans* means) {
    CellCountingPass pass(run, means);
    return run.services.walkRows(pass);
}
