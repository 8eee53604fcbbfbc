#!/usr/bin/env python3
"""Independent reference of the colour model, written from the definitions in
Python: the transforms, the pixel conditioning and the cell formula, with
powers correctly rounded (mpmath) and cubes exact (fractions). It runs the
sweeps of tests/ColorModelTest.cpp, tests/ColorConditioningTest.cpp and
tests/ColorLabRangeTest.cpp and writes their digests to
tests/ColorReference.h, which the tests compare against. Not part of the
build; run it again only when a definition changes:

    python3 tests/reference/color_reference.py > tests/ColorReference.h
"""
import struct
from fractions import Fraction

import mpmath

mpmath.mp.prec = 200


def f32(x):
    """x rounded to a 32-bit float (round to nearest even)."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def power(x, y):
    if x == 0:
        return 0.0
    return float(mpmath.power(mpmath.mpf(x), mpmath.mpf(y)))


def cube(x):
    return float(Fraction(x) ** 3)


class Digest:
    """64-bit FNV-1a over 32-bit words, each as 4 little-endian bytes."""

    def __init__(self):
        self.value = 14695981039346656037

    def word(self, w):
        for byte in struct.pack('<I', w & 0xFFFFFFFF):
            self.value = ((self.value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF

    def floats(self, *values):
        for v in values:
            self.word(bits(v))


# Constants: single-precision values, used in double arithmetic.
XN, YN, ZN = f32(0.98072), f32(1.0), f32(1.18225)
EPS = f32(0.008856)
SLOPE = f32(7.787)
OFFSET = f32(0.13793103)
LIN_L_FWD = f32(903.29)
LIN_L_INV = f32(903.3)
STD_DARK_L = f32(7.9996)
CUBE_DARK_L = 7.9997  # double
ONE_116 = f32(0.00862069)
A_STEP, B_STEP = f32(0.002), f32(0.005)
PAIRED_ROOT = f32(0.33333334)
PALETTE_ROOT = 1.0 / 3.0
K = f32(0.003921569)


def tristimulus(r, g, b):
    X = (f32(0.61) * r + f32(0.17) * g + f32(0.20) * b) / XN
    Y = (f32(0.30) * r + f32(0.59) * g + f32(0.11) * b) / YN
    Z = (f32(0.066) * g + f32(1.12) * b) / ZN
    return X, Y, Z


def lab_cube_root(r, g, b):
    X, Y, Z = tristimulus(r, g, b)
    fx, fy, fz = power(X, PAIRED_ROOT), power(Y, PAIRED_ROOT), power(Z, PAIRED_ROOT)
    L = 116.0 * fy - 16.0
    if L < 0:
        L = 0.0
    return f32(L), f32(500.0 * (fx - fy)), f32(200.0 * (fy - fz))


def standard_of(X, Y, Z, e):
    L = 116.0 * power(Y, e) - 16.0 if Y > EPS else LIN_L_FWD * Y
    if X > EPS or Y > EPS or Z > EPS:
        fx, fy, fz = power(X, e), power(Y, e), power(Z, e)
    else:
        fx, fy, fz = SLOPE * X + OFFSET, SLOPE * Y + OFFSET, SLOPE * Z + OFFSET
    return f32(L), f32(500.0 * (fx - fy)), f32(200.0 * (fy - fz))


def lab_standard(r, g, b):
    return standard_of(*tristimulus(r, g, b), PAIRED_ROOT)


def lab_palette(R, G, B):
    return standard_of(*tristimulus(R * K, G * K, B * K), PALETTE_ROOT)


def rgb_cube_root(L, a, b, dark):
    fy = (L + 16.0) * ONE_116
    fx = fy + A_STEP * a
    fz = fy - B_STEP * b
    Y, X, Z = cube(fy) * YN, cube(fx) * XN, cube(fz) * ZN
    kR, kG, kB = f32(0.5129), f32(1.977), f32(0.1165)
    if dark and L < CUBE_DARK_L:
        kR, kG, kB = f32(0.0641157) * L, f32(0.24713735) * L, f32(0.014563228) * L
    return (f32(f32(1.8916) * X - kR * Y - f32(0.2874) * Z),
            f32(f32(-0.9725) * X + kG * Y - f32(0.0206) * Z),
            f32(f32(0.0573) * X - kB * Y + f32(0.8941) * Z))


def rgb_standard(L, a, b):
    if L > STD_DARK_L:
        fy = (L + 16.0) * ONE_116
        y = cube(fy)
    else:
        fy = L / LIN_L_INV
        y = fy
    fx = fy + A_STEP * a
    fz = fy - B_STEP * b
    if fx > EPS or fy > EPS or fz > EPS:
        X, Z = cube(fx) * XN, cube(fz) * ZN
    else:
        X = (SLOPE * fy + A_STEP * a) / SLOPE * XN
        Z = (SLOPE * fy - B_STEP * b) / SLOPE * ZN
    Y = y * YN
    return (f32(f32(1.8915807) * X - f32(0.51288074) * Y - f32(0.28741005) * Z),
            f32(f32(-0.9725053) * X + f32(1.9774275) * Y - f32(0.020549959) * Z),
            f32(f32(0.05730835) * X - f32(0.116526976) * Y + f32(0.8940681) * Z))


def sweep_components():
    values = [f32(i / 16) for i in range(17)]
    values += [f32(f32(i) * f32(0.001)) for i in range(1, 21)]
    values += [f32(256 * K), f32(14 * K)]
    return values


def forward_digests():
    values = sweep_components()
    cube_root, standard, palette = Digest(), Digest(), Digest()
    for r in values:
        for g in values:
            for b in values:
                cube_root.floats(*lab_cube_root(r, g, b))
                standard.floats(*lab_standard(r, g, b))
    for R in range(0, 256, 5):
        for G in range(0, 256, 15):
            for B in range(0, 256, 15):
                palette.floats(*lab_palette(float(R), float(G), float(B)))
    return cube_root.value, standard.value, palette.value


def next_after(x, toward):
    import math
    return f32(math.nextafter(x, toward)) if abs(math.nextafter(x, toward) - x) > 0 else x


def float_neighbour(x, up):
    w = bits(x)
    w = w + 1 if (up == (x >= 0)) else w - 1
    return struct.unpack('<f', struct.pack('<I', w))[0]


def inverse_digests():
    lightness = [f32(v) for v in (0.0, 0.25, 1.0, 5.0, 7.9996, 7.9997, 8.0, 100.0, 100.5)]
    lightness.append(float_neighbour(f32(7.9996), True))
    lightness.append(float_neighbour(f32(7.9997), False))
    lightness += [f32(f32(i) * f32(3.37)) for i in range(1, 30)]
    chroma = [f32(v) for v in (0.0, -0.5, 0.5, -2.0, 2.0, 20.0, -20.0)]
    chroma += [f32(f32(i) * f32(15.5)) for i in range(-8, 9)]
    dark_off, dark_on, standard = Digest(), Digest(), Digest()
    for L in lightness:
        for a in chroma:
            for b in chroma:
                dark_off.floats(*rgb_cube_root(L, a, b, 0))
                dark_on.floats(*rgb_cube_root(L, a, b, 1))
                standard.floats(*rgb_standard(L, a, b))
    return dark_off.value, dark_on.value, standard.value


# Working settings of a parameter block, as far as the conditioning uses them.
def settings(gamma100, emphasis100, luma_lower, luma_upper, blue_lower, blue_upper, red_lower,
             red_upper, red_weight10, blue_weight10):
    emphasis = emphasis100 / 100.0
    if emphasis < 0:
        emphasis *= 0.5
    weight = lambda tenths: f32(tenths * f32(0.2) / 10.0)
    return dict(lumaLow=f32(luma_lower), lumaHigh=f32(luma_upper),
                blueLow=f32(blue_lower - 127.5), blueHigh=f32(blue_upper - 127.5),
                redLow=f32(red_lower - 127.5), redHigh=f32(red_upper - 127.5),
                redWeight=weight(red_weight10), blueWeight=weight(blue_weight10),
                gammaRatio=f32(f32(gamma100) / 100.0 * (emphasis + 1.0)))


def condition(R, G, B, s):
    """Whole levels and the linearised triple handed to the transform."""
    Y = f32(f32(0.299) * R + f32(0.587) * G + f32(0.114) * B)
    Cb = f32((B - Y) * f32(0.564))
    Cr = (R - Y) * f32(0.713)
    if Y < s['lumaLow']:
        Y = s['lumaLow']
    if Cb < s['blueLow']:
        Cb = s['blueLow']
    if Cr < s['redLow']:
        Cr = s['redLow']
    if Y > s['lumaHigh']:
        Y = s['lumaHigh']
    if Cb > s['blueHigh']:
        Cb = s['blueHigh']
    if Cr > s['redHigh']:
        Cr = s['redHigh']
    Rp = Y + f32(1.402) * Cr
    Bp = f32(Y + f32(1.772) * Cb)
    Gp = f32(f32(1.7035775) * Y - f32(0.5093697) * Rp - f32(0.19420783) * Bp)
    D = f32(s['redWeight'] + s['blueWeight'] + 1.0)

    def W():
        if D == 0:
            return Y
        return (s['redWeight'] * Rp + s['blueWeight'] * Bp + Y) / D

    if W() - 2.5 <= s['lumaLow']:
        Rp = s['lumaLow'] * f32(0.9373)
        Gp = Bp = f32(Rp)
    if W() + 2.5 >= s['lumaHigh']:
        Rp = s['lumaHigh'] * f32(1.0668943)
        Gp = Bp = f32(Rp)
    whole = lambda v: int(v) if v > 0 else 0
    levels = [whole(Rp), whole(Gp), whole(Bp)]

    def linear(level):
        v = level * K
        if s['gammaRatio'] != 1.0:
            v = power(v, s['gammaRatio'])
        return f32(v)

    return levels, [linear(level) for level in levels]


SETTINGS_CASES = [  # the table of ColorConditioningTest.cpp, in its order
    ("defaults", 100, 0, 16, 240, 16, 240, 16, 240, 0, 0),
    ("weights 3 and 7 tenths", 100, 0, 16, 240, 16, 240, 16, 240, 3, 7),
    ("negative red weight", 100, 0, 16, 240, 16, 240, 16, 240, -10, 0),
    ("widest thresholds", 100, 0, 0, 255, 0, 255, 0, 255, 30, 40),
    ("narrowest thresholds", 100, 0, 64, 192, 32, 224, 32, 224, -10, 40),
    ("gamma 2.2, light emphasis", 220, 37, 16, 240, 16, 240, 16, 240, 0, 0),
    ("gamma 0.75, dark emphasis", 75, -100, 10, 250, 5, 250, 20, 230, 13, 1),
    ("gamma 3, full light", 300, 100, 16, 240, 16, 240, 16, 240, 0, 0),
    ("negative components", 100, 0, 16, 192, 0, 255, 0, 255, -10, 0),
    ("zero divisor", 100, 0, 16, 240, 16, 240, 16, 240, -50, 0),
    ("crossed difference thresholds", 100, 0, 16, 240, 200, 50, 180, 60, 0, 0),
]


def conditioning_digests():
    levels = [float(v) for v in range(0, 256, 15)]
    levels += [1.0, 2.0, 13.0, 17.0, 18.0, 19.0, 237.0, 238.0, 239.0, 254.0]
    result = []
    for case in SETTINGS_CASES:
        s = settings(*case[1:])
        d = Digest()
        for R in levels:
            for G in levels:
                for B in levels:
                    whole, linear = condition(R, G, B, s)
                    for w in whole:
                        d.word(w)
                    d.floats(*linear)
        result.append(d.value)
    grey = Digest()
    s = settings(*SETTINGS_CASES[0][1:])
    for level in range(256):
        for w in condition(float(level), float(level), float(level), s)[0]:
            grey.word(w)
    return result, grey.value


def cell_digest():
    """The cell sweep of ColorLabRangeTest.cpp over the range made of
    (3.3, -87.1, -21.9) and (97.7, 99.3, 61.3)."""
    low = [f32(3.3), f32(-87.1), f32(-21.9)]
    high = [f32(97.7), f32(99.3), f32(61.3)]
    span = [f32(h - l) for h, l in zip(high, low)]
    cells = [127, 31, 31]
    d = Digest()
    for i in range(20001):
        t = f32(f32(i) / f32(20000))
        for axis in range(3):
            v = f32(low[axis] + t * f32(high[axis] - low[axis]))
            d.word(int((v - low[axis]) * cells[axis] / span[axis]))
    return d.value


def settings_digests():
    """Every weight of a 16-bit block (red tenths t, blue tenths -t - 1) and the
    gamma ratio over the dialog's ranges."""
    weights = Digest()
    for t in range(-32768, 32768):
        s = settings(100, 0, 16, 240, 16, 240, 16, 240, t, -t - 1)
        weights.floats(s['redWeight'], s['blueWeight'])
    ratios = Digest()
    for gamma100 in range(75, 301):
        for emphasis100 in range(-100, 101):
            ratios.floats(settings(gamma100, emphasis100, 16, 240, 16, 240, 16, 240, 0, 0)['gammaRatio'])
    return weights.value, ratios.value


def standard_dark_edge():
    """The standard inverse at L = 7.9996 (dark branch), and the dark branch's
    green at the next float above, which the cube branch must not give."""
    at_edge = rgb_standard(STD_DARK_L, 0.0, 0.0)
    above = float_neighbour(STD_DARK_L, True)
    fy = above / LIN_L_INV
    X = (SLOPE * fy) / SLOPE * XN
    Z = (SLOPE * fy) / SLOPE * ZN
    green_if_dark = f32(f32(-0.9725053) * X + f32(1.9774275) * (fy * YN) - f32(0.020549959) * Z)
    return at_edge, green_if_dark


def main():
    weights, ratios = settings_digests()
    edge, green_if_dark = standard_dark_edge()
    forward = forward_digests()
    inverse = inverse_digests()
    conditioning, grey = conditioning_digests()
    cell = cell_digest()
    print("// Written by tests/reference/color_reference.py, an independent reference of")
    print("// the colour model: digests (64-bit FNV-1a over 32-bit words) of the sweeps")
    print("// of the colour-model tests. Do not edit; run the script again.")
    print("#pragma once\n\n#include <cstdint>\n\nnamespace color_reference {\n")
    print("constexpr uint64_t forwardCubeRoot = 0x%016xull;" % forward[0])
    print("constexpr uint64_t forwardStandard = 0x%016xull;" % forward[1])
    print("constexpr uint64_t forwardPalette = 0x%016xull;" % forward[2])
    print("constexpr uint64_t inverseCubeRoot = 0x%016xull;  // dark rule off" % inverse[0])
    print("constexpr uint64_t inverseCubeRootDark = 0x%016xull;  // dark rule on" % inverse[1])
    print("constexpr uint64_t inverseStandard = 0x%016xull;" % inverse[2])
    print("// One per settings case of ColorConditioningTest.cpp, in its order.")
    print("constexpr uint64_t conditioning[%d] = {" % len(conditioning))
    for (name, *_), value in zip(SETTINGS_CASES, conditioning):
        print("    0x%016xull,  // %s" % (value, name))
    print("};")
    print("constexpr uint64_t greyLevels = 0x%016xull;  // levels of greys 0 to 255, defaults" % grey)
    print("constexpr uint64_t cells = 0x%016xull;" % cell)
    print("constexpr uint64_t weights = 0x%016xull;  // tenths t and -t - 1, all 16-bit t" % weights)
    print("constexpr uint64_t gammaRatios = 0x%016xull;  // gamma 75-300 x emphasis -100-100" % ratios)
    print("// The standard inverse of (7.9996, 0, 0), and the dark branch's green at the")
    print("// float above 7.9996.")
    print("constexpr float standardDarkEdge[3] = {%s, %s, %s};" % tuple(
        float.hex(v) + "f" for v in edge))
    print("constexpr float greenIfDarkAboveEdge = %sf;" % float.hex(green_if_dark))
    print("\n}  // namespace color_reference")


if __name__ == '__main__':
    main()
