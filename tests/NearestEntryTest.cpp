// The ordered nearest-entry search against the plain scan over every entry,
// which is the definition: random palettes with repeated entries and repeated
// L values, values on entries, between them, far away and not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "passes/NearestEntry.h"
#include "NearestPaletteEntry.h"

namespace {

TEST(NearestEntryTest, OrderedSearchAnswersAsTheScanOfEveryEntry) {
    uint32_t seed = 14;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](double low, double high) { return low + (high - low) * (next() / 16777216.0); };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int checked = 0, differentFromFirst = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int N = 1 + int(next() % 256);
        std::vector<float> L(N), a(N), b(N);
        for (int i = 0; i < N; ++i) {
            if (i > 0 && next() % 8 == 0) {  // a repeated entry
                const int j = int(next() % uint32_t(i));
                L[i] = L[j];
                a[i] = a[j];
                b[i] = b[j];
            } else if (i > 0 && next() % 8 == 0) {  // a repeated L
                L[i] = L[next() % uint32_t(i)];
                a[i] = float(uniform(-80, 80));
                b[i] = float(uniform(-80, 80));
            } else {
                L[i] = float(trial % 3 == 0 ? uniform(0, 100) : std::floor(uniform(0, 20)) * 5);
                a[i] = float(uniform(-100, 100));
                b[i] = float(uniform(-100, 100));
            }
        }
        float* lab[3] = {L.data(), a.data(), b.data()};
        PaletteOrder order;
        orderPalette(lab, N, &order);
        for (int query = 0; query < 200; ++query) {
            double qL, qa, qb;
            const uint32_t kind = next() % 10;
            const int e = int(next() % uint32_t(N));
            if (kind == 0) {  // on an entry
                qL = L[e], qa = a[e], qb = b[e];
            } else if (kind == 1) {  // half way between two entries: ties
                const int f = int(next() % uint32_t(N));
                qL = (double(L[e]) + L[f]) / 2, qa = (double(a[e]) + a[f]) / 2, qb = (double(b[e]) + b[f]) / 2;
            } else if (kind == 2) {  // far away: beyond 1000 or near it
                qL = uniform(-300, 400), qa = uniform(-1200, 1200), qb = uniform(-1200, 1200);
            } else if (kind == 3) {
                const double odd[] = {inf, -inf, nan};
                qL = next() % 2 ? odd[next() % 3] : uniform(0, 100);
                qa = next() % 2 ? odd[next() % 3] : uniform(-50, 50);
                qb = uniform(-50, 50);
            } else {
                qL = uniform(-10, 110), qa = uniform(-110, 110), qb = uniform(-110, 110);
            }
            const int16_t expected = nearestPaletteEntry(lab, N, qL, qa, qb);
            ASSERT_EQ(nearestEntryInOrder(order, qL, qa, qb), expected)
                << "trial " << trial << " query " << query << " N " << N << " at " << qL << ", " << qa
                << ", " << qb;
            ++checked;
            if (expected != 0) ++differentFromFirst;
        }
    }
    EXPECT_EQ(checked, 400 * 200);
    EXPECT_GT(differentFromFirst, checked / 2);  // the cases are not all "entry 0"
}

// Ties decided by the distances the scan computes, square roots included:
// two entries whose squared distances differ by one unit in the last place
// can have the same square root, and then the earlier entry is the answer,
// whichever of the two has the smaller square. Worked by hand: from (50, 0, 0),
// (50, 5, 2^-24) is at 25 + 2^-48 squared and (50, 3, 4) at 25, both at 5.
// Each case also with 40 far entries after its own, for the search that
// walks outwards in L (small palettes are scanned whole).
TEST(NearestEntryTest, EqualSquareRootsOfUnequalSquaresKeepTheEarlierEntry) {
    const float tiny = 0x1p-24f;
    struct Case {
        const char* why;
        std::vector<float> L, a, b;
        double qL, qa, qb;
        int16_t expected;
    } cases[] = {
        {"the later entry has the smaller square", {50, 50}, {5, 3}, {tiny, 4}, 50, 0, 0, 0},
        {"the earlier entry has the smaller square", {50, 50}, {3, 5}, {4, tiny}, 50, 0, 0, 0},
        {"a farther entry between them", {50, 50, 50}, {5, 6, 3}, {tiny, 0, 4}, 50, 0, 0, 0},
        {"after an entry that is farther by the smallest step", {50, 50, 50}, {5, 5, 3},
         {0x1p-23f, tiny, 4}, 50, 0, 0, 1},
        {"an entry at the value, then its copy", {10, 50, 50}, {0, 3, 3}, {0, 4, 4}, 50, 3, 4, 1},
    };
    for (const Case& c : cases)
        for (int far : {0, 40}) {
            std::vector<float> L = c.L, a = c.a, b = c.b;
            for (int f = 0; f < far; ++f) {
                L.push_back(float(f * 2.5));
                a.push_back(90);
                b.push_back(-90);
            }
            const int N = int(L.size());
            float* lab[3] = {L.data(), a.data(), b.data()};
            PaletteOrder order;
            orderPalette(lab, N, &order);
            EXPECT_EQ(nearestPaletteEntry(lab, N, c.qL, c.qa, c.qb), c.expected) << c.why << " (the scan), " << N;
            EXPECT_EQ(nearestEntryInOrder(order, c.qL, c.qa, c.qb), c.expected) << c.why << ", " << N << " entries";
        }
}

}  // namespace
