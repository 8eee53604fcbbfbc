// The powers of the colour model (cube roots, cubes, gammas), computed by our
// own code from additions, multiplications and divisions alone, so that every
// build gets the same bits: the C libraries' pow differ (glibc's and
// MinGW's, which runs on the x87 and follows the host's control word, differ
// by 1 or 2 units in the last place on about 0.1 % of arguments).
#pragma once

// x raised to the power y for x ≥ 0, with a relative error below 2^-60 (so
// the result is the correctly rounded one but in rare near-ties). power(0, y)
// is 0 for y > 0; a negative or not-a-number x gives not a number; infinite
// and not-a-number y give what pow gives.
double power(double x, double y);

// x × x × x rounded once (correct to half a unit in the last place but in
// rare near-ties), for any finite x.
double cube(double x);
