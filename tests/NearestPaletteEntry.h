// The reference scan for the output pass's nearest-entry search: every entry
// tried in order, L counting four times, however far it is; 0 when there are
// no entries or the value is not finite; ties keep the earlier entry. The
// pass finds its answers faster (passes/NearestEntry.h); these tests hold
// them to this.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int16_t nearestPaletteEntry(float* const paletteLab[3], int entries, double L, double a, double b) {
    constexpr double lightnessWeight = 4.0;
    if (entries <= 0) return 0;
    // No distance limit: with one, a carried error that has grown past it maps
    // to entry 0, whose error grows it further, and whole regions run to that
    // colour. The nearest entry keeps the error bounded.
    double best = std::numeric_limits<double>::infinity();
    int16_t answer = 0;
    for (int i = 0; i < entries; ++i) {
        double dL = lightnessWeight * (L - paletteLab[0][i]);
        double da = a - paletteLab[1][i];
        double db = b - paletteLab[2][i];
        double d = std::sqrt(dL * dL + da * da + db * db);
        if (d < best) {
            best = d;
            answer = int16_t(i);
            if (d == 0) return answer;
        }
    }
    return answer;
}
