// Values that the colour model holds as 32-bit floats must be rounded to float
// even where the compiler could keep them in double. GCC 12 at -O2 and -O3
// vectorises groups of such stores and drops the rounding; the project's
// compile options switch the vectoriser off. This file is compiled with those
// options, so the checks fail if they stop working on the compiler in use.
#include <gtest/gtest.h>

namespace {

struct Error3 {
    float L, a, b;
};

// The shape of the diffusion step: an error of three components stored as
// floats, then its 7/16 share added to a float element. Out of line, and
// called with values read through volatile, so that the optimiser can neither
// fold nor specialise it.
__attribute__((noinline)) void spreadShare(Error3* row, const float* lab, const float* entry,
                                           double strength, double percent) {
    const Error3 error = {float((double(lab[0]) - entry[0]) * strength * percent),
                          float((double(lab[1]) - entry[1]) * strength * percent),
                          float((double(lab[2]) - entry[2]) * strength * percent)};
    Error3& e = row[0];
    e.L = float(e.L + 7 * double(error.L) / 16.0);
    e.a = float(e.a + 7 * double(error.a) / 16.0);
    e.b = float(e.b + 7 * double(error.b) / 16.0);
}

// Two floats converted from doubles and read back as doubles in one group:
// the smallest shape of the same fault.
__attribute__((noinline)) void roundPair(const double* in, double* out) {
    const float x = float(in[0] * 3.0), y = float(in[1] * 3.0);
    out[0] = double(x) / 7.0;
    out[1] = double(y) / 7.0;
}

TEST(FloatStorageTest, DiffusionErrorIsRoundedBeforeItIsShared) {
    // A pixel of a photograph where the fault showed: E.a = -4.347563... is
    // stored as -0x1.163e72p+2, whose 7/16 share is -0x1.e6ed48p+0; spreading
    // the unrounded double gives -0x1.e6ed46p+0.
    volatile float labIn[3] = {0x1.4af7fp+6f, 0x1.3e72cp+1f, 0x1.2d3d88p+3f};
    volatile float entryIn[3] = {0x1.2b6894p+6f, 0x1.b577d2p+2f, 0x1.eb5e98p+3f};
    volatile double strength = 100.0, percent = double(0.01f);
    const float lab[3] = {labIn[0], labIn[1], labIn[2]};
    const float entry[3] = {entryIn[0], entryIn[1], entryIn[2]};
    Error3 row[1] = {{0, 0, 0}};
    spreadShare(row, lab, entry, strength, percent);
    EXPECT_EQ(row[0].L, 0x1.b9d708p+1f);
    EXPECT_EQ(row[0].a, -0x1.e6ed48p+0f);
    EXPECT_EQ(row[0].b, -0x1.4cb9dcp+1f);
}

TEST(FloatStorageTest, FloatsConvertedInPairsAreRounded) {
    // 0.1 × 3 = 0.30000000000000004 rounds to the float 0x1.333334p-2.
    volatile double in0 = 0.1, in1 = 0.2;
    const double in[2] = {in0, in1};
    double out[2] = {0, 0};
    roundPair(in, out);
    EXPECT_EQ(out[0], double(0x1.333334p-2f) / 7.0);
    EXPECT_EQ(out[1], double(0x1.333334p-1f) / 7.0);
}

}  // namespace
