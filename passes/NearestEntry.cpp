#include "passes/NearestEntry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double lightnessWeight = 4.0;
// The computed distance of an entry is at least its L difference less a few
// rounding steps; an entry is passed over only when its L difference exceeds
// the best distance by far more than that, so it could neither be nearer nor
// tie.
constexpr double safety = 1e-9;
// An entry's square root is taken only when its squared distance is within
// this factor of the best one's: beyond it (the factor is 2^40 rounding steps
// above 1, the square roots two steps apart at most) its distance is farther
// for certain, and within it the distances themselves decide, ties included,
// as the plain scan decides them. Two different squares can share a square
// root, so the squares alone would not keep the scan's tie rule.
constexpr double squaredWidening = 1.0 + 0x1p-40;
// Palettes of up to this many entries are searched entry by entry: the
// walk outwards in L gains little on them, and values that diffusion drives
// far from every entry (for which it can leave out none) are most common
// with few colours.
constexpr int scannedEntries = 32;

}  // namespace

void orderPalette(float* const paletteLab[3], int entries, PaletteOrder* order) {
    if (entries < 0) entries = 0;
    if (entries > 256) entries = 256;
    order->entries = entries;
    for (int i = 0; i < entries; ++i) order->byL[i] = int16_t(i);
    std::stable_sort(order->byL, order->byL + entries, [&](int16_t x, int16_t y) {
        return paletteLab[0][x] < paletteLab[0][y];
    });
    for (int k = 0; k < entries; ++k) {
        const int i = order->byL[k];
        order->L[k] = paletteLab[0][i];
        order->a[k] = paletteLab[1][i];
        order->b[k] = paletteLab[2][i];
    }
}

namespace {

// The best entry so far of one search; k is a position in the order. The sum
// is the scan's, term for term, and ties go to the lower entry number.
struct BestEntry {
    const PaletteOrder& order;
    double L, a, b;
    double best = std::numeric_limits<double>::infinity();
    double bestSquared = best;  // best is its square root, as computed
    int answer = -1;

    void visit(int k) {
        const double dL = lightnessWeight * (L - order.L[k]);
        const double da = a - order.a[k];
        const double db = b - order.b[k];
        const double squared = dL * dL + da * da + db * db;
        if (!(squared <= bestSquared * squaredWidening)) return;  // farther, or not a number
        const double d = std::sqrt(squared);
        const int i = order.byL[k];
        if (d < best || (answer >= 0 && d == best && i < answer)) {
            best = d;
            bestSquared = squared;
            answer = i;
        }
    }
    int16_t entry() const { return int16_t(answer >= 0 ? answer : 0); }
};

}  // namespace

int16_t nearestEntryInOrder(const PaletteOrder& order, double L, double a, double b) {
    const int n = order.entries;
    BestEntry search{order, L, a, b};
    if (n <= scannedEntries) {
        for (int k = 0; k < n; ++k) search.visit(k);
        return search.entry();
    }
    auto beyond = [&](double entryL) {
        return lightnessWeight * std::fabs(L - entryL) > search.best * (1.0 + safety);
    };
    const int start = int(std::lower_bound(order.L, order.L + n, L) - order.L);
    int up = start, down = start - 1;
    bool upOpen = up < n, downOpen = down >= 0;
    while (upOpen || downOpen) {
        if (upOpen) {
            if (beyond(order.L[up]))
                upOpen = false;
            else
                search.visit(up);
            upOpen = upOpen && ++up < n;
        }
        if (downOpen) {
            if (beyond(order.L[down]))
                downOpen = false;
            else
                search.visit(down);
            downOpen = downOpen && --down >= 0;
        }
    }
    return search.entry();
}
