/*
 * Turns a result image into the bytes of its output file, together with the description and
 * notices that go with them. A PPM is settled first and returns before any PNG work. For a PNG
 * three sources are tried in order, the encoder fed during the run, an indexed encoding and a
 * truecolour one, and the first that succeeds fills the result. Only the truecolour step can make
 * the call fail.
 */
#include "cli/ResultFile.h"

#include <cctype>
#include <cstring>

#include "cli/ImageEncoding.h"
#include "cli/Ppm.h"
#include "cli/RowEncoder.h"

namespace cli {

bool hasExtension(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    // Only the text's side is lowered, so a suffix with a capital letter would never match. The
    // cast is needed because tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (size_t index = 0; index < length; ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + index])) !=
            suffix[index])
            return false;
    return true;
}

namespace {

std::string palettePng(int entries) {
    return "palette PNG of " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
}

}  // namespace

bool encodeResultFile(bool png, PaletteChoice choice, const zelvo_image& image,
                      RowEncoder* streamed, ResultFile* file, std::string* error) {
    const bool alpha = image.channels == 4;
    if (!png) {
        if (alpha) file->notices.push_back("PPM has no alpha: the alpha plane is left out");
        const size_t rowBytes = size_t(image.width) * 3;
        // The pixels can be lent only when they already look like a PPM raster. At width 5 a row
        // takes 15 bytes, so a stride of 16 leaves a gap and needs the copy below; a single row
        // has no following row, so its stride does not matter.
        if (image.channels == 3 && (image.stride == rowBytes || image.height == 1)) {
            const std::string header = ppmHeader(int(image.width), int(image.height));
            file->bytes.assign(header.begin(), header.end());
            file->raster = image.pixels;
            file->rasterBytes = rowBytes * image.height;
        } else {
            file->bytes = encodePpm(image.pixels, int(image.width), int(image.height),
                                    int(image.channels), image.stride);
        }
        file->written = "PPM";
        return true;
    }
    const std::string truecolour = alpha ? "RGBA PNG" : "RGB PNG";
    // A palette PNG by default falls back without a word; one asked for by
    // name says why it could not be made.
    auto notIndexed = [&](const std::string& why) {
        if (choice != PaletteChoice::asked) return;
        file->notices.push_back("cannot write an indexed PNG (" + why + "); writing " +
                                (alpha ? "RGBA" : "RGB") + " instead");
    };
    StreamedPng made;
    if (streamed != nullptr && streamed->finish(&made)) {
        // A reason here is no failure: the streamed file is complete, but truecolour.
        if (!made.indexedFailure.empty()) notIndexed(made.indexedFailure);
        file->bytes = std::move(made.file);
        file->entries = made.entries;
        file->written = made.indexed ? palettePng(made.entries) : truecolour;
        return true;
    }
    if (choice != PaletteChoice::none) {
        std::string why;
        if (encodeIndexedPng(image, &file->bytes, &file->entries, &why)) {
            file->written = palettePng(file->entries);
            return true;
        }
        notIndexed(why);
    }
    // Truecolour reports no entries, whatever the indexed attempt left here.
    file->entries = 0;
    if (!encodePng(image, &file->bytes, error)) return false;
    file->written = truecolour;
    return true;
}

std::string unchangedNotice(const std::string& name, const zelvo_image& image, const Rect16& rect,
                            int colors) {
    const int found = countColors(image, rect, colors);
    return name + " already has " + std::to_string(found) +
           (found == 1 ? " colour (" : " colours (") + std::to_string(colors) +
           " or fewer requested): written unchanged";
}

}  // namespace cli
