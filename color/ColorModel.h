// The colour model of one run: the settings derived from the block, the
// transform pair they choose, and the image's Lab range that pass 1 fills and
// closes. The run owns it and hands it to every stage; conditioning reads the
// settings and the forward transform, the cell formula the range.
#pragma once

#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"

struct ColorModel {
    WorkingSettings settings;
    TransformPair transforms;
    LabRange labRange;
};

// The model of a run with the block `parameters`, its range not yet started.
ColorModel colorModelFor(const FilterParameters* parameters);
