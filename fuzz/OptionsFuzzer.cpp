// Fuzz target: the command line. The input is split at NUL bytes into
// arguments for the tool's own main (Main.cpp built with main renamed).
// Words that are not options become one of a few fixed paths in a scratch
// directory (a small PNG and PPM, a parameter block, outputs, a missing
// file), so that no input makes the tool read or write elsewhere; batch runs
// (--out-dir), which fork workers, are left out. Words kept as they are (a
// number) may still name a file (--save-params 16, or OUTPUT with --format):
// the target runs in the scratch directory, so those land there too
// (scripts/fuzz.sh gives libFuzzer absolute paths for that reason). Standard
// input ("-") is the small PNG, opened again for every run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/ImageFiles.h"

int zelvocolorMain(int argc, char** argv);

namespace {

std::string scratch;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The inputs, written again before every run: a run may have replaced them.
void fillScratch() {
    std::string ppm = "P6\n4 3\n255\n";
    for (int index = 0; index < 12; ++index)
        ppm += std::string{char(index * 20), char(255 - index * 20), char(index * 7)};
    writeFile(scratch + "/in.ppm", ppm);
    host::Image image(4, 3, 4);  // RGBA: the alpha plane goes through the run too
    for (size_t index = 0; index < image.pixels.size(); ++index)
        image.pixels[index] = uint8_t(index * 53);
    std::vector<uint8_t> png;
    std::string error;
    if (!cli::encodePng(image, &png, &error)) std::abort();
    writeFile(scratch + "/in.png", std::string(png.begin(), png.end()));
    std::string block(38, '\0');
    block[30] = 16;  // numberOfColors
    writeFile(scratch + "/block.bin", block);
}

std::string pathFor(const std::string& word) {
    static const char* const names[] = {"in.png", "in.ppm", "out.png", "out.ppm",
                                        "block.bin", "saved.bin", "missing.png", "OUT.PNG"};
    unsigned sum = 0;
    for (unsigned char c : word) sum = sum * 31 + c;
    return scratch + "/" + names[sum % (sizeof(names) / sizeof(names[0]))];
}

// Numbers, ranges and keywords stay as they are.
bool plainValue(const std::string& word) {
    if (word.empty() || word.size() > 24) return false;
    for (unsigned char c : word)
        if (!(std::isalnum(c) || c == '.' || c == ',' || c == '+' || c == '-')) return false;
    return std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.' ||
           word[0] == '+' || word == "high" || word == "medium" || word == "low" || word == "hsv" ||
           word == "lab" || word == "alb" || word == "none" || word == "nan" || word == "inf" ||
           word == "png" || word == "ppm";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (scratch.empty()) {
        char pattern[] = "/tmp/zelvo-fuzz-options-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        scratch = pattern;
        if (chdir(scratch.c_str()) != 0) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        });
    }
    fillScratch();
    if (std::freopen((scratch + "/in.png").c_str(), "rb", stdin) == nullptr) std::abort();
    std::vector<std::string> words{"zelvocolor"};
    std::string word;
    for (size_t index = 0; index <= size && words.size() < 32; ++index) {
        if (index < size && data[index] != 0) {
            word += char(data[index]);
            continue;
        }
        if (word.rfind("--out", 0) == 0 || word.rfind("--o", 0) == 0 ||
            word.find('/') != std::string::npos)
            ;  // batch runs and foreign paths are left out
        else if (word.rfind("-", 0) == 0 || plainValue(word))
            words.push_back(word);
        else
            words.push_back(pathFor(word));
        word.clear();
    }
    // --plugin takes a path: only the module of the build (the default) is loaded.
    for (size_t index = 1; index < words.size(); ++index)
        if (words[index].rfind("--plugin", 0) == 0 || words[index].rfind("--pl", 0) == 0)
            words[index] = "-q";
    std::vector<char*> argv;
    for (std::string& each : words) argv.push_back(&each[0]);
    argv.push_back(nullptr);
    zelvocolorMain(int(words.size()), argv.data());
    return 0;
}
