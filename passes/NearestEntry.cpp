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

}  // namespace

void orderPalette(float* const paletteLab[3], int entries, PaletteOrder* order) {
    if (entries < 0) entries = 0;
    if (entries > 256) entries = 256;
    order->entries = entries;
    for (int i = 0; i < entries; ++i) order->byL[i] = int16_t(i);
    std::stable_sort(order->byL, order->byL + entries, [&](int16_t x, int16_t y) {
        return paletteLab[0][x] < paletteLab[0][y];
    });
    for (int k = 0; k < entries; ++k) order->L[k] = paletteLab[0][order->byL[k]];
}

int16_t nearestEntryInOrder(const PaletteOrder& order, float* const paletteLab[3], double L, double a,
                            double b) {
    const int n = order.entries;
    double best = std::numeric_limits<double>::infinity();
    int answer = -1;
    auto visit = [&](int i) {
        double dL = lightnessWeight * (L - paletteLab[0][i]);
        double da = a - paletteLab[1][i];
        double db = b - paletteLab[2][i];
        double d = std::sqrt(dL * dL + da * da + db * db);
        if (d < best || (answer >= 0 && d == best && i < answer)) {
            best = d;
            answer = i;
        }
    };
    auto beyond = [&](double entryL) {
        return lightnessWeight * std::fabs(L - entryL) > best * (1.0 + safety);
    };
    const int start = int(std::lower_bound(order.L, order.L + n, L) - order.L);
    int up = start, down = start - 1;
    bool upOpen = up < n, downOpen = down >= 0;
    while (upOpen || downOpen) {
        if (upOpen) {
            if (beyond(order.L[up]))
                upOpen = false;
            else
                visit(order.byL[up]);
            upOpen = upOpen && ++up < n;
        }
        if (downOpen) {
            if (beyond(order.L[down]))
                downOpen = false;
            else
                visit(order.byL[down]);
            downOpen = downOpen && --down >= 0;
        }
    }
    return int16_t(answer >= 0 ? answer : 0);
}
