// The steps and their messages follow cli/Main.cpp's reduceFile: the target
// is checked before the input is read, the census is a success whose notice
// counts the rectangle's colours, and a palette PNG that cannot be made is a
// notice and an RGB (RGBA) file.
#include "FileRun.h"

#include <cctype>
#include <cstring>
#include <new>

#include "cli/ImageFiles.h"
#include "cli/OutputFile.h"

namespace zelvo_python {

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    for (size_t index = 0; index < length; ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + index])) !=
            suffix[index])
            return false;
    return true;
}

FileOutcome failed(FileOutcome outcome, const std::string& message) {
    outcome.status = "error";
    outcome.message = message;
    return outcome;
}

}  // namespace

FileOutcome reduceFile(const zelvo_module* module, const zelvo_settings& settings,
                       const std::string& input, const std::string& output, int indexed,
                       const zelvo_rect* rect, unsigned threads, uint64_t maximumPixels) {
    FileOutcome outcome;
    try {
        const bool png = endsWith(output, ".png");
        if (!png && !endsWith(output, ".ppm"))
            return failed(outcome, "OUTPUT must end in .png or .ppm, which chooses its format: " +
                                       output);
        if (indexed == paletteAsked && !png)
            return failed(outcome, "--indexed needs a .png OUTPUT: " + output);
        cli::OutputFile target(output);
        std::string error;
        if (!target.check(&error)) return failed(outcome, error);

        cli::InputImage read;
        if (!cli::readImageFile(input, &read, &error, maximumPixels)) return failed(outcome, error);
        host::Image& image = read.image;
        const zelvo_image view{image.pixels.data(), unsigned(image.width), unsigned(image.height),
                               size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
        zelvo_options options{};
        options.rect = rect;
        options.threads = threads;
        zelvo_result* result = nullptr;
        zelvo_error problem{};
        if (zelvo_reduce(module, &settings, &view, &options, &result, &problem) != ZELVO_OK)
            return failed(outcome, input + ": " + problem.message);
        const bool unchanged = zelvo_result_unchanged(result) != 0;
        zelvo_result_write_pixels(result, image.pixels.data(), view.stride, nullptr);
        zelvo_result_destroy(result);
        outcome.status = unchanged ? "unchanged" : "ok";
        if (unchanged) {
            const Rect16 area = rect != nullptr
                                    ? Rect16{int16_t(rect->top), int16_t(rect->left),
                                             int16_t(rect->bottom), int16_t(rect->right)}
                                    : Rect16{0, 0, int16_t(image.height), int16_t(image.width)};
            const int colors = settings.numberOfColors;
            const int found = cli::countColors(image, area, colors);
            outcome.notices.push_back(input + " already has " + std::to_string(found) +
                                      (found == 1 ? " colour (" : " colours (") +
                                      std::to_string(colors) +
                                      " or fewer requested): written unchanged");
        }

        std::vector<uint8_t> file;
        if (!png) {
            if (image.planes == 4)
                outcome.notices.push_back("PPM has no alpha: the alpha plane is left out");
            file = cli::encodePpm(image);
        } else {
            bool done = false;
            if (indexed != paletteNone) {
                std::string why;
                done = cli::encodeIndexedPng(image, &file, &outcome.entries, &why);
                if (!done && indexed == paletteAsked)
                    outcome.notices.push_back("cannot write an indexed PNG (" + why + "); writing " +
                                              (image.planes == 4 ? "RGBA" : "RGB") + " instead");
            }
            if (!done && !cli::encodePng(image, &file, &error)) return failed(outcome, error);
        }
        if (!target.write(file, &error) || !cli::commitAll({&target}, &error))
            return failed(outcome, error);
        return outcome;
    } catch (const std::bad_alloc&) {
        outcome.notices.clear();
        return failed(outcome, "out of memory");
    }
}

}  // namespace zelvo_python
