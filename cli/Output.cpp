// A palette PNG that cannot be made (more than 256 distinct entries) is not
// an error: the RGB or RGBA file is written instead (with a notice when
// --indexed asked for the palette). The image is committed first and the
// block after it; when the block cannot be put in place, commitAll gives
// OUTPUT its old file back.
#include "cli/Output.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/ImageFiles.h"
#include "cli/Options.h"
#include "cli/PaletteFile.h"
#include "cli/ResultFile.h"
#include "cli/PpmStream.h"
#include "cli/RowEncoder.h"
#include "cli/RunFiles.h"

namespace cli {

namespace {

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// All of the file to standard output (its bytes, then a borrowed raster). A
// reader that has gone (EPIPE) is a write error like any other, not a signal
// that ends the tool.
bool writeStandardOutput(const ResultFile& file, std::string* error) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::pair<const uint8_t*, size_t> parts[] = {{file.bytes.data(), file.bytes.size()},
                                                       {file.raster, file.rasterBytes}};
    for (const auto& part : parts) {
        const uint8_t* data = part.first;
        size_t left = part.second;
        while (left > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                *error = std::string("cannot write to standard output: ") + std::strerror(errno);
                return false;
            }
            data += written;
            left -= size_t(written);
        }
    }
    return true;
}

// A GIMP palette's name: its file's name without directory and extension.
std::string paletteName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

int prepareOutput(const CommandLine& line, Console& console, OutputTargets* targets) {
    const bool toStream = isStandardStream(line.output);
    bool toPng = hasExtension(line.output, ".png");
    bool toPpm = hasExtension(line.output, ".ppm");
    if (!toStream && isDirectory(line.output)) {
        // A target that is no regular file is status 2, as ever; without a
        // known extension the command line was wrong first.
        console.error("OUTPUT " + line.output + " is a directory: to reduce INPUT into it, give "
                      "--out-dir " + line.output);
        return line.format.empty() && !toPng && !toPpm ? exitUsage : exitInputOutput;
    }
    if (!line.format.empty()) {
        const bool png = line.format == "png";
        if (png ? toPpm : toPng) {
            console.error("--format " + line.format + " and OUTPUT " + line.output +
                          " name two formats: give one of them");
            return exitUsage;
        }
        toPng = png;
        toPpm = !png;
    } else if (!toPng && !toPpm) {
        console.error("OUTPUT must end in .png or .ppm, which chooses its format (or give "
                      "--format png or ppm): " + line.output);
        return exitUsage;
    }
    if (line.indexedGiven && !toPng) {
        console.error("--indexed needs a PNG OUTPUT: " + line.output);
        return exitUsage;
    }
    targets->png = toPng;
    targets->toStandardOutput = toStream;
    // Targets that can never be written are refused before the run.
    if (!toStream) targets->image.reset(new OutputFile(line.output));
    if (!line.saveParamsFile.empty()) targets->params.reset(new OutputFile(line.saveParamsFile));
    if (!line.paletteFile.empty()) targets->palette.reset(new OutputFile(line.paletteFile));
    std::string error;
    if (targets->image && !targets->image->check(&error)) {
        console.error(error);
        return exitInputOutput;
    }
    if (targets->params && !targets->params->check(&error)) {
        console.error(error);
        return exitInputOutput;
    }
    if (targets->palette && !targets->palette->check(&error)) {
        console.error("--palette: " + error);
        return exitInputOutput;
    }
    return exitSuccess;
}

int writeOutput(const CommandLine& line, Console& console, const ParameterBlock& block,
                const zelvo_image& image, std::unique_ptr<RowEncoder>* encoder,
                std::unique_ptr<PpmStream>* stream, OutputTargets* targets) {
    std::string error;
    ResultFile result;
    const PaletteChoice choice = !line.indexed       ? PaletteChoice::none
                                 : line.indexedGiven ? PaletteChoice::asked
                                                     : PaletteChoice::byDefault;
    const bool made = encodeResultFile(targets->png, choice, image, encoder->get(), &result, &error);
    encoder->reset();
    for (const std::string& notice : result.notices) console.notice(notice);
    if (!made) {
        console.error(error);
        return exitInputOutput;
    }
    targets->written = result.written;
    targets->writtenBytes = result.size();
    // Standard output cannot be taken back: it gets the image only once every
    // file is written, and before they are put in place, so that a failed
    // write leaves the files as they were.
    std::vector<OutputFile*> written;
    const bool streamed = *stream && (*stream)->finish();
    stream->reset();
    if (targets->image) {
        if (!streamed &&
            !targets->image->write(result.bytes, result.raster, result.rasterBytes, &error)) {
            console.error(error);
            return exitInputOutput;
        }
        written.push_back(targets->image.get());
    }
    if (targets->params) {
        if (!targets->params->write(std::vector<uint8_t>(block.begin(), block.end()), &error)) {
            console.error("--save-params: " + error);
            return exitInputOutput;
        }
        written.push_back(targets->params.get());
    }
    if (targets->palette) {
        PaletteFormat format = PaletteFormat::png;
        paletteFormatOf(line.paletteFile, &format);  // known since the usage check
        std::vector<uint8_t> palette;
        if (!encodePalette(format, colorsInOrder(image), paletteName(line.paletteFile), &palette,
                           &error) ||
            !targets->palette->write(palette, &error)) {
            console.error("--palette: " + error);
            return exitInputOutput;
        }
        written.push_back(targets->palette.get());
    }
    if (targets->toStandardOutput && !writeStandardOutput(result, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    if (!commitAll(written, &error)) {
        console.error(error);
        return exitInputOutput;
    }
    return exitSuccess;
}

}  // namespace cli
