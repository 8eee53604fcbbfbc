#!/usr/bin/env python3
"""Independent reference of the output pass, written from its definition in
Python on top of color_reference.py: for the cases of PassesTest's output test
(images, rectangles, strengths), with the palette, the fixed marks and the
palette map that the test sets by hand, it computes the Lab range of pass 1,
every pixel's cell, the diffusion and the nearest-entry fills, and writes the
palette index of every filtered pixel to tests/OutputReference.h. Not part of
the build; run it again only when a definition changes:

    python3 tests/reference/output_reference.py > tests/OutputReference.h
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from color_reference import f32, settings, condition, lab_cube_root, lab_palette  # noqa: E402

# The test's hand-made state: ENTRIES palette colours from integer formulas,
# entry 1 fixed, and a map whose cells hold (5 Lq + 3 aq + bq) mod (ENTRIES + 2)
# where that is below ENTRIES, else 0.
def palette(entries):
    return [((i * 47 + 20) % 256, (i * 83 + 30) % 256, (i * 131 + 40) % 256)
            for i in range(entries)]


def map_start(Lq, aq, bq, entries):
    v = (5 * Lq + 3 * aq + bq) % (entries + 2)
    return v if v < entries else 0


def pixel(x, y, seed):
    return ((x * 53 + y * 29 + seed * 7) % 256, (x * 17 + y * 71 + 40 + seed) % 256,
            (x * y * 7 + 90 + seed * 3) % 256)


# (width, height, rect top, left, bottom, right, diffusion, strength, entries):
# the table of PassesTest.cpp, in its order; the seed is width × 31 + height.
CASES = [
    (9, 1, 0, 0, 1, 9, True, 75, 4),     # one row: only the right-hand share
    (1, 9, 0, 0, 9, 1, True, 75, 4),     # one column: only the down share
    (12, 10, 0, 0, 10, 12, True, 100, 4),
    (12, 10, 2, 3, 9, 11, True, -60, 4),  # a selection, negative strength
    (12, 10, 0, 0, 10, 12, True, 0, 4),   # no error carried, cells still filled
    (12, 10, 0, 0, 10, 12, False, 0, 4),
    (12, 10, 1, 1, 9, 9, False, 0, 4),
    (16, 12, 0, 0, 12, 16, True, 33, 4),
    (96, 64, 0, 0, 64, 96, True, 100, 4),  # larger: roundings have room to matter
    (96, 64, 0, 0, 64, 96, True, 90, 16),
    (80, 60, 5, 7, 55, 71, True, 75, 16),
    (200, 150, 0, 0, 150, 200, True, 100, 16),
    (451, 300, 0, 0, 300, 451, True, 100, 16, 'chelsea.png'),  # a photograph
]


def photograph_pixels(name):
    """The pixels of an 8-bit RGB, non-interlaced PNG of the samples folder,
    decoded with the standard library alone."""
    import struct as st
    import zlib
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, '..', '..', 'samples', name), 'rb') as f:
        data = f.read()
    at, idat = 8, b''
    while at < len(data):
        length, kind = st.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = st.unpack('>IIBBBBB', body)
            assert depth == 8 and colour == 2 and interlace == 0, name
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        rows.append(line)
        previous = line
    return lambda x, y: tuple(rows[y][3 * x:3 * x + 3])


def close_axis(mx, mn):
    if mx == mn:
        mx = f32(mx + f32(0.00001)) if mx == 0 else f32(mx * f32(1.00001))
    return mx, f32(mx - mn)


def output_case(width, height, top, left, bottom, right, diffusion, strength, count,
                photograph=None):
    s = settings(100, 0, 16, 240, 16, 240, 16, 240, 0, 0)
    seed = width * 31 + height
    source = photograph_pixels(photograph) if photograph else lambda x, y: pixel(x, y, seed)
    lab, known = {}, {}
    for y in range(top, bottom):
        for x in range(left, right):
            colour = source(x, y)
            if colour not in known:
                r, g, b = condition(*[float(v) for v in colour], s)[1]
                known[colour] = lab_cube_root(r, g, b)
            lab[x, y] = known[colour]
    # Pass 1's range: maxima start at 0, minima at 100.
    mins, maxs, spans = [100.0] * 3, [0.0] * 3, [0.0] * 3
    for value in lab.values():
        for axis in range(3):
            maxs[axis] = max(maxs[axis], value[axis])
            mins[axis] = min(mins[axis], value[axis])
    for axis in range(3):
        maxs[axis], spans[axis] = close_axis(maxs[axis], mins[axis])
    steps = (127, 31, 31)

    def cell_of(v):
        return tuple(int((v[k] - mins[k]) * steps[k] / spans[k]) for k in range(3))

    def inside(c):
        return 0 <= c[0] < 128 and 0 <= c[1] < 32 and 0 <= c[2] < 32

    filled = {}

    def map_at(c):
        return filled.get(c, map_start(*c, count))

    entries = [lab_palette(float(R), float(G), float(B)) for R, G, B in palette(count)]

    def nearest(v):
        best, answer = math.inf, 0
        for i, e in enumerate(entries):
            dL = 4.0 * (v[0] - e[0])
            da = v[1] - e[1]
            db = v[2] - e[2]
            d = math.sqrt(dL * dL + da * da + db * db)
            if d < best:
                best, answer = d, i
                if d == 0:
                    return i
        return answer

    rect_width = right - left
    current = [[0.0, 0.0, 0.0] for _ in range(rect_width)]
    following = [[0.0, 0.0, 0.0] for _ in range(rect_width)]
    indices = []
    percent = f32(0.01)
    for y in range(top, bottom):
        below = y + 1 < bottom
        for column in range(rect_width):
            value = lab[left + column, y]
            i0 = map_at(cell_of(value))  # image pixels lie inside the range
            if not diffusion:
                indices.append(i0)
                continue
            if i0 == 1:  # the fixed entry
                value = entries[i0]
            carried = current[column]
            value = tuple(f32(value[k] + carried[k]) for k in range(3))
            current[column] = [0.0, 0.0, 0.0]
            c = cell_of(value)
            if inside(c):
                i = map_at(c)
                if i == 0:
                    i = nearest(value)
                    filled[c] = i
            else:
                i = nearest(value)
            indices.append(i)
            E = [f32((value[k] - entries[i][k]) * strength * percent) for k in range(3)]

            def share(row, col, weight):
                for k in range(3):
                    row[col][k] = f32(row[col][k] + weight * E[k] / 16.0)

            if column + 1 < rect_width:
                share(current, column + 1, 7)
            if column >= 1 and below:
                share(following, column - 1, 3)
            if column + 1 < rect_width and below:
                share(following, column + 1, 1)
            if below:
                share(following, column, 5)
        current, following = following, [[0.0, 0.0, 0.0] for _ in range(rect_width)]
    return ''.join('0123456789abcdef'[i] for i in indices)


def main():
    print("// Written by tests/reference/output_reference.py, an independent reference of")
    print("// the output pass: the palette index of every filtered pixel, row by row, for")
    print("// the cases of PassesTest's output test. Do not edit; run the script again.")
    print("#pragma once\n\nnamespace output_reference {\n")
    print("// Up to 200 pixels the indices themselves, above that their 64-bit FNV-1a")
    print("// digest (over the index digits as text) in hexadecimal.")
    print("constexpr const char* indices[%d] = {" % len(CASES))
    for case in CASES:
        text = output_case(*case)
        if len(text) > 200:
            digest = 14695981039346656037
            for byte in text.encode():
                digest = ((digest ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
            text = "%016x" % digest
        print('    "%s",' % text)
    print("};\n\n}  // namespace output_reference")


if __name__ == '__main__':
    main()
