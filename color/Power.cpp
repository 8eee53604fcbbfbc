// Double-double arithmetic (a value as an unevaluated sum hi + lo) keeps the
// logarithm and the exponential about ten bits more precise than double, so
// the one rounding at the end decides the result. Every step is an IEEE
// addition, multiplication or division in double precision (the build forbids
// contraction to fused multiply-add), the same on every compiler; the tables
// were computed to 300 bits and hold their values rounded to double pairs.
#include "color/Power.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

struct Pair {
    double hi, lo;
};

struct LogEntry {
    double inverse;  // 1/c rounded to double
    double hi, lo;   // -ln(inverse)
};

// 1 / c and -ln(1 / c), c = 1 + (j + 1/2) / 64, for the mantissa's interval j.
constexpr LogEntry logTable[64] = {
    {0x1.fc07f01fc07f0p-1, 0x1.fe02a6b106799p-8, -0x1.e44b7e3711e7fp-67},
    {0x1.f44659e4a4271p-1, 0x1.7b91b07d5b126p-6, -0x1.6d80ab38e9430p-62},
    {0x1.ecc07b301ecc0p-1, 0x1.39e87b9febd68p-5, -0x1.5bfa937f551b7p-59},
    {0x1.e573ac901e574p-1, 0x1.b42dd711971b9p-5, 0x1.0a34531f67db5p-59},
    {0x1.de5d6e3f8868ap-1, 0x1.16536eea37ae3p-4, 0x1.2189705cf74cap-58},
    {0x1.d77b654b82c34p-1, 0x1.51b073f06183cp-4, -0x1.5b61c65e5741ap-58},
    {0x1.d0cb58f6ec074p-1, 0x1.8c345d6319b23p-4, -0x1.294d2f5668495p-58},
    {0x1.ca4b3055ee191p-1, 0x1.c5e548f5bc743p-4, 0x1.2eb0bf7c0b0d9p-59},
    {0x1.c3f8f01c3f8f0p-1, 0x1.fec9131dbeabcp-4, -0x1.5746b9981b36cp-58},
    {0x1.bdd2b899406f7p-1, 0x1.1b72ad52f67a2p-3, -0x1.fbe7ee5c69946p-57},
    {0x1.b7d6c3dda338bp-1, 0x1.371fc201e8f75p-3, 0x1.e6cb62af18a02p-62},
    {0x1.b2036406c80d9p-1, 0x1.526e5e3a1b438p-3, -0x1.546ff8a470d3ap-57},
    {0x1.ac5701ac5701bp-1, 0x1.6d60fe719d21bp-3, 0x1.d551d97132e87p-57},
    {0x1.a6d01a6d01a6dp-1, 0x1.87fa06520c911p-3, -0x1.9f7fdbfa08d9ap-57},
    {0x1.a16d3f97a4b02p-1, 0x1.a23bc1fe2b561p-3, 0x1.24dc46c1ea664p-57},
    {0x1.9c2d14ee4a102p-1, 0x1.bc286742d8cd4p-3, 0x1.cfce744870f57p-58},
    {0x1.970e4f80cb872p-1, 0x1.d5c216b4fbb94p-3, -0x1.a37794d03657dp-58},
    {0x1.920fb49d0e229p-1, 0x1.ef0adcbdc5935p-3, 0x1.e8637950dc20dp-57},
    {0x1.8d3018d3018d3p-1, 0x1.0402594b4d041p-2, -0x1.08ec217a5022dp-57},
    {0x1.886e5f0abb04ap-1, 0x1.1058bf9ae4ad4p-2, 0x1.3f415699663ecp-63},
    {0x1.83c977ab2beddp-1, 0x1.1c898c16999fbp-2, 0x1.9f1a39d500e3cp-56},
    {0x1.7f405fd017f40p-1, 0x1.2895a13de86a4p-2, 0x1.7ad24c13f040fp-56},
    {0x1.7ad2208e0ecc3p-1, 0x1.347dd9a987d56p-2, -0x1.16ea62c048cfbp-56},
    {0x1.767dce434a9b1p-1, 0x1.404308686a7e4p-2, -0x1.f79f6c1059cdbp-57},
    {0x1.724287f46debcp-1, 0x1.4be5f957778a1p-2, -0x1.4b366b609027ap-58},
    {0x1.6e1f76b4337c7p-1, 0x1.5767717455a6cp-2, -0x1.fb2a49af933e8p-57},
    {0x1.6a13cd1537290p-1, 0x1.62c82f2b9c796p-2, -0x1.090a0dd59fe35p-58},
    {0x1.661ec6a5122f9p-1, 0x1.6e08eaa2ba1e4p-2, -0x1.bfb1b39ca3a0fp-56},
    {0x1.623fa77016240p-1, 0x1.792a55fdd47a1p-2, 0x1.f057691fe9ed7p-56},
    {0x1.5e75bb8d015e7p-1, 0x1.842d1da1e8b18p-2, 0x1.54ec519784677p-56},
    {0x1.5ac056b015ac0p-1, 0x1.8f11e873662c8p-2, 0x1.f85da755a61a3p-56},
    {0x1.571ed3c506b3ap-1, 0x1.99d958117e08ap-2, -0x1.315b444ee1f38p-56},
    {0x1.5390948f40febp-1, 0x1.a484090e5bb09p-2, 0x1.fff29adc3ad3bp-56},
    {0x1.5015015015015p-1, 0x1.af1293247786bp-2, 0x1.533844a15dc28p-58},
    {0x1.4cab88725af6ep-1, 0x1.b9858969310fdp-2, -0x1.f3827583b8877p-57},
    {0x1.49539e3b2d067p-1, 0x1.c3dd7a7cdad4dp-2, 0x1.7d9e0a5bd4d37p-57},
    {0x1.460cbc7f5cf9ap-1, 0x1.ce1af0b85f3ecp-2, -0x1.6416a1aa97b31p-57},
    {0x1.42d6625d51f87p-1, 0x1.d83e7258a2f3ep-2, 0x1.c515ba2ec9444p-58},
    {0x1.3fb013fb013fbp-1, 0x1.e24881a7c6c26p-2, 0x1.05ec7a2caa523p-57},
    {0x1.3c995a47babe7p-1, 0x1.ec399d2468cc1p-2, -0x1.94623581958cfp-59},
    {0x1.3991c2c187f63p-1, 0x1.f6123fa7028adp-2, 0x1.5456c3cb6cd06p-58},
    {0x1.3698df3de0748p-1, 0x1.ffd2e0857f497p-2, -0x1.4d05f9366f27fp-59},
    {0x1.33ae45b57bcb2p-1, 0x1.04bdf9da926d2p-1, 0x1.8fe60804593bfp-56},
    {0x1.30d190130d190p-1, 0x1.0986f4f573521p-1, -0x1.37012b5805e02p-56},
    {0x1.2e025c04b8097p-1, 0x1.0e44985d1cc8cp-1, -0x1.c546885a5a707p-59},
    {0x1.2b404ad012b40p-1, 0x1.12f719593efbdp-1, -0x1.67f6e731c1795p-56},
    {0x1.288b01288b013p-1, 0x1.179eabbd899a0p-1, -0x1.c73e320bf059fp-58},
    {0x1.25e22708092f1p-1, 0x1.1c3b81f713c25p-1, -0x1.0b583899021d1p-56},
    {0x1.23456789abcdfp-1, 0x1.20cdcd192ab6ep-1, -0x1.aabf0bc229014p-55},
    {0x1.20b470c67c0d9p-1, 0x1.2555bce98f7cap-1, 0x1.9810eb6b440f4p-55},
    {0x1.1e2ef3b3fb874p-1, 0x1.29d37fec2b08bp-1, 0x1.01735b2e9733fp-55},
    {0x1.1bb4a4046ed29p-1, 0x1.2e47436e40268p-1, 0x1.0950861a4886bp-55},
    {0x1.19453808ca29cp-1, 0x1.32b1339121d71p-1, 0x1.d02ab5b3d916bp-56},
    {0x1.16e0689427379p-1, 0x1.37117b54747b6p-1, -0x1.808bf6deec882p-55},
    {0x1.1485f0e0acd3bp-1, 0x1.3b68449fffc23p-1, 0x1.c63b7b06164dap-55},
    {0x1.12358e75d3033p-1, 0x1.3fb5b84d16f43p-1, 0x1.0a74ea82e55dfp-56},
    {0x1.0fef010fef011p-1, 0x1.43f9fe2f9ce67p-1, 0x1.e1c9ee6d83b86p-55},
    {0x1.0db20a88f4696p-1, 0x1.48353d1ea88dfp-1, -0x1.40a85d133f80bp-55},
    {0x1.0b7e6ec259dc8p-1, 0x1.4c679afccee39p-1, -0x1.e971322ce7900p-57},
    {0x1.0953f39010954p-1, 0x1.50913cc01686bp-1, 0x1.9e59d2d85ab62p-56},
    {0x1.073260a47f7c6p-1, 0x1.54b2467999498p-1, 0x1.f4550a2d0f60cp-55},
    {0x1.05197f7d73404p-1, 0x1.58cadb5cd7989p-1, 0x1.624bc9764c22cp-55},
    {0x1.03091b51f5e1ap-1, 0x1.5cdb1dc6c1765p-1, 0x1.47b71e2eb8419p-56},
    {0x1.0101010101010p-1, 0x1.60e32f44788d9p-1, -0x1.58376a5f4b135p-57},
};
// 2^(j/64).
constexpr Pair exp2Table[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};
// ln 2 = ln2Hi + ln2Lo; ln2Hi has 32 significant bits, so n × ln2Hi / 64 is
// exact for every n that the exponential meets.
constexpr double ln2Hi = 0x1.62e42feep-1;
constexpr double ln2Lo = 0x1.a39ef35793c76p-33;
constexpr double sixtyFourOverLn2 = 0x1.71547652b82fep+6;
// 1/3 = oneThirdHi + oneThirdLo.
constexpr double oneThirdHi = 0x1.5555555555555p-2;
constexpr double oneThirdLo = 0x1.5555555555555p-56;

// a + b exactly, for any a and b.
Pair twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, for |a| ≥ |b|.
Pair fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a × b exactly (Dekker's product, for |a|, |b| below 2^996).
Pair twoProduct(double a, double b) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = splitter * a, cb = splitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// ln x for finite x > 0 as a pair, absolute error about 2^-64.
Pair logarithm(double x) {
    int k = 0;
    if (x < 0x1p-1022) {  // subnormal: scale into the normal range first
        x *= 0x1p54;
        k = -54;
    }
    const uint64_t bits = bitsOf(x);
    k += int(bits >> 52) - 1023;
    const int j = int((bits >> 46) & 63);  // m in [1 + j/64, 1 + (j + 1)/64)
    const double m = fromBits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const LogEntry& entry = logTable[j];
    // z = m / c - 1 as a pair, |z| < 1/128: m × (1/c) is near 1, so
    // subtracting 1 is exact.
    const Pair product = twoProduct(m, entry.inverse);
    const Pair z = fastTwoSum(product.hi - 1.0, product.lo);
    // ln(1 + z) = z - z²/2 + z³/3 - ...; all but z below 2^-15.
    const double h = z.hi;
    const double series =
        h * h *
        (-0.5 + h * (1.0 / 3 + h * (-0.25 + h * (0.2 + h * (-1.0 / 6 + h * (1.0 / 7 + h * (-0.125 + h / 9)))))));
    const Pair first = twoSum(k * ln2Hi, entry.hi);
    const Pair second = twoSum(first.hi, z.hi);
    const double low = first.lo + second.lo + k * ln2Lo + entry.lo + z.lo - h * z.lo + series;
    return fastTwoSum(second.hi, low);
}

// e^(t.hi + t.lo), relative error about 2^-63.
double exponential(Pair t) {
    if (t.hi > 709.8) return std::numeric_limits<double>::infinity();
    if (t.hi < -745.2) return 0.0;
    // t = (64 e + j) ln 2 / 64 + r, |r| ≤ ln 2 / 128; n × ln2Hi / 64 is exact
    // and close to t.hi, so the first subtraction is exact too.
    const double rounded = t.hi * sixtyFourOverLn2;
    const int n = int(rounded < 0 ? rounded - 0.5 : rounded + 0.5);
    const Pair r = fastTwoSum(t.hi - n * (ln2Hi / 64), t.lo - n * (ln2Lo / 64));
    // e^r - 1 = r + r²/2 + ...; all but r below 2^-16.
    const double h = r.hi;
    const double series =
        h * h * (0.5 + h * (1.0 / 6 + h * (1.0 / 24 + h * (1.0 / 120 + h * (1.0 / 720 + h / 5040)))));
    const Pair E = fastTwoSum(h, r.lo + series + h * r.lo);
    const int j = n & 63;
    const int e = (n - j) / 64;
    const Pair& T = exp2Table[j];
    // 2^(j/64) × (1 + E).
    const Pair TE = twoProduct(T.hi, E.hi);
    const Pair sum = twoSum(T.hi, TE.hi);
    const double value = sum.hi + (sum.lo + TE.lo + T.hi * E.lo + T.lo + T.lo * E.hi);
    // × 2^e, in two steps so that neither factor leaves the normal range.
    const int e1 = e / 2, e2 = e - e1;
    return value * fromBits(uint64_t(1023 + e1) << 52) * fromBits(uint64_t(1023 + e2) << 52);
}

// ln x in double for finite x > 0, relative error about 2^-52: enough for
// the small correction of the cube root below.
double roughLogarithm(double x) {
    const uint64_t bits = bitsOf(x);
    const int k = int(bits >> 52) - 1023;
    const LogEntry& entry = logTable[(bits >> 46) & 63];
    const double z =
        fromBits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull) * entry.inverse - 1.0;
    return (k * ln2Hi + entry.hi) +
           (z - z * z * (0.5 - z * (1.0 / 3 - z * (0.25 - z * 0.2))) + k * ln2Lo);
}

// x^y for y near 1/3 and normal x: the cube root as a pair (Halley's
// iteration, then one exact residual), times x^(y - 1/3) = e^((y - 1/3) ln x),
// which differs from 1 by less than 2^-16. Four times faster than the general
// path, which the per-pixel transforms feel.
double nearCubeRoot(double x, double y) {
    double c = fromBits(bitsOf(x) / 3 + 0x2A9F7893782DA1CEull);  // about 5 bits
    for (int i = 0; i < 3; ++i) {
        const double c3 = c * c * c;
        c *= (c3 + 2 * x) / (2 * c3 + x);
    }
    const Pair square = twoProduct(c, c);
    const Pair cubed = twoProduct(square.hi, c);
    const double residual = (x - cubed.hi) - (cubed.lo + square.lo * c);
    const double cLo = residual / (3 * square.hi);
    const double d = (y - oneThirdHi) - oneThirdLo;
    const double g = d * roughLogarithm(x);
    return c + (cLo + c * (g + g * g * (0.5 + g / 6)));
}

}  // namespace

double power(double x, double y) {
    if (!(x >= 0)) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return y > 0 ? 0.0 : y == 0 ? 1.0 : std::numeric_limits<double>::infinity();
    if (x == 1 || y == 0) return 1.0;
    if (x == std::numeric_limits<double>::infinity()) return y > 0 ? x : 0.0;
    // Infinite or not-a-number exponents (a gamma ratio over a zero gamma of
    // a foreign block) as pow has them; the reduction below needs a finite y.
    if (y != y) return y;
    if (y == std::numeric_limits<double>::infinity())
        return x < 1 ? 0.0 : std::numeric_limits<double>::infinity();
    if (y == -std::numeric_limits<double>::infinity())
        return x < 1 ? std::numeric_limits<double>::infinity() : 0.0;
    if (y > 0.33333 && y < 0.33334 && x >= 0x1p-1000 && x <= 0x1p1000) return nearCubeRoot(x, y);
    const Pair lnx = logarithm(x);
    Pair t = twoProduct(y, lnx.hi);
    t.lo += y * lnx.lo;
    return exponential(fastTwoSum(t.hi, t.lo));
}

double cube(double x) {
    const Pair square = twoProduct(x, x);
    const Pair high = twoProduct(square.hi, x);
    return high.hi + (high.lo + square.lo * x);
}
