// The help is written here rather than made by CLI11, whose generated text
// shows its own type markers ("N:INT in [1 - 256]") and few defaults. The
// numeric options, their ranges and defaults come from the block's field
// table (parameters/BlockFields.h, through cli/BlockSettings.h) and the
// flags' defaults from parameters/FilterParameters.h, so none is written
// twice; the words are the tool's own.
#include "cli/Usage.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Batch.h"
#include "cli/Console.h"
#include "cli/BlockSettings.h"
#include "cli/Ppm.h"
#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"

namespace cli {

namespace {

constexpr size_t helpWidth = 79;
constexpr size_t optionColumn = 26;  // where the descriptions start

// CLI11 calls this for the text of a parse error once setUpUsage has installed it. The message is
// cut to one printable line in the tool's own form.
std::string failureMessage(const CLI::App*, const CLI::Error& error) {
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Lowers the first letter only when a small letter follows, so "The ..." becomes "the ..."
    // while a name in capitals such as "INPUT" stays whole. The casts are needed because these
    // functions are undefined for negative char values.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return "zelvocolor: " + printableLine(text) + " (see zelvocolor --help)\n";
}

// `text` broken into lines of at most helpWidth, each after `indent` spaces
// (the first line's indent is already written).
std::string wrapped(const std::string& text, size_t indent, size_t firstColumn) {
    // Fills lines greedily, word by word. column counts the characters already on the current
    // line, the indent included, so firstColumn has to match what the caller has written before
    // the text.
    std::string out;
    size_t column = firstColumn;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no space after it; its end becomes the text's end, and at then steps
        // past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: at column 70 a word of 8 letters ends at 79 and
        // fits, one of 9 goes to the next line. At the start of a line the first test fails, so a
        // word too long for any line is written there unbroken instead of leaving an empty line.
        if (column > indent && column + 1 + word.size() > helpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end + 1;
    }
    // The result ends in a newline even for an empty text, so callers add none of their own.
    return out + "\n";
}

// One entry of the help: the names after two spaces, the description from column 26 on.
std::string option(const std::string& names, const std::string& description) {
    std::string line = "  " + names;
    // Names need at least two spaces before the description, so a line of 25 characters or more
    // puts it on the next line. "  --params FILE" is 15 long and gets 11 spaces; the --rect line
    // is 30 long and breaks.
    if (line.size() + 1 >= optionColumn) {
        line += "\n" + std::string(optionColumn, ' ');
    } else {
        line.append(optionColumn - line.size(), ' ');
    }
    return line + wrapped(description, optionColumn, optionColumn);
}

// With indent 0, column > indent simply means that the line already holds a word.
std::string paragraph(const std::string& text) { return wrapped(text, 0, 0); }

// What each numeric option does, in the order of the table.
const std::map<std::string, const char*>& valueWords() {
    // The keys must match the names in the option table exactly. An option without an entry here
    // is still listed, with the table's own help text. The map is built once, on the first call.
    static const std::map<std::string, const char*> words = {
        {"--colors", "number of palette colours"},
        {"--input-gamma", "gamma of the input image"},
        {"--display-gamma", "gamma of the display the palette is adjusted for"},
        {"--emphasis", "emphasis, dark (negative) to light (positive)"},
        {"--luma-lower", "lower luma threshold: darker pixels are analysed as one dark grey"},
        {"--luma-upper", "upper luma threshold: lighter pixels are analysed as one light grey"},
        {"--blue-lower", "lower blue-difference threshold"},
        {"--blue-upper", "upper blue-difference threshold"},
        {"--red-lower", "lower red-difference threshold"},
        {"--red-upper", "upper red-difference threshold"},
        {"--dark-set-point", "the grey that the darkest palette colours become"},
        {"--light-set-point", "the grey that the lightest palette colours become"},
        {"--red-weight", "red weighting of the luma"},
        {"--blue-weight", "blue weighting of the luma"},
        {"--dither", "error diffusion at this strength in percent"},
    };
    return words;
}

// The plug-in's default of a field, in the field's units.
int defaultOf(size_t offset) {
    // An offset that the field table does not know gives 0 instead of a null dereference, and the
    // help would then show 0 as the default.
    const BlockField* field = blockFieldAt(offset);
    return field != nullptr ? field->defaultValue : 0;
}

// Builds one help entry from the option table: the words, then the range, then the default.
std::string valueOptionLine(const ValueOption& value) {
    const auto found = valueWords().find(value.name);
    std::string text = found != valueWords().end() ? found->second : value.help;
    // The limits of the set points depend on the luma values of the run, so they are described in
    // words; the other options print the table's fixed numbers.
    if (value.offset == offsetof(FilterParameters, darkSetPoint))
        text += ", 0 to the luma lower value";
    else if (value.offset == offsetof(FilterParameters, lightSetPoint))
        text += ", the luma upper value to 255";
    else
        text += ", " + describeRange(value.minimum, value.maximum, value.decimals);
    // "default off" is fixed text, not read from the block's defaults, so it has to be changed by
    // hand if dithering ever becomes a default.
    if (value.offset == offsetof(FilterParameters, diffusionStrength))
        text += " (default off)";
    else
        text += " (default " + describeValue(defaultOf(value.offset), value.decimals) + ")";
    std::string names = std::string(value.name) + " " + value.valueName;
    // The table holds a single name per option; the short form and the second spelling of --colors
    // are added here by hand.
    if (std::strcmp(value.name, "--colors") == 0) {
        names = "-n, --colors N";
        text += "; also --colours";
    }
    return option(names, text);
}

}  // namespace

// Has to run before a parse error is reported, since CLI11 takes the message from this function
// when the app handles the error.
void setUpUsage(CLI::App& app) { app.failure_message(failureMessage); }

// Puts the help together from top to bottom. The helpers end their text with a newline, so a
// section heading only adds the blank line in front of it.
std::string helpText() {
    const uint16_t flags = defaultFlagsSet;
    // Indexed by the flag bits themselves, so the words must keep the numbering that writeValues
    // in cli/Settings.cpp stores: high 0, medium 1, low 2, and hsv 0, lab 1, alb 2, none 3. A
    // shading value of 3 also reads as low.
    static const char* const shadings[] = {"high", "medium", "low", "low"};
    static const char* const sorts[] = {"hsv", "lab", "alb", "none"};
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };

    std::string text =
        "Usage: zelvocolor [OPTIONS] INPUT OUTPUT\n"
        "       zelvocolor [OPTIONS] --out-dir DIR INPUT...\n\n";
    text += paragraph(
        "Reduces an image to at most N colours through the Zelvo Color filter plug-in, with the "
        "settings of its options dialog.");
    text += "\n";
    text += option("INPUT", "a PNG, JPEG or binary PPM (P6, maxval 255) image, recognised by its "
                            "contents; - reads standard input");
    text += option("OUTPUT", "the result: a PNG (a palette PNG when the result fits in 256 "
                             "entries) or a PPM, by its extension or --format; - writes standard "
                             "output");

    text += "\nReduction (the options dialog's values, with its ranges):\n";
    const auto& values = valueOptions();
    for (const ValueOption& value : values) {
        text += valueOptionLine(value);
        // --shading is not a numeric option and so is not in the table; it is slipped in here to
        // stand right after --colors.
        if (std::strcmp(value.name, "--colors") == 0)
            text += option("--shading high|medium|low",
                           std::string("banding compensation (default ") +
                               shadings[flags & flagShadingMask] + ")");
    }
    // Shifted down by two, the reverse of how the order is stored: bits worth 8 give index 2, alb.
    text += option("--sort hsv|lab|alb|none", std::string("palette order (default ") +
                                                  sorts[(flags & flagSortOrderMask) >> 2] + ")");
    text += option("--standard-cie", "the standard CIE transforms (default " +
                                         onOff(flags & flagStandardCie) + ")");
    // The word in brackets is the state of the handling itself, not of the option: "default on"
    // means that the dark region is handled linearly unless this option is given. --no-compensate
    // below reads the same way.
    text += option("--no-dark-linear", "no linear handling of the dark region (default " +
                                           onOff(flags & flagDarkLinear) + ")");
    text += option("--no-compensate",
                   "no colour compensation (default " + onOff(flags & flagCompensate) + ")");
    // The plug-in analyses pixels within 2.5 levels of a luma threshold as
    // that threshold's grey, which the set points then replace.
    text += "\n" + paragraph(
        "The set points: with the defaults, greys up to luma " +
        std::to_string(defaultOf(offsetof(FilterParameters, lumaLower)) + 2) +
        " all come out as grey " +
        std::to_string(defaultOf(offsetof(FilterParameters, darkSetPoint))) +
        " and greys from " + std::to_string(defaultOf(offsetof(FilterParameters, lumaUpper)) - 2) +
        " as grey " + std::to_string(defaultOf(offsetof(FilterParameters, lightSetPoint))) +
        "; --luma-lower 0 --dark-set-point 0 --luma-upper 255 --light-set-point 255 keeps the "
        "full range.");

    text += "\nInput and output:\n";
    text += option("--rect TOP,LEFT,BOTTOM,RIGHT",
                   "filter only this rectangle, rows TOP to BOTTOM-1 and columns LEFT to RIGHT-1 "
                   "(default the whole image)");
    text += option("--rgb", "write an RGB (with transparency RGBA) PNG instead of a palette PNG");
    text += option("--indexed", "write the palette PNG, with a notice when the result does not "
                                "fit in one (the default for PNG, without the notice)");
    text += option("--format png|ppm", "the format of OUTPUT, needed for - and for other "
                                       "extensions (default OUTPUT's extension); in a batch, "
                                       "every output's");
    text += option("--palette FILE", "write the colours of the result: GIMP .gpl, JASC .pal, "
                                     "Adobe .act, or a .png strip of swatches");
    text += option("--params FILE", "start from a saved 38-byte parameter block (default the "
                                    "plug-in's defaults); options override it");
    text += option("--save-params FILE", "write the parameter block that was used");
    text += option("--force", "let OUTPUT be INPUT, which is then replaced (single-file form)");
    // The side is widened before the multiplication, so the product is formed in 64 bits and not
    // in a narrower type that could overflow.
    text += option("--max-pixels N",
                   "refuse larger input images, 1 to " +
                       std::to_string(uint64_t(maximumImageSide) * maximumImageSide) +
                       " (default " + std::to_string(defaultMaximumPixels) + ")");
    // The install directory is a macro joined to the text by the compiler, so it must expand to a
    // string literal.
    text += option("--plugin PATH",
                   "the module to load (default ZelvoColor.so beside the executable, in its "
                   "parent directory, or in ../" ZELVO_MODULE_INSTALL_DIR ")");

    text += "\nBatch runs:\n";
    text += option("--out-dir DIR", "reduce every INPUT into DIR (made when missing), each under "
                                    "its own name; a JPEG's output is a PNG");
    text += option("--suffix TEXT", "put TEXT before each output's extension (default none)");
    // The number of cores is asked for when the help is built, so this line can differ from one
    // machine or process to another.
    text += option("-j, --jobs N", "files reduced at once, 1 to 256 (default the cores this "
                                   "process may use, " +
                                       std::to_string(availableCores()) + " here)");

    text += "\nMessages:\n";
    text += option("-q, --quiet", "no progress bar, no notices; errors are still printed");
    text += option("-v, --verbose", "say what was done: the image, its colours before and after, "
                                    "the file written and the time taken");
    text += option("-h, --help", "print this help and exit");
    text += option("--version", "print the version and exit");
    // These numbers are plain text, not taken from the exit status constants, so a change there
    // has to be repeated here.
    text += "\n" + paragraph("Exit status: 0 success, 1 bad usage, 2 unreadable input or "
                             "unwritable output, 3 out of memory, 4 any other failure of the "
                             "plug-in or the host. See zelvocolor(1).");
    return text;
}

}  // namespace cli
