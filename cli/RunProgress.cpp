#include "cli/RunProgress.h"

#include <algorithm>

namespace cli {

namespace {

// Where each step begins on the file's scale, roughly in proportion to its
// time on a photograph at the defaults: reading the file, the four row passes
// with the palette construction between the second and the third, encoding
// and writing the file (which reports nothing while it runs).
constexpr double passStart[4] = {0.18, 0.45, 0.55, 0.57};  // analysis 1 and 2, adjustment, output
constexpr double paletteStart = 0.52;
constexpr double writingStart = 0.70;

// Which stage each row pass belongs to.
constexpr Stage passStage[4] = {Stage::analysing, Stage::analysing, Stage::buildingPalette,
                                Stage::writing};

double passEnd(int pass) {
    return pass == 1 ? paletteStart : pass == 3 ? writingStart : passStart[pass + 1];
}

}  // namespace

const char* stageName(Stage stage) {
    switch (stage) {
    case Stage::reading: return "reading";
    case Stage::analysing: return "analysing";
    case Stage::buildingPalette: return "building palette";
    case Stage::writing: return "writing";
    }
    return "";
}

void RunProgress::advanceTo(Stage stage, double fraction) {
    fraction = std::min(1.0, std::max(0.0, fraction));
    if (fraction < fraction_) return;  // never backwards, nor back to an earlier stage
    fraction_ = fraction;
    stage_ = stage;
}

void RunProgress::startRun() { advanceTo(Stage::analysing, passStart[0]); }

void RunProgress::pluginProgress(const zelvo_progress& progress) {
    const double part = progress.stage_total == 0
                            ? 0.0
                            : std::min(1.0, double(progress.stage_done) / progress.stage_total);
    int pass = -1;
    switch (progress.stage) {
    case ZELVO_STAGE_SETUP: return;
    case ZELVO_STAGE_ANALYSIS: pass = 0; break;
    case ZELVO_STAGE_COUNTING: pass = 1; break;
    case ZELVO_STAGE_PALETTE:
        advanceTo(Stage::buildingPalette, paletteStart + part * (passStart[2] - paletteStart));
        return;
    case ZELVO_STAGE_ADJUSTMENT: pass = 2; break;
    case ZELVO_STAGE_OUTPUT: pass = 3; break;
    }
    if (pass < 0) return;
    advanceTo(passStage[pass], passStart[pass] + part * (passEnd(pass) - passStart[pass]));
}

void RunProgress::startWriting() { advanceTo(Stage::writing, writingStart); }

void RunProgress::finish() { advanceTo(Stage::writing, 1.0); }

}  // namespace cli
