// How far one file's run is, as one fraction from 0 to 1 that only moves
// forward, and the stage it is in. The plug-in reports each of its four row
// passes on a scale of its own (row of rows, starting again at 0) and the
// palette construction on a fixed scale in between; the host's count of
// advanceState calls tells which pass a call belongs to, since every row of
// every pass is one call. Reading the file before the run and writing it
// after are stages of the tool's own.
#pragma once

#include <cstdint>

namespace cli {

enum class Stage { reading, analysing, buildingPalette, writing };

// "reading", "analysing", "building palette", "writing".
const char* stageName(Stage stage);

class RunProgress {
public:
    // The input file is being read.
    RunProgress() = default;
    // The plug-in's run starts over a filter rectangle of `rows` rows.
    void startRun(int32_t rows);
    // A progress call of the plug-in; `rowsRequested` is the number of
    // advanceState calls the host has answered so far in this run.
    void pluginProgress(int32_t done, int32_t total, int64_t rowsRequested);
    // The result is being encoded and written.
    void startWriting();
    // The output is complete.
    void finish();

    double fraction() const { return fraction_; }
    Stage stage() const { return stage_; }

private:
    void advanceTo(Stage stage, double fraction);
    int32_t rows_ = 0;
    double fraction_ = 0;
    Stage stage_ = Stage::reading;
};

}  // namespace cli
