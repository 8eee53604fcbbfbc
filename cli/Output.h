// The files a single-file run writes (and each batch worker its own output):
// OUTPUT, whose extension (or --format) chooses PNG or PPM, or standard
// output for OUTPUT "-", the --save-params block and the --palette file.
// Both are checked before the run, so that a target that can never be
// written costs no run; after it, the image is encoded (the streamed PNG when
// the second thread made one, a palette PNG when the result allows and
// --rgb is not given, else RGB or RGBA) and both files are committed together
// (cli/OutputFile.h).
#pragma once

#include <memory>

#include "cli/BlockSettings.h"
#include "cli/OutputFile.h"
#include "lib/zelvocolor.h"

namespace cli {

class Console;
class PpmStream;
class RowEncoder;
struct CommandLine;

struct OutputTargets {
    bool png = false;  // else PPM
    bool toStandardOutput = false;  // OUTPUT "-": then there is no image file
    std::unique_ptr<OutputFile> image;
    std::unique_ptr<OutputFile> params;   // with --save-params
    std::unique_ptr<OutputFile> palette;  // with --palette
    // What writeOutput wrote, for --verbose: "palette PNG of 16 entries", ...
    std::string written;
    size_t writtenBytes = 0;
};

// exitSuccess, exitUsage (OUTPUT of no known kind, --format against its
// extension, --indexed without PNG) or
// exitInputOutput (a target that is not a regular file or a new path).
int prepareOutput(const CommandLine& line, Console& console, OutputTargets* targets);

// Encodes `image` (the result, with the input's channels) by the rules of
// cli/ResultFile.h and commits the targets: exitSuccess or exitInputOutput.
// `encoder`, when set, is the PNG compressed while the rows came in; it is
// finished and released. `stream`, when set, is the PPM written to the
// image's file while they came: finished, the file is not written again.
int writeOutput(const CommandLine& line, Console& console, const ParameterBlock& block,
                const zelvo_image& image, std::unique_ptr<RowEncoder>* encoder,
                std::unique_ptr<PpmStream>* stream, OutputTargets* targets);

}  // namespace cli
