// Pass 1: every pixel conditioned into Lab, the Lab range, the sums of the
// conditioned levels and the census. With planes the rows are stored as they
// come and the work runs over the planes at the end, on the workers: through
// the colour index (each distinct colour conditioned once) when it can be
// had, else block by block through the conditioning caches.
#include "passes/Analysis.h"

#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "passes/AnalysisBlocks.h"
#include "passes/ColorIndex.h"
#include "passes/PassContext.h"
#include "passes/PixelCells.h"
#include "passes/RowPlanes.h"
#include "passes/Census.h"

namespace {

using namespace analysis;

// The colour index takes 20 bytes per distinct colour: up to 2^21 colours, or
// one for every 4 pixels of a larger picture.
constexpr uint32_t indexedColors = 1u << 21;
constexpr uint32_t pixelsPerIndexedColor = 4;
constexpr uint32_t largestLabBufferPixels = 1u << 22;  // 48 MB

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
            rowIntoPlanes(row, columns, planes_[0], planes_[1], planes_[2]);
            for (uint8_t*& plane : planes_) plane += columns;
            return;
        }
        const ColorModel& model = run_.model;
        ConditioningCache* cache = run_.buffers.conditioningCache;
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
        // Not cleared: every entry is written below, in every form.
        if (pixels <= largestLabBufferPixels)
            buffers.labBuffer = static_cast<float*>(services.allocateBuffer(pixels * uint32_t(3 * sizeof(float))));
        const int workers = makeWorkerCaches(pixels);
        ConditioningCache* first[1] = {buffers.conditioningCache};
        AnalysisJob job{&run_.model,
                        {buffers.cellPlanes[0], buffers.cellPlanes[1], buffers.cellPlanes[2]},
                        buffers.labBuffer,
                        buffers.workerCaches != nullptr ? buffers.workerCaches : first,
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

    // The first cache, and one for each other worker that conditions the
    // planes (pass 2 uses them again); returns how many workers do. A worker
    // whose cache cannot be had conditions every pixel itself; without the
    // memory for their list, one worker does all.
    int makeWorkerCaches(uint32_t pixels) {
        PassServices& services = run_.services;
        RunBuffers& buffers = run_.buffers;
        const WorkingSettings& settings = run_.model.settings;
        const int workers = workersWithTables(run_, pixelsPerCache);
        const uint32_t share = pixels / uint32_t(workers);
        if (buffers.conditioningCache == nullptr)
            buffers.conditioningCache = createConditioningCache(services, settings, share);
        if (workers == 1) return 1;
        buffers.workerCaches = static_cast<ConditioningCache**>(
            services.allocateClearedArray(uint32_t(workers), sizeof(ConditioningCache*)));
        if (buffers.workerCaches == nullptr) return 1;
        buffers.workerCacheCount = workers;
        buffers.workerCaches[0] = buffers.conditioningCache;
        for (int w = 1; w < workers; ++w)
            buffers.workerCaches[w] = createConditioningCache(services, settings, share);
        return workers;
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

}  // namespace

int16_t analyseImage(PassContext& run, CensusVerdict* census, InputMeans* means) {
    AnalysisPass pass(run, means);
    int16_t result = run.services.walkRows(pass);
    *census = pass.verdict();
    return result;
}

