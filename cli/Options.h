// The command line: every option of the tool, defined in one place
// (Options.cpp), parsed by CLI11, and the usage checks that come before any
// file is read. The result is one record, CommandLine, which every later
// stage of the run reads; a usage error ends the run with status 1 and
// nothing written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "host/Host.h"

namespace cli {

class Console;

struct CommandLine {
    std::vector<std::string> files;  // INPUT OUTPUT, or with --out-dir the inputs
    BatchOptions batch;
    bool jobsGiven = false;
    std::vector<BatchFile> batchFiles;  // with --out-dir, once the usage is checked
    std::string input;                  // the single-file form (or a batch worker's file)
    std::string output;
    std::vector<std::string> valueTexts;  // one per valueOptions() entry
    std::vector<bool> valueGiven;
    std::vector<int> values;  // given values in their fields' scaled units, once checked
    std::string shading;
    std::string sort;
    bool standardCie = false;
    bool noDarkLinear = false;
    bool noCompensate = false;
    std::string rectText;
    bool rectGiven = false;
    Rect16 rect{0, 0, 0, 0};  // when given, once checked against its form
    std::string paramsFile;
    std::string saveParamsFile;
    std::string paletteFile;  // --palette: the colours of the result, single-file form only
    bool indexed = true;        // a palette PNG when the result allows; false with --rgb
    bool indexedGiven = false;  // --indexed: the palette PNG asked for by name
    bool rgb = false;
    std::string format;  // --format: "png", "ppm" or empty (OUTPUT's extension decides)
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    std::string maxPixelsText;
    bool maxPixelsGiven = false;
    uint64_t maximumPixels = 0;  // once checked
    std::string plugin;
    std::string modulePath;  // --plugin, or the default, once checked

    bool batchForm() const { return !batch.outDir.empty(); }
};

// Parses the arguments. continueRun, or the status to end with: 0 after
// --help or --version, 1 after a parse error (either printed).
int parseCommandLine(int argc, char** argv, CommandLine* line);

// The checks of the whole command line that need no file read: the form
// (single-file or batch), the rectangle's and the pixel limit's form, the
// numeric values and their ranges, and the files that must not coincide
// (cli/RunFiles.h). exitSuccess, or exitUsage after printing why.
int checkUsage(CommandLine* line, Console& console);

}  // namespace cli
