// The rectangle's form was checked with the usage; only here, with the image
// read, can it be checked against the image's size, which is why a rectangle
// outside the image is a usage error found after the file is read.
#include "cli/Input.h"

#include <cstdio>
#include <string>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "cli/RunFiles.h"

namespace cli {

int readInput(const CommandLine& line, Console& console, InputImage* input, Rect16* rect) {
    std::string error;
    const bool read = isStandardStream(line.input)
                          ? readImageStream(stdin, inputName(line.input), input, &error,
                                            line.maximumPixels)
                          : readImageFile(line.input, input, &error, line.maximumPixels);
    if (!read) {
        console.error(error);
        return exitInputOutput;
    }
    for (const std::string& notice : input->notices) console.notice(notice);
    const int width = input->image.width, height = input->image.height;
    if (!line.rectGiven) {
        *rect = {0, 0, int16_t(height), int16_t(width)};
        return exitSuccess;
    }
    *rect = line.rect;
    if (!(rect->top >= 0 && rect->left >= 0 && rect->top < rect->bottom &&
          rect->left < rect->right && rect->bottom <= height && rect->right <= width)) {
        console.error("--rect " + line.rectText +
                      " must be a non-empty rectangle inside the image (0,0," +
                      std::to_string(height) + "," + std::to_string(width) + ")");
        return exitUsage;
    }
    return exitSuccess;
}

}  // namespace cli
