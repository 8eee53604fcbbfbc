#include "passes/NumberedDiffusion.h"

#include <cstring>
#include <new>

#include "palette/CellTable.h"
#include "palette/Palette.h"
#include "passes/PassServices.h"

namespace {

constexpr double percent = 0.01f;
constexpr size_t prefetchDistance = 24;  // pixels ahead, across rows

// A row of the wavefront is at least this many pixels behind the row above:
// pixel x takes the error the row above leaves in column x + 1, which is
// final once that row has done pixel x + 2.
constexpr int32_t pixelsBehind = 3;
// A row says how far it is every so many pixels (and at its end).
constexpr int32_t progressStep = 32;
constexpr size_t cacheLine = 64;

// Bands: a quarter of a megapixel, or four rows per worker if that is more,
// so that the workers seldom wait for each other at a band's end; the map
// gets a band's claims at its end, and the sooner it has them, the fewer
// pixels need claims. A band's pixels stay below 2^24, as a claim's pixel
// number must.
constexpr int64_t bandPixels = int64_t(1) << 18;
constexpr int64_t bandRowsPerWorker = 4;
constexpr int64_t largestBandPixels = (int64_t(1) << 24) - 1;
// Notes a row may keep of the cells it found empty: one per pixel, and a few
// more (a pixel notes its own cell too when entries are fixed to a grey); a
// row with more is done again as the first row of a round, which keeps none.
constexpr int32_t notesBeyond = 64;

constexpr uint32_t noClaim = 0xFFFFFFFFu;
inline uint32_t claimPixel(uint32_t claim) { return claim >> 8; }
inline int claimEntry(uint32_t claim) { return int(claim & 0xFF); }

// A note: the column, the cell, the entry taken, and whether it was the
// pixel's own cell (whose entry only matters when it is fixed to a grey) or
// the cell of its value with the carried error.
enum NoteKind : uint64_t { valueCell = 0, ownCell = 1 };
inline uint64_t noteOf(NoteKind kind, int cell, int32_t x, int entry) {
    return uint64_t(uint32_t(x)) | uint64_t(uint32_t(cell)) << 16 | uint64_t(uint32_t(entry)) << 33 |
           uint64_t(kind) << 41;
}
inline int32_t noteColumn(uint64_t note) { return int32_t(note & 0xFFFF); }
inline int noteCell(uint64_t note) { return int((note >> 16) & 0x1FFFF); }
inline int noteEntry(uint64_t note) { return int((note >> 33) & 0xFF); }
inline NoteKind noteKind(uint64_t note) { return NoteKind((note >> 41) & 1); }

// The row itself, for the single loop and the wavefront alike: every value is
// rounded as the loop over the host's rows rounds it, in the same order. Each
// pixel waits for its left neighbour's error, so that wait is cut short: what
// that loop keeps in memory (the error carried right, the sums below that are
// still growing) is held in locals, and the sixteenths are single exact
// products. `Cells` decides how the map's cells are read and where the
// entries go; with `clearsCurrent` the carried errors are cleared as they are
// taken, for a ring of rows to use again.
template <bool clearsCurrent, class Cells>
void diffuseRow(const NumberedDiffusionInputs& in, int32_t y, ErrorElement* current, ErrorElement* below,
                bool spreadsBelow, Cells& cells) {
    const int32_t columns = in.width;
    const size_t rowStart = size_t(y) * size_t(columns);
    const uint8_t* const planes[3] = {in.planes[0] + rowStart, in.planes[1] + rowStart,
                                      in.planes[2] + rowStart};
    const size_t left = size_t(in.rows) * size_t(columns) - rowStart;
    const size_t ahead = left > size_t(columns) + prefetchDistance ? size_t(columns)
                         : left > prefetchDistance                  ? left - prefetchDistance
                                                                    : 0;
    const DiffusionValues* values = in.values;
    const uint8_t* fixed = in.fixed;
    const float *PL = in.paletteLab[0], *Pa = in.paletteLab[1], *Pb = in.paletteLab[2];
    const double strength = in.strength;
    // The error carried into this pixel, and the sums below the last
    // pixel and this one, each as the loop over the host's rows leaves it.
    if (!cells.wait(0)) return;
    ErrorElement carried = current[0];
    ErrorElement belowLeft = {0, 0, 0}, belowHere = below[0];
    for (int32_t x = 0; x < columns; ++x) {
        if (!cells.wait(x)) return;
        if (size_t(x) < ahead) __builtin_prefetch(&values[numberInPlanes(planes, size_t(x) + prefetchDistance)]);
        const DiffusionValues& kept = values[numberInPlanes(planes, size_t(x))];
        const int mapped = cells.mapped(kept.cell, x);
        float L = kept.L, a = kept.a, b = kept.b;
        if (fixed[mapped] != 0) L = PL[mapped], a = Pa[mapped], b = Pb[mapped];
        const double sumL = double(L) + carried.L, sumA = double(a) + carried.a, sumB = double(b) + carried.b;
        L = float(sumL);
        a = float(sumA);
        b = float(sumB);
        if (clearsCurrent) current[x] = {0.0f, 0.0f, 0.0f};

        const int chosen = cells.entryOf((*in.cellOf)(L, a, b), x, L, a, b);
        const double eL = float((double(L) - PL[chosen]) * strength * percent);
        const double eA = float((double(a) - Pa[chosen]) * strength * percent);
        const double eB = float((double(b) - Pb[chosen]) * strength * percent);
        // weight × e / 16 is exact: e has 24 significant bits, the weight 3.
        auto share = [](float sum, double e, double sixteenths) { return float(sum + e * sixteenths); };
        const bool right = x + 1 < columns;
        if (right) {
            const ErrorElement& next = current[x + 1];
            carried = {share(next.L, eL, 7.0 / 16), share(next.a, eA, 7.0 / 16), share(next.b, eB, 7.0 / 16)};
        }
        if (spreadsBelow) {
            if (x >= 1) {
                below[x - 1] = {share(belowLeft.L, eL, 3.0 / 16), share(belowLeft.a, eA, 3.0 / 16),
                                share(belowLeft.b, eB, 3.0 / 16)};
            }
            if (right) {
                const ErrorElement& next = below[x + 1];
                belowLeft = {share(belowHere.L, eL, 5.0 / 16), share(belowHere.a, eA, 5.0 / 16),
                             share(belowHere.b, eB, 5.0 / 16)};
                belowHere = {share(next.L, eL, 1.0 / 16), share(next.a, eA, 1.0 / 16),
                             share(next.b, eB, 1.0 / 16)};
            } else {
                below[x] = {share(belowHere.L, eL, 5.0 / 16), share(belowHere.a, eA, 5.0 / 16),
                            share(belowHere.b, eB, 5.0 / 16)};
            }
        }
        cells.write(x, chosen);
        cells.done(x);
    }
}

// The single loop: the map is read and filled as it goes.
struct MapCells {
    const NumberedDiffusionInputs& in;
    const Palette& palette;
    uint8_t* out;

    bool wait(int32_t) const { return true; }
    void done(int32_t) const {}
    int mapped(int cell, int32_t) const { return in.map[cell]; }
    // The entry for a value with the carried error: its cell's, or the nearest
    // when the cell holds entry 0, which an empty cell then keeps; the nearest
    // too for a value outside the table.
    int entryOf(CellCoordinates cell, int32_t, float L, float a, float b) const {
        if (!insideCellTable(cell)) return nearestEntryInOrder(*in.order, L, a, b);
        uint8_t& entry = in.map[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        if (entry != 0) return entry;
        const int nearest = nearestEntryInOrder(*in.order, L, a, b);
        entry = uint8_t(nearest);
        return nearest;
    }
    void write(int32_t x, int entry) const {
        out[3 * x] = palette.R[entry];
        out[3 * x + 1] = palette.G[entry];
        out[3 * x + 2] = palette.B[entry];
    }
};

}  // namespace

void diffuseNumberedRow(const NumberedDiffusionInputs& inputs, int32_t y, ErrorElement* current,
                        ErrorElement* below, bool spreadsBelow, const Palette& palette, uint8_t* out) {
    MapCells cells{inputs, palette, out};
    diffuseRow<true>(inputs, y, current, below, spreadsBelow, cells);
}

// A row of the wavefront: the map as the band found it, the claims beside it,
// and the row above's progress to wait for. A row stops as soon as it sees
// that a row above it took a wrong entry: what it would make is wrong too.
// Progress counts band pixels (row × width + pixels done), so that a slot of
// the ring, used again, never shows an earlier row's progress as this one's.
struct DiffusionWavefront::Row {
    const NumberedDiffusionInputs& in;
    PassServices& services;
    std::atomic<uint32_t>* claims;
    const std::atomic<int32_t>& firstWrong;
    int32_t row;                        // in the band
    uint32_t rowStart;                  // the band pixel of column 0
    const std::atomic<int32_t>* above;  // none for a round's first row
    std::atomic<int32_t>* own;
    int32_t available;                  // pixels of the row above known done
    bool fixedAny;                      // whether the pixel's own cell can matter
    uint64_t* notes;                    // none for a round's first row
    int32_t capacity, count;
    uint8_t* chosen;

    bool stopped() const { return firstWrong.load(std::memory_order_relaxed) < row; }
    int32_t aboveDone() const {
        return above->load(std::memory_order_acquire) - int32_t(rowStart - uint32_t(in.width));
    }
    bool wait(int32_t x) {
        if (above == nullptr) return true;
        if (stopped()) return false;
        const int32_t needed = x + pixelsBehind < in.width ? x + pixelsBehind : in.width;
        if (available >= needed) return true;
        available = aboveDone();
        if (available >= needed) return true;
        services.waitUntilAtLeast(*above, int32_t(rowStart - uint32_t(in.width)) + needed);
        available = aboveDone();
        return !stopped();
    }
    // The last pixel's progress is said by the row's task, once it has
    // checked its notes and the row above has ended.
    void done(int32_t x) {
        if ((x + 1) % progressStep == 0 && x + 1 < in.width)
            own->store(int32_t(rowStart) + x + 1, std::memory_order_release);
    }

    // The entry of the earliest claim by a pixel before band pixel k, or 0.
    int claimedBefore(int cell, uint32_t k) const {
        const uint32_t claim = claims[cell].load(std::memory_order_relaxed);
        return claim != noClaim && claimPixel(claim) < k ? claimEntry(claim) : 0;
    }
    void note(NoteKind kind, int cell, int32_t x, int entry) {
        if (notes == nullptr) return;
        if (count < capacity) notes[count] = noteOf(kind, cell, x, entry);
        if (count <= capacity) ++count;
    }
    int mapped(int cell, int32_t x) {
        const int entry = in.map[cell];
        if (entry != 0 || !fixedAny) return entry;  // with no entry fixed, any entry reads alike
        const int claimed = claimedBefore(cell, rowStart + uint32_t(x));
        note(ownCell, cell, x, claimed);
        return claimed;
    }
    int entryOf(CellCoordinates cell, int32_t x, float L, float a, float b) {
        if (!insideCellTable(cell)) return nearestEntryInOrder(*in.order, L, a, b);
        const int flat = flatCellIndex(cell.Lq, cell.aq, cell.bq);
        const int entry = in.map[flat];
        if (entry != 0) return entry;
        const uint32_t k = rowStart + uint32_t(x);
        uint32_t seen = claims[flat].load(std::memory_order_relaxed);
        int chosen;
        if (seen != noClaim && claimPixel(seen) < k) {
            chosen = claimEntry(seen);
        } else {
            chosen = nearestEntryInOrder(*in.order, L, a, b);
            if (chosen != 0) {  // the earliest claim stays
                const uint32_t mine = k << 8 | uint32_t(chosen);
                while (claimPixel(seen) > k &&
                       !claims[flat].compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
                }
            }
        }
        note(valueCell, flat, x, chosen);
        return chosen;
    }
    void write(int32_t x, int entry) { chosen[x] = uint8_t(entry); }

    // Once the row is done, and with it every row above (a row ends only
    // after the one above it), every claim of a pixel before each of its
    // notes is made: whether each note took the earliest one's entry.
    bool right(const uint8_t* fixed) const {
        if (count > capacity) return false;  // too many to check
        for (int32_t n = 0; n < count; ++n) {
            const uint64_t note = notes[n];
            const uint32_t k = rowStart + uint32_t(noteColumn(note));
            const uint32_t claim = claims[noteCell(note)].load(std::memory_order_relaxed);
            const bool claimed = claim != noClaim && claimPixel(claim) < k;
            const int taken = noteEntry(note);
            if (noteKind(note) == valueCell) {
                // Without an earlier claim the pixel's own nearest entry was right.
                if (claimed && claimEntry(claim) != taken) return false;
            } else {
                const int entry = claimed ? claimEntry(claim) : 0;
                if (entry != taken && (fixed[entry] != 0 || fixed[taken] != 0)) return false;
            }
        }
        return true;
    }
};

namespace {

struct RoundJob {
    DiffusionWavefront* wavefront;
    int32_t firstRow;
    void (*run)(DiffusionWavefront*, int32_t firstRow, int32_t row);

    static void task(void* context, int32_t number, int) {
        auto* job = static_cast<RoundJob*>(context);
        job->run(job->wavefront, job->firstRow, job->firstRow + number);
    }
};

size_t roundedUp(size_t bytes) { return (bytes + cacheLine - 1) / cacheLine * cacheLine; }

}  // namespace

void DiffusionWavefront::reset() {
    services_ = nullptr;
    inputs_ = NumberedDiffusionInputs{};
    workers_ = 1;
    width_ = largestBandRows_ = first_ = bandRows_ = extraRounds_ = notesPerRow_ = ringRows_ = 0;
    fixedAny_ = false;
    block_ = nullptr;
    errorRows_ = nullptr;
    chosen_ = nullptr;
    palette_ = nullptr;
    colors_ = nullptr;
    progress_ = nullptr;
    claims_ = nullptr;
    notes_ = nullptr;
    firstWrong_.store(0, std::memory_order_relaxed);
}

bool DiffusionWavefront::start(PassServices& services, const NumberedDiffusionInputs& inputs,
                               const Palette* palette, int workers) {
    reset();
    if (workers < 2 || inputs.width < 1 || inputs.rows < 1) return false;
    services_ = &services;
    inputs_ = inputs;
    palette_ = palette;
    workers_ = workers;
    width_ = inputs.width;
    int64_t rows = bandPixels / width_;
    if (rows < bandRowsPerWorker * workers) rows = bandRowsPerWorker * workers;
    if (rows > largestBandPixels / width_) rows = largestBandPixels / width_;
    if (rows < 1) rows = 1;
    if (rows > inputs.rows) rows = inputs.rows;
    largestBandRows_ = int32_t(rows);
    // A row, the rows under way beside it, and the one it writes below.
    ringRows_ = workers + 2;
    notesPerRow_ = width_ + notesBeyond;
    for (int i = 0; i < 256; ++i) fixedAny_ = fixedAny_ || inputs.fixed[i] != 0;

    const size_t ring = size_t(ringRows_), width = size_t(width_);
    const size_t errorBytes = roundedUp(ring * width * sizeof(ErrorElement));
    const size_t chosenBytes = roundedUp(size_t(largestBandRows_) * width);
    const size_t colorBytes = palette != nullptr ? roundedUp(3 * size_t(largestBandRows_) * width) : 0;
    const size_t progressBytes = ring * cacheLine;
    const size_t claimBytes = roundedUp(size_t(cellCount) * sizeof(uint32_t));
    const size_t noteBytes = roundedUp(ring * size_t(notesPerRow_) * sizeof(uint64_t));
    const uint64_t total =
        uint64_t(cacheLine) + errorBytes + chosenBytes + colorBytes + progressBytes + claimBytes + noteBytes;
    if (total > UINT32_MAX) return false;
    // Not cleared: what each part holds is written before it is read (below,
    // or by the rows of a band; a row clears the errors of the row below it).
    block_ = services.allocateBuffer(uint32_t(total));
    if (block_ == nullptr) return false;
    uint8_t* at = static_cast<uint8_t*>(block_);
    at += (cacheLine - reinterpret_cast<uintptr_t>(at) % cacheLine) % cacheLine;
    errorRows_ = reinterpret_cast<ErrorElement*>(at);
    at += errorBytes;
    chosen_ = at;
    at += chosenBytes;
    colors_ = palette != nullptr ? at : nullptr;
    at += colorBytes;
    progress_ = reinterpret_cast<std::atomic<int32_t>*>(at);
    for (size_t r = 0; r < ring; ++r) new (at + r * cacheLine) std::atomic<int32_t>(0);
    at += progressBytes;
    claims_ = reinterpret_cast<std::atomic<uint32_t>*>(at);
    for (int cell = 0; cell < cellCount; ++cell) new (&claims_[cell]) std::atomic<uint32_t>(noClaim);
    at += claimBytes;
    notes_ = reinterpret_cast<uint64_t*>(at);
    // The first row is carried nothing.
    std::memset(errorRowOf(0), 0, width * sizeof(ErrorElement));
    first_ = 0;
    bandRows_ = 0;
    return true;
}

void DiffusionWavefront::release(PassServices& services) {
    services.releaseBuffer(block_);
    reset();
}

ErrorElement* DiffusionWavefront::errorRowOf(int32_t y) const {
    return errorRows_ + size_t(y % ringRows_) * size_t(width_);
}

std::atomic<int32_t>* DiffusionWavefront::progressOf(int32_t y) const {
    return &progress_[size_t(y % ringRows_) * (cacheLine / sizeof(std::atomic<int32_t>))];
}

void DiffusionWavefront::diffuseBand(int32_t y) {
    first_ = y;
    bandRows_ = inputs_.rows - y < largestBandRows_ ? inputs_.rows - y : largestBandRows_;
    int32_t from = 0;
    for (;;) {
        runRound(from);
        const int32_t wrong = firstWrong_.load(std::memory_order_relaxed);
        if (wrong >= bandRows_) break;
        // The rows from the wrong one on are done again: their claims go.
        const uint32_t firstPixel = uint32_t(wrong) * uint32_t(width_);
        for (int cell = 0; cell < cellCount; ++cell) {
            const uint32_t claim = claims_[cell].load(std::memory_order_relaxed);
            if (claim != noClaim && claimPixel(claim) >= firstPixel)
                claims_[cell].store(noClaim, std::memory_order_relaxed);
        }
        from = wrong;
        ++extraRounds_;
    }
    keepClaims();
}

// Rows firstRow to the band's last, each a task: tasks are handed out in
// order, so the row above a row is always under way. A row that takes a
// wrong entry says so once it is done, before its last progress, and the
// rows after it stop. Row y's errors, notes and progress are in slot y of a
// ring of ringRows_: before it clears the errors of the row below, a row
// waits for the row that last had that slot to be done and checked, so that
// a row found wrong keeps what it was carried for its second round.
void DiffusionWavefront::runRound(int32_t firstRow) {
    for (int32_t r = 0; r < ringRows_; ++r) progressOf(r)->store(0, std::memory_order_relaxed);
    firstWrong_.store(bandRows_, std::memory_order_relaxed);
    auto row = [](DiffusionWavefront* self, int32_t from, int32_t r) {
        const NumberedDiffusionInputs& in = self->inputs_;
        const int32_t y = self->first_ + r, width = self->width_;
        std::atomic<int32_t>& own = *self->progressOf(y);
        const bool first = r == from;
        // Rows end in order, stopped or not: once a row is done, so is every
        // row above it in the round.
        auto end = [&] {
            if (!first) self->services_->waitUntilAtLeast(*self->progressOf(y - 1), r * width);
            own.store((r + 1) * width, std::memory_order_release);
        };
        // The slots of rows y and y + 1 were last those of rows y − ring and
        // y + 1 − ring: this row may use them once the later of the two is done.
        const int32_t previousOwner = r + 1 - self->ringRows_;
        if (!first && previousOwner >= from)
            self->services_->waitUntilAtLeast(*self->progressOf(y + 1), (previousOwner + 1) * width);
        if (self->firstWrong_.load(std::memory_order_relaxed) < r) {  // wrong already
            end();
            return;
        }
        const bool spreadsBelow = y + 1 < in.rows;
        ErrorElement* below = self->errorRowOf(y + 1);
        if (spreadsBelow) std::memset(below, 0, size_t(width) * sizeof(ErrorElement));
        Row cells{in,
                  *self->services_,
                  self->claims_,
                  self->firstWrong_,
                  r,
                  uint32_t(r) * uint32_t(width),
                  first ? nullptr : self->progressOf(y - 1),
                  &own,
                  0,
                  self->fixedAny_,
                  first ? nullptr : self->notes_ + size_t(y % self->ringRows_) * size_t(self->notesPerRow_),
                  self->notesPerRow_,
                  0,
                  self->chosen_ + size_t(r) * size_t(width)};
        diffuseRow<false>(in, y, self->errorRowOf(y), below, spreadsBelow, cells);
        // A row done again later makes its colours again.
        if (self->colors_ != nullptr && !cells.stopped()) self->makeColors(r);
        if (!first && !cells.stopped() && !cells.right(in.fixed)) {
            int32_t wrong = self->firstWrong_.load(std::memory_order_relaxed);
            while (r < wrong && !self->firstWrong_.compare_exchange_weak(wrong, r, std::memory_order_relaxed)) {
            }
        }
        // The row below may go on (to stop, if this one found itself wrong).
        end();
    };
    RoundJob job{this, firstRow, row};
    const int32_t tasks = bandRows_ - firstRow;
    services_->runTasks(workers_ < tasks ? workers_ : int(tasks), tasks, RoundJob::task, &job);
}

// Row r of the band in colours, from its entries: on the row's worker, so
// that the host's thread only copies them out.
void DiffusionWavefront::makeColors(int32_t r) const {
    const uint8_t* entries = chosen_ + size_t(r) * size_t(width_);
    uint8_t* out = colors_ + 3 * size_t(r) * size_t(width_);
    const Palette& palette = *palette_;
    for (int32_t x = 0; x < width_; ++x, out += 3) {
        const int entry = entries[x];
        out[0] = palette.R[entry];
        out[1] = palette.G[entry];
        out[2] = palette.B[entry];
    }
}

// The band's claims into the map, where the single loop would have put them,
// and the claims emptied for the next band.
void DiffusionWavefront::keepClaims() {
    for (int cell = 0; cell < cellCount; ++cell) {
        const uint32_t claim = claims_[cell].load(std::memory_order_relaxed);
        if (claim == noClaim) continue;
        inputs_.map[cell] = uint8_t(claimEntry(claim));
        claims_[cell].store(noClaim, std::memory_order_relaxed);
    }
}
