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

void RunProgress::startRun(int32_t rows) {
    rows_ = rows;
    advanceTo(Stage::analysing, passStart[0]);
}

void RunProgress::pluginProgress(int32_t done, int32_t total, int64_t rowsRequested) {
    if (rows_ <= 0 || total <= 0) return;
    const double part = std::min(1.0, std::max(0.0, double(done) / double(total)));
    // A row call of pass k comes before its row is requested: k rows of every
    // earlier pass have been, plus `done` of its own. Any other call is the
    // palette scale, which runs while exactly two passes are complete (or
    // the start of the run, before any row).
    const int64_t pass = rowsRequested / rows_;
    const bool rowCall = total == rows_ && rowsRequested - pass * rows_ == done && pass < 4;
    if (rowCall) {
        const int k = int(pass);
        advanceTo(passStage[k], passStart[k] + part * (passEnd(k) - passStart[k]));
    } else if (rowsRequested == 2 * int64_t(rows_)) {
        advanceTo(Stage::buildingPalette, paletteStart + part * (passStart[2] - paletteStart));
    }
}

void RunProgress::startWriting() { advanceTo(Stage::writing, writingStart); }

void RunProgress::finish() { advanceTo(Stage::writing, 1.0); }

}  // namespace cli
