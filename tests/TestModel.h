// The colour model that the unit tests of the colour stages set and read in
// place of a run's: settings as the block's defaults leave them once set,
// the cube-root pair, and a range not yet started.
#pragma once

#include "color/ColorModel.h"

inline ColorModel testModel = {WorkingSettings{}, selectTransforms(0), startedLabRange()};
