#include "passes/Analysis.h"

#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/WorkingSettings.h"
#include "passes/Census.h"
#include "passes/ColorIndex.h"
#include "passes/PixelCells.h"
#include "passes/PassContext.h"

namespace {

constexpr int32_t prefetchDistance = 32;  // pixels ahead
constexpr int32_t blocksPerWorker = 8;    // small enough for late workers to share the rest
// The colour index takes 20 bytes per distinct colour: up to 2^21 colours, or
// one for every 4 pixels of a larger picture.
constexpr uint32_t indexedColors = 1u << 21;
constexpr uint32_t pixelsPerIndexedColor = 4;
constexpr uint32_t largestLabBufferPixels = 1u << 22;  // 48 MB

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

void addLevels(uint64_t sums[3], const ConditionedLevels& levels) {
    sums[0] += uint64_t(levels.R);
    sums[1] += uint64_t(levels.G);
    sums[2] += uint64_t(levels.B);
}

// Exact sums divided by the rectangle's pixels.
void takeMeans(const PassArea& area, const uint64_t sums[3], InputMeans* means) {
    const uint64_t pixels = uint64_t(area.pixels);
    for (int c = 0; c < 3; ++c) means->levels[c] = pixels != 0 ? sums[c] / pixels : sums[c];
}

// Pass 1's totals of one block of rows.
struct BlockTotals {
    LabRange range;
    uint64_t sums[3];
};

// Pass 1 with planes: the rows are stored as they come, and the conditioning
// runs over the planes once all rows are in, block by block on the workers.
struct AnalysisJob {
    const ColorModel* model;
    uint8_t* planes[3];
    float* lab;  // the Lab buffer, or none
    ConditioningCache* const* caches;
    Blocks blocks;
    BlockTotals* totals;

    static void run(void* context, int32_t number, int worker) {
        auto* job = static_cast<AnalysisJob*>(context);
        conditionBlock(*job, number, worker, job->totals[number]);
    }

    static void conditionBlock(const AnalysisJob& job, int32_t number, int worker, BlockTotals& totals) {
        ConditioningCache* cache = job.caches[worker];
        totals.range = startedLabRange();
        totals.sums[0] = totals.sums[1] = totals.sums[2] = 0;
        size_t first, last;
        job.blocks.pixels(number, &first, &last);
        const uint8_t *R = job.planes[0], *G = job.planes[1], *B = job.planes[2];
        for (size_t k = first; k < last; ++k) {
            if (k + prefetchDistance < last)
                prefetchCacheSet(cache, R[k + prefetchDistance], G[k + prefetchDistance],
                                 B[k + prefetchDistance]);
            const ConditionedPixel pixel = conditionThroughCache(*job.model, cache, R[k], G[k], B[k]);
            addLevels(totals.sums, pixel.levels);
            const LabColor lab = pixel.lab;
            includeInRange(&totals.range, lab.L, lab.a, lab.b);
            if (job.lab != nullptr) {
                job.lab[3 * k] = lab.L;
                job.lab[3 * k + 1] = lab.a;
                job.lab[3 * k + 2] = lab.b;
            }
        }
    }
};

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
        ConditioningCache* cache = job->caches[worker];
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

// Pass 1 with the colour index: marking the colours of each block.
struct MarkJob {
    const uint8_t* planes[3];
    ColorIndex* index;
    Blocks blocks;

    static void run(void* context, int32_t number, int) {
        auto* job = static_cast<MarkJob*>(context);
        size_t first, last;
        job->blocks.pixels(number, &first, &last);
        markColors(job->index, job->planes, first, last);
    }
};

// The index's colours in chunks of the bit table, each with its own range,
// merged in table order.
constexpr int32_t conditionChunks = 256;

struct ConditionJob {
    const ColorModel* model;
    ColorIndex* index;
    LabRange ranges[conditionChunks];
    bool kept[conditionChunks];

    static void run(void* context, int32_t number, int) {
        auto* job = static_cast<ConditionJob*>(context);
        const uint32_t words = colorIndexWords / conditionChunks;
        job->ranges[number] = startedLabRange();
        job->kept[number] = conditionColors(*job->model, job->index, uint32_t(number) * words,
                                            uint32_t(number + 1) * words, &job->ranges[number]);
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
    uint64_t (*sums)[3];
    Blocks blocks;

    static void run(void* context, int32_t number, int worker) {
        auto* job = static_cast<IndexedCellJob*>(context);
        const ColorIndex* index = job->index;
        int32_t* histogram = job->histograms[worker];
        uint64_t* sums = job->sums[worker];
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
    }
};

class AnalysisPass : public RowPass {
public:
    AnalysisPass(PassContext& run, InputMeans* means) : run_(run), means_(means) {}

    bool start() override {
        for (int p = 0; p < 3; ++p) planes_[p] = run_.buffers.cellPlanes[p];
        run_.model.labRange = startedLabRange();
        for (uint64_t& sum : sums_) sum = 0;
        startCensus(&tree_, run_.model.settings.colorCount);
        firstRow_ = true;
        return true;
    }

    void processRow(int32_t, int32_t columns, const RowPixels& pixels) override {
        const uint8_t* row = pixels.in;
        censusRow(&tree_, row, columns, firstRow_);
        firstRow_ = false;
        if (planes_[0] != nullptr) {
            uint8_t *R = planes_[0], *G = planes_[1], *B = planes_[2];
            for (int32_t j = 0; j < columns; ++j) {
                R[j] = row[3 * j];
                G[j] = row[3 * j + 1];
                B[j] = row[3 * j + 2];
            }
            for (uint8_t*& plane : planes_) plane += columns;
            return;
        }
        const ColorModel& model = run_.model;
        ConditioningCache* cache = run_.buffers.conditioningCaches[0];
        LabRange* range = &run_.model.labRange;
        for (int32_t j = 0; j < columns; ++j, row += 3) {
            if (j + prefetchDistance < columns) {
                const uint8_t* ahead = row + 3 * prefetchDistance;
                prefetchCacheSet(cache, ahead[0], ahead[1], ahead[2]);
            }
            const ConditionedPixel pixel = conditionThroughCache(model, cache, row[0], row[1], row[2]);
            addLevels(sums_, pixel.levels);
            includeInRange(range, pixel.lab.L, pixel.lab.a, pixel.lab.b);
        }
    }

    void finish() override {
        // With the colour index the sums are taken in pass 2, which looks up
        // every pixel's levels anyway; the means are ready before pass 3.
        const bool indexed = planes_[0] != nullptr && indexColors();
        if (planes_[0] != nullptr && !indexed) conditionPlanes();
        if (!indexed) takeMeans(run_.area, sums_, means_);
        finishLabRange(&run_.model.labRange);
    }

    CensusVerdict verdict() const { return censusVerdict(&tree_); }

private:
    // The distinct colours of the planes, each conditioned once, and the Lab
    // range from them; false (nothing changed) when the index cannot be had.
    bool indexColors() {
        PassServices& services = run_.services;
        RunBuffers& buffers = run_.buffers;
        ColorIndex* index = createColorIndex(services, run_.model.settings);
        if (index == nullptr) return false;
        const int workers = run_.workers();
        MarkJob marks{{buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]}, index,
                      Blocks(run_.area, workers)};
        services.runTasks(workers, marks.blocks.count, MarkJob::run, &marks);
        const uint32_t pixels = uint32_t(run_.area.pixels);
        ConditionJob job{&run_.model, index, {}, {}};
        const uint32_t largest = pixels / pixelsPerIndexedColor > indexedColors
                                     ? pixels / pixelsPerIndexedColor
                                     : indexedColors;
        bool kept = numberColors(services, index, largest);
        if (kept) {
            services.runTasks(workers, conditionChunks, ConditionJob::run, &job);
            for (bool chunkKept : job.kept) kept = kept && chunkKept;
        }
        if (!kept) {
            releaseColorIndex(services, index);
            return false;
        }
        for (const LabRange& range : job.ranges) mergeIntoRange(&run_.model.labRange, range);
        buffers.colorIndex = index;
        return true;
    }

    void conditionPlanes() {
        PassServices& services = run_.services;
        RunBuffers& buffers = run_.buffers;
        const uint32_t pixels = uint32_t(run_.area.pixels);
        if (pixels <= largestLabBufferPixels)
            buffers.labBuffer = static_cast<float*>(services.allocateClearedArray(pixels, 3 * sizeof(float)));
        const int workers = run_.workers();
        // A worker whose cache cannot be had conditions every pixel itself.
        for (int w = 1; w < workers; ++w)
            if (buffers.conditioningCaches[w] == nullptr)
                buffers.conditioningCaches[w] =
                    createConditioningCache(services, run_.model.settings, pixels / uint32_t(workers));
        AnalysisJob job{&run_.model,
                        {buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                        buffers.labBuffer,
                        buffers.conditioningCaches,
                        Blocks(run_.area, workers),
                        nullptr};
        auto* totals = static_cast<BlockTotals*>(
            services.allocateBuffer(uint32_t(job.blocks.count) * uint32_t(sizeof(BlockTotals))));
        BlockTotals one;
        if (totals == nullptr) {  // no room for the blocks' totals: one block at a time, in order
            for (int32_t number = 0; number < job.blocks.count; ++number) {
                AnalysisJob::conditionBlock(job, number, 0, one);
                mergeTotals(one);
            }
            return;
        }
        job.totals = totals;
        services.runTasks(workers, job.blocks.count, AnalysisJob::run, &job);
        for (int32_t number = 0; number < job.blocks.count; ++number) mergeTotals(totals[number]);
        services.releaseBuffer(totals);
    }

    void mergeTotals(const BlockTotals& totals) {
        mergeIntoRange(&run_.model.labRange, totals.range);
        for (int c = 0; c < 3; ++c) sums_[c] += totals.sums[c];
    }

    PassContext& run_;
    InputMeans* means_;
    uint64_t sums_[3] = {0, 0, 0};  // conditioned levels; 64-bit: a large photo overflows 32
    uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
    DistinctColorTree tree_{};
    bool firstRow_ = true;
};

class CellCountingPass : public RowPass {
public:
    CellCountingPass(PassContext& run, InputMeans* means) : run_(run), means_(means) {}

    void processRow(int32_t, int32_t columns, const RowPixels& pixels) override {
        RunBuffers& buffers = run_.buffers;
        if (buffers.cellPlanes[0] != nullptr) return;  // the planes hold the rows: all at the end
        const uint8_t* row = pixels.in;
        int32_t* histogram = cellsOf(buffers.histogram);
        ConditioningCache* cache = buffers.conditioningCaches[0];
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
        int workers = run_.workers();
        int32_t* histograms[largestWorkerCount] = {cellsOf(buffers.histogram)};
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
            services.runTasks(workers, conditionChunks, ColorCellJob::run, &cells);
            uint64_t sums[largestWorkerCount][3] = {};
            IndexedCellJob job{{buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                               buffers.colorIndex, histograms, sums, Blocks(run_.area, workers)};
            services.runTasks(workers, job.blocks.count, IndexedCellJob::run, &job);
            uint64_t total[3] = {0, 0, 0};
            for (int w = 0; w < workers; ++w)
                for (int c = 0; c < 3; ++c) total[c] += sums[w][c];
            takeMeans(run_.area, total, means_);
            if (kept) releaseConditionedValues(services, buffers.colorIndex);
        } else {
            CellJob job{&run_.model,
                        {buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                        buffers.labBuffer,
                        buffers.conditioningCaches,
                        histograms,
                        Blocks(run_.area, workers)};
            services.runTasks(workers, job.blocks.count, CellJob::run, &job);
        }
        for (int w = 1; w < workers; ++w) {
            for (int32_t cell = 0; cell < cellCount; ++cell) histograms[0][cell] += histograms[w][cell];
            services.releaseBuffer(histograms[w]);
        }
    }

    PassContext& run_;
    InputMeans* means_;
};

}  // namespace

int16_t analyseImage(PassContext& run, CensusVerdict* census, InputMeans* means) {
    AnalysisPass pass(run, means);
    int16_t result = run.services.walkRows(pass);
    *census = pass.verdict();
    return result;
}

int16_t countCells(PassContext& run, InputMeans* means) {
    CellCountingPass pass(run, means);
    return run.services.walkRows(pass);
}
