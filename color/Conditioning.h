// The gate through which every image pixel enters Lab: luma and colour
// differences clamped to the user's thresholds, near-black and near-white
// forced to fixed greys, whole levels (optionally summed into `inputSums`),
// the run's gamma, then the run's forward transform.
#pragma once

#include "color/LabTransforms.h"

// R, G, B: levels 0–255 as floats. `accumulate` adds the conditioned whole
// levels to `workingSettings.inputSums` (pass 1 only).
LabColor conditionPixel(float R, float G, float B, bool accumulate);
