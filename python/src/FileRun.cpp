// The steps follow cli/Main.cpp's reduceFile: the target is checked before
// the input is read, the census is a success with the tool's notice, and the
// file and its notices are cli::encodeResultFile's, as the tool's are.
#include "FileRun.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "cli/ImageFiles.h"
#include "cli/OutputFile.h"
#include "cli/ResultFile.h"
#include "cli/RowEncoder.h"

namespace zelvo_python {

namespace {

// Takes the outcome by value and changes only status and message, so notices gathered before the
// failure still reach the caller.
FileOutcome failed(FileOutcome outcome, const std::string& message) {
    outcome.status = "error";
    outcome.message = message;
    return outcome;
}

}  // namespace

FileOutcome reduceFile(const zelvo_module* module, const zelvo_settings& settings,
                       const std::string& input, const std::string& output, int indexed,
                       const zelvo_rect* rect, unsigned threads, uint64_t maximumPixels) {
    // Declared outside the try so that the handler at the end can still return it.
    FileOutcome outcome;
    try {
        const bool png = cli::hasExtension(output, ".png");
        if (!png && !cli::hasExtension(output, ".ppm"))
            return failed(outcome, "OUTPUT must end in .png or .ppm, which chooses its format: " +
                                       output);
        if (indexed == paletteAsked && !png)
            return failed(outcome, "--indexed needs a .png OUTPUT: " + output);
        cli::OutputFile target(output);
        std::string error;
        if (!target.check(&error)) return failed(outcome, error);

        cli::InputImage read;
        if (!cli::readImageFile(input, &read, &error, maximumPixels)) return failed(outcome, error);
        const host::Image& image = read.image;
        // A view, not a copy: it points into the pixels of read, which therefore has to outlive
        // the run. Rows are packed, so 100 RGB pixels make a stride of 300 bytes.
        const zelvo_image view{image.pixels.data(), unsigned(image.width), unsigned(image.height),
                               size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
        zelvo_options options{};
        options.rect = rect;
        options.threads = threads;
        // The encoder reads the result's rows: it goes first.
        std::unique_ptr<zelvo_result, void (*)(zelvo_result*)> result(nullptr,
                                                                      zelvo_result_destroy);
        // Stays null for a PPM, whose run then gets hooks with nothing attached. For a PNG it is
        // attached before the reduction, since it takes the rows while the run writes them.
        std::unique_ptr<cli::RowEncoder> encoder;
        zelvo_hooks hooks{};
        hooks.size = sizeof(hooks);
        if (png) {
            encoder.reset(new cli::RowEncoder(image.width, image.height, image.planes,
                                              indexed != paletteNone));
            encoder->attach(&hooks);
        }
        zelvo_result* made = nullptr;
        zelvo_error problem{};
        if (zelvo_reduce_hooked(module, &settings, &view, &options, &hooks, &made, &problem) !=
            ZELVO_OK)
            return failed(outcome, input + ": " + problem.message);
        result.reset(made);
        zelvo_image output{};
        // From here output names the result's image, hiding the path parameter; the path lives on
        // in target.
        zelvo_result_image(made, &output, nullptr);
        const bool unchanged = zelvo_result_unchanged(made) != 0;
        outcome.status = unchanged ? "unchanged" : "ok";
        // An unchanged image is not an early exit: the notice is added and the file is still
        // encoded and written.
        if (unchanged) {
            // Top, left, bottom, right. Without a rectangle the area is the whole image, so 640
            // wide by 480 high gives 0, 0, 480, 640.
            const Rect16 area = rect != nullptr
                                    ? Rect16{int16_t(rect->top), int16_t(rect->left),
                                             int16_t(rect->bottom), int16_t(rect->right)}
                                    : Rect16{0, 0, int16_t(image.height), int16_t(image.width)};
            outcome.notices.push_back(
                cli::unchangedNotice(input, output, area, settings.numberOfColors));
        }

        const cli::PaletteChoice choice = indexed == paletteNone    ? cli::PaletteChoice::none
                                          : indexed == paletteAsked ? cli::PaletteChoice::asked
                                                                    : cli::PaletteChoice::byDefault;
        cli::ResultFile encoded;
        const bool written =
            cli::encodeResultFile(png, choice, output, encoder.get(), &encoded, &error);
        // Appended before the success test, so a failed encoding still reports what it had to say.
        outcome.notices.insert(outcome.notices.end(), encoded.notices.begin(),
                               encoded.notices.end());
        if (!written) return failed(outcome, error);
        outcome.entries = encoded.entries;
        // The commit is reached only when the write succeeded; a failure of either returns the
        // error in place of the earlier ok or unchanged.
        if (!target.write(encoded.bytes, encoded.raster, encoded.rasterBytes, &error) ||
            !cli::commitAll({&target}, &error))
            return failed(outcome, error);
        return outcome;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary error outcome, stripped of the notices of the
        // abandoned run. Exceptions of other types are not caught and pass to the caller.
        outcome.notices.clear();
        return failed(outcome, "out of memory");
    }
}

}  // namespace zelvo_python
