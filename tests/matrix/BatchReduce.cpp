// Build-matrix driver: runs one module (ZelvoColor.so of any native build, or
// ZelvoColor.8bf under Wine) over a fixed corpus of images and parameter
// blocks in one process, and prints one line per case: its name, the run's
// result and a digest of the output pixels and of the block the run left.
// Every build of the plug-in must print the same lines.
//
//   zelvo-batch MODULE PHOTO.ppm...           all cases
//   zelvo-batch MODULE PHOTO.ppm... --case NAME OUTPUT.ppm
//                                             one case, its output written out
//
// Built with the module linked in (the WebAssembly build, which has no
// dlopen), MODULE is "--linked".
//
// The corpus is made here from integers only (images, blocks, rectangles), so
// that it is the same whatever compiled this driver; the photographs come as
// PPM files. A case is a photograph or a synthetic image and a change of the
// Parameters selector's defaults; reminders and the dialog are switched off.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "host/Host.h"
#include "parameters/FilterParameters.h"

#ifdef ZELVO_LINKED_MODULE
// In the linked build this is the module's own entry function. Its address goes into a
// PluginEntryProc in main, so the signature has to stay the same as that type's.
extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);
#endif

namespace {

// The name is the first half of a case name; main joins it to the setting's name with a dot, as in
// "noise.high".
struct NamedImage {
    std::string name;
    host::Image image;
};

// The change runs on the block after the Parameters selector has filled it, so it names only what
// differs from the defaults.
struct Setting {
    std::string name;
    std::function<void(FilterParameters&)> change;
    bool selection = false;  // filter a rectangle inside the image only
};

bool writePpm(const std::string& path, const host::Image& image) {
    const std::vector<uint8_t> bytes = cli::encodePpm(image);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failing close counts as a failed write,
    // because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Clamps instead of letting the cast wrap: a gradient value of 255 with noise 24 gives 279, which
// would turn into 23 as a byte.
uint8_t level(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// Deterministic synthetic images: smooth and noisy gradients, pure noise, a
// few flat colours, one row and one column.
std::vector<NamedImage> syntheticImages() {
    // One xorshift sequence feeds all the images, so an image's bytes depend on every draw made
    // before it. Adding, resizing or reordering noisy images changes the later ones and their
    // digests. The seed must not be 0, since the generator would then return 0 for ever.
    uint32_t seed = 2463534242u;
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Red rises from left to right, green from top to bottom and blue along the diagonal. The
    // noise enters the three channels with different sign and size, so that they do not move
    // together.
    auto gradient = [&](int width, int height, int noise) {
        host::Image image(width, height, 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Noise 24 takes the remainder by 49 and subtracts 24, giving -24 to 24. With
                // noise 0 nothing is drawn, so the plain gradient does not advance the generator.
                const int n = noise > 0 ? int(next() % uint32_t(2 * noise + 1)) - noise : 0;
                uint8_t* p = image.at(y, x);
                // Dividing by width - 1 makes the last column reach 255: at width 64, x = 32 gives
                // 8160 / 63 = 129 and x = 63 gives 255. A single column would divide by zero,
                // hence the 1; the rows and the diagonal are guarded likewise.
                p[0] = level(x * 255 / (width > 1 ? width - 1 : 1) + n);
                p[1] = level(y * 255 / (height > 1 ? height - 1 : 1) - n / 2);
                p[2] = level((x + y) * 255 / (width + height > 2 ? width + height - 2 : 1) + n / 3);
            }
        return image;
    };
    std::vector<NamedImage> images;
    images.push_back({"gradient", gradient(64, 48, 0)});
    images.push_back({"noisy-gradient", gradient(61, 47, 24)});
    host::Image noise(40, 36, 3);
    // Takes the top byte of each 32-bit draw.
    for (uint8_t& byte : noise.pixels) byte = uint8_t(next() >> 24);
    images.push_back({"noise", noise});
    // Twelve flat colours, dark and light ones among them: fewer colours than
    // most settings ask for, so those runs end at the census.
    static const uint32_t flat[12] = {0x000000, 0xFFFFFF, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF,
                                      0x102030, 0xF0E0D0, 0x7F3F1F, 0x1FBF7F, 0xC0C000, 0x4000C0};
    host::Image few(30, 20, 3);
    for (int y = 0; y < few.height; ++y)
        for (int x = 0; x < few.width; ++x) {
            // Blocks are 5 pixels wide and 4 high, and each band of blocks starts three colours
            // further on. At x = 12, y = 9 the index is 2 + 2 * 3 = 8, the colour 0x7F3F1F. The
            // five bands together show all twelve colours.
            const uint32_t c = flat[(x / 5 + (y / 4) * 3) % 12];
            uint8_t* p = few.at(y, x);
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    images.push_back({"few-colours", few});
    // One row and one column make the height or width 1, the case the divisors in gradient are
    // guarded for.
    images.push_back({"one-row", gradient(509, 1, 40)});
    images.push_back({"one-column", gradient(1, 401, 40)});
    return images;
}

// The value goes in unshifted and unmasked, so it must lie within flagShadingMask or it would set
// other flags.
void shading(FilterParameters& p, int value) {
    p.flags = uint16_t((p.flags & ~flagShadingMask) | value);
}

// Switches diffusion on and sets its strength together. Strength 0 still leaves errorDiffusion at
// 1, and negative strengths are passed on as they are.
void diffuse(FilterParameters& p, int strength) {
    p.errorDiffusion = 1;
    p.diffusionStrength = int16_t(strength);
}

// The order here is the order of the printed lines, and the names are what --case looks for. Names
// must stay unique: with two alike, a single-case run would do both and the second would overwrite
// the first one's output.
std::vector<Setting> settings() {
    std::vector<Setting> list;
    auto add = [&list](std::string name, std::function<void(FilterParameters&)> change,
                       bool selection = false) {
        list.push_back({std::move(name), std::move(change), selection});
    };
    add("defaults", [](FilterParameters&) {});
    add("high", [](FilterParameters& p) { shading(p, 0); });
    add("medium", [](FilterParameters& p) { shading(p, 1); });
    // The loop variable is captured by value because the change runs long after the loop has
    // ended.
    for (int colours : {2, 8, 16})
        add("colours" + std::to_string(colours),
            [colours](FilterParameters& p) { p.numberOfColors = int16_t(colours); });
    add("high-colours16", [](FilterParameters& p) {
        shading(p, 0);
        p.numberOfColors = 16;
    });
    add("emphasis-100", [](FilterParameters& p) { p.emphasis100 = -100; });
    add("emphasis+100", [](FilterParameters& p) { p.emphasis100 = 100; });
    add("input-gamma75", [](FilterParameters& p) { p.inputGamma100 = 75; });
    add("input-gamma300", [](FilterParameters& p) { p.inputGamma100 = 300; });
    add("display-gamma75", [](FilterParameters& p) { p.displayGamma100 = 75; });
    add("display-gamma300", [](FilterParameters& p) { p.displayGamma100 = 300; });
    add("gammas75-300-emphasis+100", [](FilterParameters& p) {
        p.inputGamma100 = 75;
        p.displayGamma100 = 300;
        p.emphasis100 = 100;
    });
    add("gammas300-75-emphasis-100", [](FilterParameters& p) {
        p.inputGamma100 = 300;
        p.displayGamma100 = 75;
        p.emphasis100 = -100;
    });
    add("standard", [](FilterParameters& p) { p.flags = uint16_t(p.flags | flagStandardCie); });
    add("standard-colours16-gamma300", [](FilterParameters& p) {
        p.flags = uint16_t(p.flags | flagStandardCie);
        p.numberOfColors = 16;
        p.inputGamma100 = 300;
    });
    add("no-dark-linear", [](FilterParameters& p) { p.flags = uint16_t(p.flags & ~flagDarkLinear); });
    for (int order : {0, 2, 3})
        add("sort" + std::to_string(order), [order](FilterParameters& p) {
            // The sort order is kept above the two lowest bits of the flags: order 2 goes in as 8
            // and order 3 as 12. The old order is cleared first, since the OR alone would mix the
            // two.
            p.flags = uint16_t((p.flags & ~flagSortOrderMask) | (order << 2));
        });
    add("wide-thresholds-weights", [](FilterParameters& p) {
        p.lumaLower = 0;
        p.lumaUpper = 255;
        p.blueLower = p.redLower = 0;
        p.blueUpper = p.redUpper = 255;
        p.redWeight10 = -10;
        p.blueWeight10 = 40;
    });
    add("selection", [](FilterParameters&) {}, true);
    add("selection-diffusion100", [](FilterParameters& p) { diffuse(p, 100); }, true);
    // Five strengths by four colour counts give twenty cases, named like "diffusion-60-colours16".
    for (int strength : {100, 75, 33, -60, 0})
        for (int colours : {256, 16, 8, 2})
            add("diffusion" + std::to_string(strength) + "-colours" + std::to_string(colours),
                [strength, colours](FilterParameters& p) {
                    diffuse(p, strength);
                    p.numberOfColors = int16_t(colours);
                });
    add("diffusion90-high", [](FilterParameters& p) {
        diffuse(p, 90);
        shading(p, 0);
    });
    add("diffusion100-medium-colours8", [](FilterParameters& p) {
        diffuse(p, 100);
        shading(p, 1);
        p.numberOfColors = 8;
    });
    add("diffusion100-standard", [](FilterParameters& p) {
        diffuse(p, 100);
        p.flags = uint16_t(p.flags | flagStandardCie);
    });
    add("diffusion100-gammas300-75", [](FilterParameters& p) {
        diffuse(p, 100);
        p.inputGamma100 = 300;
        p.displayGamma100 = 75;
    });
    add("diffusion75-emphasis-100-colours16", [](FilterParameters& p) {
        diffuse(p, 75);
        p.emphasis100 = -100;
        p.numberOfColors = 16;
    });
    add("diffusion100-emphasis+100-gamma75", [](FilterParameters& p) {
        diffuse(p, 100);
        p.emphasis100 = 100;
        p.inputGamma100 = 75;
    });
    return list;
}

// 64-bit FNV-1a.
struct Digest {
    uint64_t value = 14695981039346656037ull;
    // The value carries on from one call to the next, so adding the pixels and then the block
    // gives the digest of both in a row. The product wraps modulo 2 to the 64th, as unsigned
    // arithmetic does everywhere.
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

// Holds copies, because the host that made them is gone when runCase returns.
struct Outcome {
    int16_t result = 0;
    host::Image image;
    std::vector<uint8_t> block;
};

// Each case gets a host of its own, so neither the image nor the block is handed on from the case
// before. If a selector fails, its code becomes the result, and the image and block are still
// returned as they stand, so a failing case has a digest too.
Outcome runCase(PluginEntryProc entry, const host::Image& image, const Setting& setting) {
    host::Host filterHost(entry);
    filterHost.setImage(image);
    if (setting.selection) {
        // Rows and columns from a fifth in to a fifth from the end, at least one.
        const int16_t top = int16_t(image.height / 5), left = int16_t(image.width / 5);
        filterHost.filterRect = {top, left, int16_t(image.height - image.height / 5),
                                 int16_t(image.width - image.width / 5)};
    }
    Outcome outcome;
    outcome.result = filterHost.call(filterSelectorParameters);
    if (outcome.result == noErr) {
        auto* parameters = static_cast<FilterParameters*>(filterHost.parameterHandle()->block);
        parameters->dialogPending = 0;
        parameters->flags =
            uint16_t(parameters->flags & ~(flagRemindRgbMode | flagRemindFewColors));
        // Comes after the reminders are cleared and before the filter runs: the Parameters call
        // would otherwise overwrite it with the defaults.
        setting.change(*parameters);
        outcome.result = filterHost.runFilter();
    }
    outcome.image = filterHost.image;
    outcome.block = filterHost.parameterBytes();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> photographs;
    std::string onlyCase, output;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--case") == 0 && i + 2 < argc) {
            onlyCase = argv[i + 1];
            output = argv[i + 2];
            // Skips the case name and the output path; the loop's own step skips the option
            // itself.
            i += 2;
        } else {
            photographs.push_back(argv[i]);
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE PHOTO.ppm... [--case NAME OUTPUT.ppm]\n", argv[0]);
        return 1;
    }
    std::vector<NamedImage> images;
    for (const std::string& path : photographs) {
        NamedImage photo;
        // Looks for both separators, so a photograph has the same case name whichever kind of path
        // it was given by.
        const size_t slash = path.find_last_of("/\\");
        photo.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        // Cuts the last four characters, the length of ".ppm", whatever they are:
        // "photos/beach.ppm" becomes "beach". A name of four characters or fewer stays whole.
        if (photo.name.size() > 4) photo.name.resize(photo.name.size() - 4);
        std::string error;
        if (!cli::readPpmFile(path, &photo.image, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        images.push_back(std::move(photo));
    }
    for (NamedImage& image : syntheticImages()) images.push_back(std::move(image));

    PluginEntryProc entry = nullptr;
    // Declared outside the loading block because the entry belongs to the loaded module, which has
    // to stay loaded until the last case has run.
    std::unique_ptr<host::PluginModule> module;
#ifdef ZELVO_LINKED_MODULE
    if (std::strcmp(argv[1], "--linked") == 0) entry = &ENTRYPOINT;
#endif
    if (entry == nullptr) {
        std::string error;
        module = host::PluginModule::load(argv[1], &error);
        if (!module) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        entry = module->entry();
    }
    bool found = false;
    for (const NamedImage& image : images)
        for (const Setting& setting : settings()) {
            const std::string name = image.name + "." + setting.name;
            // In a single-case run the others are passed over before any filtering.
            if (!onlyCase.empty() && name != onlyCase) continue;
            found = true;
            Outcome outcome = runCase(entry, image.image, setting);
            if (!onlyCase.empty()) {
                if (!writePpm(output, outcome.image)) {
                    std::fprintf(stderr, "cannot write %s\n", output.c_str());
                    return 1;
                }
                continue;
            }
            Digest digest;
            digest.add(outcome.image.pixels.data(), outcome.image.pixels.size());
            digest.add(outcome.block.data(), outcome.block.size());
            std::printf("%s %d %016llx\n", name.c_str(), outcome.result,
                        static_cast<unsigned long long>(digest.value));
        }
    // The synthetic images are always there, so without --case something is always found; this is
    // reached only for a name that matches nothing.
    if (!found) {
        std::fprintf(stderr, "no case named %s\n", onlyCase.c_str());
        return 1;
    }
    // Flushing here turns a failed write of the buffered lines into a failing exit code, so a
    // cut-off list does not pass for a complete one.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
