// A palette PNG that cannot be made (more than 256 distinct entries) is not
// an error: the notice says so and the RGB or RGBA file is written instead.
// The image is committed first and the block after it; when the block cannot
// be put in place, commitAll gives OUTPUT its old file back.
#include "cli/Output.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ImageFiles.h"
#include "cli/Options.h"
#include "cli/RowEncoder.h"

namespace cli {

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

}  // namespace

int prepareOutput(const CommandLine& line, Console& console, OutputTargets* targets) {
    const bool toPng = endsWith(line.output, ".png");
    const bool toPpm = endsWith(line.output, ".ppm");
    if (!toPng && !toPpm) {
        console.error("OUTPUT must end in .png or .ppm, which chooses its format: " + line.output);
        return exitUsage;
    }
    if (line.indexedGiven && !toPng) {
        console.error("--indexed needs a .png OUTPUT: " + line.output);
        return exitUsage;
    }
    targets->png = toPng;
    // Targets that can never be written are refused before the run.
    targets->image.reset(new OutputFile(line.output));
    if (!line.saveParamsFile.empty()) targets->params.reset(new OutputFile(line.saveParamsFile));
    std::string error;
    if (!targets->image->check(&error) || (targets->params && !targets->params->check(&error))) {
        console.error(error);
        return exitInputOutput;
    }
    return exitSuccess;
}

int writeOutput(const CommandLine& line, Console& console, const ParameterBlock& block,
                const host::Image& image, bool hadAlpha, std::unique_ptr<RowEncoder>* encoder,
                OutputTargets* targets) {
    std::string error;
    std::vector<uint8_t> encoded;
    if (!targets->png) {
        if (hadAlpha) console.notice("PPM has no alpha: the alpha plane is left out");
        encoded = encodePpm(image);
    } else {
        bool done = false;
        // A palette PNG by default falls back without a word; one asked
        // for by name says why it could not be made.
        auto notIndexed = [&](const std::string& why) {
            if (!line.indexedGiven) return;
            console.notice("cannot write an indexed PNG (" + why + "); writing " +
                           (hadAlpha ? "RGBA" : "RGB") + " instead");
        };
        StreamedPng streamed;
        if (*encoder && (*encoder)->finish(&streamed)) {
            if (!streamed.indexedFailure.empty()) notIndexed(streamed.indexedFailure);
            encoded = std::move(streamed.file);
            done = true;
        }
        encoder->reset();
        if (!done && line.indexed) {
            int entries = 0;
            std::string why;
            if (encodeIndexedPng(image, &encoded, &entries, &why))
                done = true;
            else
                notIndexed(why);
        }
        if (!done && !encodePng(image, &encoded, &error)) {
            console.error(error);
            return exitInputOutput;
        }
    }
    if (!targets->image->write(encoded, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    std::vector<OutputFile*> written{targets->image.get()};
    if (targets->params) {
        if (!targets->params->write(std::vector<uint8_t>(block.begin(), block.end()), &error)) {
            console.error("--save-params: " + error);
            return exitInputOutput;
        }
        written.push_back(targets->params.get());
    }
    if (!commitAll(written, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    return exitSuccess;
}

}  // namespace cli
