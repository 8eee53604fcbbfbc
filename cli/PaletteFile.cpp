// The colours are gathered with one bit per 24-bit colour (2 MB), which
// costs the same for any number of colours: a result of --rect may hold far
// more than 256. The swatch strip is a palette PNG when the colours fit in
// one, so that its palette lists them in this same order.
#include "cli/PaletteFile.h"

#include <cctype>
#include <cstdio>

#include "cli/ImageFiles.h"

namespace cli {

namespace {

// Together with maximumImageSide this bounds the strip: the png case of encodePalette accepts at
// most maximumImageSide / swatchSide colours.
constexpr int swatchSide = 16;           // pixels
constexpr int gimpColumns = 16;          // how GIMP lays the palette out
constexpr size_t adobeEntries = 256;
constexpr uint16_t adobeNoTransparency = 0xFFFF;

// The result keeps its dot, so "a.b/C.PNG" gives ".png". A dot before the last slash belongs to a
// directory name: "a.b/c" gives an empty string, which paletteFormatOf matches to no format.
std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension;
    // The cast to unsigned char matters where char is signed: tolower is undefined for negative
    // values other than EOF, which bytes of a UTF-8 name would otherwise become.
    for (size_t at = dot; at < path.size(); ++at)
        extension += char(std::tolower(static_cast<unsigned char>(path[at])));
    return extension;
}

void append(std::vector<uint8_t>* file, const std::string& text) {
    file->insert(file->end(), text.begin(), text.end());
}

// `form` must hold exactly three int conversions, taken in the order red, green, blue. Each value
// is at most 255, so the two forms used here need at most 11 characters and the terminator.
std::string triple(uint32_t color, const char* form) {
    char text[32];
    std::snprintf(text, sizeof text, form, int(color >> 16 & 0xFF), int(color >> 8 & 0xFF),
                  int(color & 0xFF));
    return text;
}

}  // namespace

// `*format` is written only when the extension is known; on false it keeps its former value.
bool paletteFormatOf(const std::string& path, PaletteFormat* format) {
    const std::string extension = lowerExtension(path);
    if (extension == ".gpl")
        *format = PaletteFormat::gimp;
    else if (extension == ".pal")
        *format = PaletteFormat::jasc;
    else if (extension == ".act")
        *format = PaletteFormat::adobe;
    else if (extension == ".png")
        *format = PaletteFormat::png;
    else
        return false;
    return true;
}

std::vector<uint32_t> colorsInOrder(const zelvo_image& image) {
    // 2^21 bytes of 8 bits give 2^24 flags, one for each possible colour, all clear at first.
    std::vector<uint8_t> seen(size_t(1) << 21);
    std::vector<uint32_t> colors;
    for (unsigned row = 0; row < image.height; ++row) {
        // Each row starts from the stride, not from where the last row ended, so padding between
        // rows is never read as pixels.
        const uint8_t* pixel = image.pixels + size_t(row) * image.stride;
        for (unsigned column = 0; column < image.width; ++column, pixel += image.channels) {
            const uint32_t color = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            // The upper 21 bits of the colour pick the byte and the lower 3 the bit: 0x00000A
            // lands in byte 1, bit 2 (mask 4).
            uint8_t& byte = seen[color >> 3];
            const uint8_t bit = uint8_t(1u << (color & 7));
            if (byte & bit) continue;
            byte |= bit;
            colors.push_back(color);
        }
    }
    return colors;
}

bool encodePalette(PaletteFormat format, const std::vector<uint32_t>& colors,
                   const std::string& name, std::vector<uint8_t>* file, std::string* error) {
    // Cleared before any check, so a refusal for the number of colours leaves the file empty.
    file->clear();
    switch (format) {
    case PaletteFormat::gimp:
        append(file, "GIMP Palette\nName: " + name + "\nColumns: " + std::to_string(gimpColumns) +
                         "\n#\n");
        for (size_t index = 0; index < colors.size(); ++index)
            append(file, triple(colors[index], "%3d %3d %3d") + "\tIndex " +
                             std::to_string(index) + "\n");
        return true;
    case PaletteFormat::jasc:
        append(file, "JASC-PAL\r\n0100\r\n" + std::to_string(colors.size()) + "\r\n");
        for (uint32_t color : colors) append(file, triple(color, "%d %d %d") + "\r\n");
        return true;
    case PaletteFormat::adobe: {
        if (colors.size() > adobeEntries) {
            *error = "an .act palette holds at most 256 colours; the result has " +
                     std::to_string(colors.size()) + " (give a .gpl, .pal or .png --palette)";
            return false;
        }
        // Sizes the file to 772 bytes and zeroes it, so the loop need only write the colours
        // present. The count follows the table, high byte first: 256 colours give 1, 0.
        file->assign(adobeEntries * 3 + 4, 0);
        for (size_t index = 0; index < colors.size(); ++index) {
            (*file)[index * 3] = uint8_t(colors[index] >> 16);
            (*file)[index * 3 + 1] = uint8_t(colors[index] >> 8);
            (*file)[index * 3 + 2] = uint8_t(colors[index]);
        }
        (*file)[adobeEntries * 3] = uint8_t(colors.size() >> 8);
        (*file)[adobeEntries * 3 + 1] = uint8_t(colors.size());
        (*file)[adobeEntries * 3 + 2] = uint8_t(adobeNoTransparency >> 8);
        (*file)[adobeEntries * 3 + 3] = uint8_t(adobeNoTransparency & 0xFF);
        return true;
    }
    case PaletteFormat::png: {
        // An empty list would make an image of no width; the upper bound keeps the strip's width
        // within maximumImageSide.
        if (colors.empty() || colors.size() > size_t(maximumImageSide / swatchSide)) {
            *error = "a swatch strip holds 1 to " + std::to_string(maximumImageSide / swatchSide) +
                     " colours; the result has " + std::to_string(colors.size());
            return false;
        }
        host::Image strip(int(colors.size()) * swatchSide, swatchSide, 3);
        for (int row = 0; row < strip.height; ++row)
            for (int column = 0; column < strip.width; ++column) {
                // Columns 0 to 15 show the first colour, 16 to 31 the second, and so on.
                const uint32_t color = colors[size_t(column / swatchSide)];
                uint8_t* pixel = strip.at(row, column);
                pixel[0] = uint8_t(color >> 16);
                pixel[1] = uint8_t(color >> 8);
                pixel[2] = uint8_t(color);
            }
        int entries = 0;
        std::string why;
        // A failure here is not final: `why` is dropped and the strip is written by encodePng
        // instead, which reports through `error`.
        if (colors.size() <= 256 && encodeIndexedPng(strip, file, &entries, &why)) return true;
        return encodePng(strip, file, error);
    }
    }
    // Each enumerator returns within its own case, so only a value outside the enumeration gets
    // here.
    return false;
}

}  // namespace cli
