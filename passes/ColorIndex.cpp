/*
 * Builds the table of distinct colours in steps that must run in order: create, mark, number,
 * condition, then turn the Lab values into cells. Marking sets bits, numbering gives each word the
 * count of marked colours before it, and from then on a colour's number is the slot shared by its
 * entry, Lab value and diffusion values. Several steps work on separate ranges of words or
 * numbers, so workers can run them side by side without locks.
 */
#include "passes/ColorIndex.h"

#include <cmath>

#include "color/Conditioning.h"
#include "palette/CellTable.h"
#include "passes/PixelCells.h"
#include "passes/PassServices.h"

namespace {

// The largest level that fits 15 bits; three such levels fill bits 0 to 44 of an entry, just below
// the cell.
constexpr uint32_t largestLevel = 0x7FFF;

// Every third bit of v, from bit 0 on, as a byte.
uint32_t gathered(uint32_t v) {
    // For example, v = 9 has bits 0 and 3 set, which become bits 0 and 1 of the byte: 3.
    uint32_t byte = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) byte |= ((v >> (3 * bit)) & 1u) << bit;
    return byte;
}

// −0 compares equal to 0, so only the sign bit tells them apart.
bool negativeZero(float value) { return value == 0.0f && std::signbit(value); }

}  // namespace

ColorIndex* createColorIndex(PassServices& services, const WorkingSettings& settings) {
    // Cleared, so that the pointers not yet set are null and numbersInPlanes is false until
    // keepForDiffusion succeeds.
    auto* index = static_cast<ColorIndex*>(services.allocateClearedBuffer(sizeof(ColorIndex)));
    if (index == nullptr) return nullptr;
    index->words = static_cast<ColorIndexWord*>(
        services.allocateClearedArray(colorIndexWords, sizeof(ColorIndexWord)));
    if (index->words == nullptr) {
        services.releaseBuffer(index);
        return nullptr;
    }
    // Marking reads a word before it writes it, counting reads every word and
    // numbering then writes them all: on fresh pages each read would map the
    // shared zero page and the write after it copy it, page by page under the
    // page table's lock. Written once here, the table is in place first.
    services.preparePages(index->words, colorIndexWords * uint32_t(sizeof(ColorIndexWord)));
    for (int level = 0; level < 512; ++level) index->linearised[level] = linearisedLevel(settings, level);
    return index;
}

// Also takes an index that was only partly built, or whose tables releaseConditionedValues has
// already given back and set to null.
void releaseColorIndex(PassServices& services, ColorIndex* index) {
    if (index == nullptr) return;
    services.releaseBuffer(index->diffusionValues);
    services.releaseBuffer(index->lab);
    services.releaseBuffer(index->entries);
    services.releaseBuffer(index->words);
    services.releaseBuffer(index);
}

void markColors(ColorIndex* index, const uint8_t* const planes[3], size_t first, size_t last) {
    const uint8_t *R = planes[0], *G = planes[1], *B = planes[2];
    for (size_t k = first; k < last; ++k) {
        const uint32_t color = interleavedColor(R[k], G[k], B[k]);
        // Colour 70, for example, is bit 6 of word 2. Bits are only ever set here, so an outdated
        // read costs no more than a needless locked write, and the atomic OR keeps the bits other
        // workers set in the same word.
        uint32_t* bits = &index->words[color >> 5].bits;
        const uint32_t bit = 1u << (color & 31);
        // Most colours are marked already: only a new one costs a locked write.
        if (!(__atomic_load_n(bits, __ATOMIC_RELAXED) & bit)) __atomic_fetch_or(bits, bit, __ATOMIC_RELAXED);
    }
}

namespace {

// The bit table in chunks of words, counted and then numbered on the workers.
constexpr uint32_t numberingChunks = 256;
// 524288 words in 256 chunks make 2048 words, or 65536 possible colours, per task.
constexpr uint32_t wordsPerChunk = colorIndexWords / numberingChunks;

// Two rounds of tasks over the same chunks: count fills colors, the caller turns the counts into
// starting numbers, and number writes them out word by word. Each task touches only its own chunk.
struct NumberingJob {
    ColorIndex* index;
    uint32_t colors[numberingChunks];  // marked colours of each chunk, then all before it

    static void count(void* context, int32_t chunk, int) {
        auto* job = static_cast<NumberingJob*>(context);
        const ColorIndexWord* words = job->index->words + uint32_t(chunk) * wordsPerChunk;
        uint32_t colors = 0;
        for (uint32_t w = 0; w < wordsPerChunk; ++w) colors += color_index_detail::bitCount(words[w].bits);
        job->colors[chunk] = colors;
    }

    static void number(void* context, int32_t chunk, int) {
        auto* job = static_cast<NumberingJob*>(context);
        ColorIndexWord* words = job->index->words + uint32_t(chunk) * wordsPerChunk;
        uint32_t colors = job->colors[chunk];
        for (uint32_t w = 0; w < wordsPerChunk; ++w) {
            words[w].before = colors;
            colors += color_index_detail::bitCount(words[w].bits);
        }
    }
};

}  // namespace

bool numberColors(PassServices& services, ColorIndex* index, uint32_t largest) {
    static_assert(colorIndexWords % numberingChunks == 0, "whole chunks");
    NumberingJob job{index, {}};
    const int workers = services.workerCount();
    services.runTasks(workers, numberingChunks, NumberingJob::count, &job);
    uint64_t colors = 0;  // at most 2^24
    // Running sum: chunk counts 3, 0, 5 become starting numbers 0, 3, 3, with 8 colours in all.
    for (uint32_t& chunk : job.colors) {
        const uint32_t inChunk = chunk;
        chunk = uint32_t(colors);
        colors += inChunk;
    }
    // Leaves before any memory per colour is requested; the words' before fields are not filled in
    // then.
    if (colors > largest) return false;
    services.runTasks(workers, numberingChunks, NumberingJob::number, &job);
    index->colors = uint32_t(colors);
    // Not cleared: conditionColors writes the values of every colour before
    // anything reads them. A table without colours keeps one cleared entry.
    if (colors == 0) {
        index->entries = static_cast<uint64_t*>(services.allocateClearedArray(1, sizeof(uint64_t)));
        index->lab = static_cast<float*>(services.allocateClearedArray(1, 3 * sizeof(float)));
    } else {
        // At most 2^24 colours of 12 bytes, 201326592 bytes, so the sizes fit 32 bits.
        const uint32_t count = uint32_t(colors);
        index->entries = static_cast<uint64_t*>(services.allocateBuffer(count * uint32_t(sizeof(uint64_t))));
        index->lab = static_cast<float*>(services.allocateBuffer(count * uint32_t(3 * sizeof(float))));
    }
    return index->entries != nullptr && index->lab != nullptr;
}

// Needs the numbers from numberColors. Calls on separate word ranges write separate slots, but the
// range is updated without a lock, so calls running at once each need their own.
bool conditionColors(const ColorModel& model, ColorIndex* index, uint32_t firstWord, uint32_t lastWord,
                     LabRange* range) {
    const WorkingSettings& settings = model.settings;
    bool kept = true;
    for (uint32_t w = firstWord; w < lastWord; ++w) {
        uint32_t bits = index->words[w].bits;
        uint32_t number = index->words[w].before;
        // Clears the lowest set bit each turn while the number rises by one, matching colorNumber.
        // With before = 7 and bits 1 and 4 set, those colours get numbers 7 and 8.
        for (; bits != 0; bits &= bits - 1, ++number) {
            const uint32_t color = w * 32 + uint32_t(__builtin_ctz(bits));  // the lowest bit left
            // Blue's bits start at bit 0, green's at 1 and red's at 2, hence the shifts.
            const ConditionedLevels levels = conditionedLevels(
                settings, float(gathered(color >> 2)), float(gathered(color >> 1)), float(gathered(color)));
            auto linearised = [index, &settings](int32_t level) {
                return level < 512 ? index->linearised[level] : linearisedLevel(settings, level);
            };
            const LabColor lab = labOfLinearised(model.transforms.forward, linearised(levels.R),
                                                 linearised(levels.G), linearised(levels.B));
            includeInRange(range, lab.L, lab.a, lab.b);
            // The loop carries on after a value that cannot be kept. The masks below stop a large
            // level from spilling into its neighbour, but the level stored is then cut short, so a
            // false result means the entries must not be used.
            if (uint32_t(levels.R) > largestLevel || uint32_t(levels.G) > largestLevel ||
                uint32_t(levels.B) > largestLevel || negativeZero(lab.L) || negativeZero(lab.a) ||
                negativeZero(lab.b))
                kept = false;
            index->entries[number] = uint64_t(levels.R & largestLevel) |
                                     uint64_t(levels.G & largestLevel) << 15 |
                                     uint64_t(levels.B & largestLevel) << 30;
            float* target = &index->lab[3 * size_t(number)];
            target[0] = lab.L;
            target[1] = lab.a;
            target[2] = lab.b;
        }
    }
    return kept;
}

void cellsOfColors(const LabRange& range, ColorIndex* index, uint32_t first, uint32_t last) {
    for (uint32_t number = first; number < last; ++number) {
        const float* lab = &index->lab[3 * size_t(number)];
        const CellCoordinates cell = heldInsideTable(cellOf(range, lab[0], lab[1], lab[2]));
        uint64_t& entry = index->entries[number];
        // Keeps the 45 bits of levels and replaces the cell above them: Lq in bits 45 to 51, aq in
        // 52 to 56, bq in 57 to 61, where entryCell reads them.
        entry = (entry & ((uint64_t(1) << 45) - 1)) | uint64_t(cell.Lq) << 45 |
                uint64_t(cell.aq) << 52 | uint64_t(cell.bq) << 57;
        // Filled only if keepForDiffusion ran before this step, so it has to be called first.
        if (index->diffusionValues != nullptr)
            index->diffusionValues[number] = {lab[0], lab[1], lab[2], flatCellIndex(cell.Lq, cell.aq, cell.bq)};
    }
}

bool keepForDiffusion(PassServices& services, ColorIndex* index) {
    // Asks for at least one element, so a table without colours does not look like a failed
    // allocation.
    const uint32_t count = index->colors > 0 ? index->colors : 1;
    if (count > UINT32_MAX / sizeof(DiffusionValues)) return false;
    index->diffusionValues =
        static_cast<DiffusionValues*>(services.allocateBuffer(count * uint32_t(sizeof(DiffusionValues))));
    // The flag and the pointer change together: cellsOfColors goes by the pointer, while pass 2
    // goes by the flag when it chooses what to write into the planes.
    index->numbersInPlanes = index->diffusionValues != nullptr;
    return index->numbersInPlanes;
}

// Afterwards colorNumber and the entries can no longer be used; only diffusionValues, reached
// through the numbers in the planes, remain. The pointers are set to null so that
// releaseColorIndex does not release the same blocks again.
void releaseConditionedValues(PassServices& services, ColorIndex* index) {
    services.releaseBuffer(index->lab);
    services.releaseBuffer(index->entries);
    services.releaseBuffer(index->words);
    index->lab = nullptr;
    index->entries = nullptr;
    index->words = nullptr;
}
