// Mean CIEDE2000 colour difference between two images of the same size
// (any PNG or PPM the tool reads, transparency left out), sRGB with the D65
// white.
//   delta-e ORIGINAL REDUCED        prints the mean
//   delta-e --check                 compares against published pairs
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RgbImages.h"

namespace {

struct Lab {
    double L, a, b;
};

// Undoes the sRGB transfer curve, giving 0 to 1. Level 10 is 0.0392 and takes the straight part,
// giving about 0.0030; level 11 is 0.0431 and takes the power.
double linear(int v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Cube root above (6/29)^3, about 0.0089, and a straight line below it that meets the root at
// 6/29. At zero it gives 4/29, which makes L of black 116 * 4/29 - 16 = 0.
double labF(double t) {
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// Table holds linear() for the 256 levels. X and Z are divided by the white's values and Y needs
// no division, as its weights add up to 1; white therefore comes out at L 100 with a and b near 0.
Lab labOf(const uint8_t* p, const double* table) {
    double r = table[p[0]], g = table[p[1]], b = table[p[2]];
    double X = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double Z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    double fx = labF(X), fy = labF(Y), fz = labF(Z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Sharma, Wu and Dalal's formulation, with kL = kC = kH = 1.
double ciede2000(const Lab& x, const Lab& y) {
    const double pi = 3.14159265358979323846;
    const double deg = pi / 180.0;
    double C1 = std::hypot(x.a, x.b), C2 = std::hypot(y.a, y.b);
    double Cm = (C1 + C2) / 2;
    double Cm7 = std::pow(Cm, 7);
    // G falls from 0.5 for greys towards 0 for strong colours, so a is stretched mainly near the
    // neutral axis. The constant 25^7 also keeps the divisor above zero when both chromas are 0.
    double G = 0.5 * (1 - std::sqrt(Cm7 / (Cm7 + std::pow(25.0, 7))));
    double a1 = (1 + G) * x.a, a2 = (1 + G) * y.a;
    double C1p = std::hypot(a1, x.b), C2p = std::hypot(a2, y.b);
    // Degrees from 0 up to 360. A grey has no hue and gets 0, which the mean hue below relies on.
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = std::atan2(b, a) / deg;
        return h < 0 ? h + 360 : h;
    };
    double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
    double dL = y.L - x.L, dC = C2p - C1p;
    double dh = 0;
    // The hue difference goes the short way round the circle: from 350 to 10 it is -340, which
    // becomes 20. With a grey on either side it stays 0.
    if (C1p * C2p != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    double dH = 2 * std::sqrt(C1p * C2p) * std::sin(dh * deg / 2);
    double Lm = (x.L + y.L) / 2, Cpm = (C1p + C2p) / 2;
    // If one colour is grey its hue is 0, so the plain sum is already the other's hue and must not
    // be halved.
    double hm = h1 + h2;
    if (C1p * C2p != 0) {
        // Hues more than 180 apart are averaged across the zero point: 350 and 5 add up to 355 and
        // give 357.5, while 350 and 20 add up to 370 and give 5.
        if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
        else if (h1 + h2 < 360) hm = (h1 + h2 + 360) / 2;
        else hm = (h1 + h2 - 360) / 2;
    }
    double T = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
               0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
    // A bell around hue 275, in the blues. It drives RT, the negative term that ties chroma and
    // hue differences together there and fades out for other hues.
    double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    double Cpm7 = std::pow(Cpm, 7);
    double RC = 2 * std::sqrt(Cpm7 / (Cpm7 + std::pow(25.0, 7)));
    double SL = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
    double SC = 1 + 0.045 * Cpm, SH = 1 + 0.015 * Cpm * T;
    double RT = -std::sin(2 * dTheta * deg) * RC;
    return std::sqrt((dL / SL) * (dL / SL) + (dC / SC) * (dC / SC) + (dH / SH) * (dH / SH) +
                     RT * (dC / SC) * (dH / SH));
}

int check() {
    // Pairs and differences published with the formulation's test data.
    struct Pair {
        Lab x, y;
        double expected;
    } pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    int failures = 0;
    for (const Pair& p : pairs) {
        double got = ciede2000(p.x, p.y);
        // Half a unit of the fourth decimal, the precision to which the expected values are given.
        bool ok = std::fabs(got - p.expected) < 5e-5;
        std::printf("%s %.4f expected %.4f\n", ok ? "ok  " : "FAIL", got, p.expected);
        failures += !ok;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

// Exit status 2 means wrong usage; 1 means an unreadable image, unequal sizes or a failed check.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return check();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ORIGINAL REDUCED | --check\n", argv[0]);
        return 2;
    }
    host::Image x, y;
    std::string error;
    if (!bench::readRgbImage(argv[1], &x, &error) || !bench::readRgbImage(argv[2], &y, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (x.width != y.width || x.height != y.height) {
        std::fprintf(stderr, "cannot read two images of one size\n");
        return 1;
    }
    double table[256];
    // Filled before the threads start and only read by them; it spares a power for each channel of
    // each pixel.
    for (int v = 0; v < 256; ++v) table[v] = linear(v);
    const size_t pixels = size_t(x.width) * x.height;
    unsigned threads = std::thread::hardware_concurrency();
    // The count is 0 when the system cannot tell, and then 8 threads are used, which is also the
    // upper limit.
    if (threads == 0 || threads > 8) threads = 8;
    std::vector<double> sums(threads, 0.0);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t]() {
            double sum = 0;
            // Neighbouring shares meet without gap or overlap: 10 pixels on 4 threads split at 0,
            // 2, 5, 7 and 10. With fewer pixels than threads some shares are empty.
            for (size_t k = pixels * t / threads; k < pixels * (t + 1) / threads; ++k)
                sum += ciede2000(labOf(&x.pixels[3 * k], table), labOf(&y.pixels[3 * k], table));
            // Each thread writes its own slot once, so no lock is needed, and the running sum
            // stays local to keep threads off each other's cache lines.
            sums[t] = sum;
        });
    double total = 0;
    for (unsigned t = 0; t < threads; ++t) {
        // A slot may be read only after its thread has been joined.
        workers[t].join();
        total += sums[t];
    }
    std::printf("%.4f\n", pixels ? total / double(pixels) : 0.0);
    return 0;
}
