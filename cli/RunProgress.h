// How far one file's run is, as one fraction from 0 to 1 that only moves
// forward, and the stage it is in. The library tells each of the module's
// progress calls with the step of the run it belongs to (its four row passes
// and the palette construction between the second and the third) and how
// far that step is. Reading the file before the run and writing it after
// are stages of the tool's own.
#pragma once

#include <cstdint>

#include "lib/zelvocolor.h"

namespace cli {

enum class Stage { reading, analysing, buildingPalette, writing };

// "reading", "analysing", "building palette", "writing".
const char* stageName(Stage stage);

class RunProgress {
public:
    // The input file is being read.
    RunProgress() = default;
    // The plug-in's run starts.
    void startRun();
    // A progress call of the plug-in, with its stage.
    void pluginProgress(const zelvo_progress& progress);
    // The result is being encoded and written.
    void startWriting();
    // The output is complete.
    void finish();

    double fraction() const { return fraction_; }
    Stage stage() const { return stage_; }

private:
    void advanceTo(Stage stage, double fraction);
    double fraction_ = 0;
    Stage stage_ = Stage::reading;
};

}  // namespace cli
