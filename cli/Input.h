// The input of a single-file run (or of one batch worker): the image file
// (or standard input, for INPUT "-") read and decoded (cli/ImageFiles.h, up
// to the --max-pixels limit), and the filter rectangle, which must lie inside
// the image; without --rect it is the whole image.
#pragma once

#include "cli/ImageFiles.h"

namespace cli {

class Console;
struct CommandLine;

// exitSuccess, exitInputOutput (the file cannot be read or decoded) or
// exitUsage (--rect outside the image).
int readInput(const CommandLine& line, Console& console, InputImage* input, Rect16* rect);

}  // namespace cli
