/*
 * Runs the command-line tool as a child process and supplies the files it reads and the means to
 * check what it writes. Each test works in a temporary directory made before it and removed after
 * it, and the runners differ in what the child gets: captured files, a terminal or a resource
 * limit. Well-formed PNG files go through libspng, while the chunk builders near the end assemble
 * them byte by byte, so that a test can also make broken ones. The reference run skips the tool
 * and drives the plug-in module inside the test process, which gives pixels to compare with the
 * tool's.
 */
#include "CliTestSupport.h"

#include "TestBytes.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <spng.h>
#include <zlib.h>

#include "parameters/FilterParameters.h"

extern char** environ;

namespace cli_testing {

// mkdtemp writes the unique name over the X's in place, so it needs a writable, null-terminated
// copy of the pattern. If it fails, the assertion leaves directory_ empty, which TearDown checks
// for.
void CliTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zelvocolor-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    directory_ = name.data();
}

// The error_code overload reports a failed removal instead of throwing, so cleaning up cannot fail
// a test. An empty name means that no directory was made.
void CliTest::TearDown() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

// Starts the tool, waits for it and returns its status with all that it printed. Output goes to
// files rather than pipes, so the child can never block on a full pipe while the parent waits.
ToolRun CliTest::run(const std::vector<std::string>& arguments,
                     const std::string& standardInput) {
    // The two capture files lie beside the scratch directory, not in it, for example
    // zelvocolor-test-ab12cd.out next to zelvocolor-test-ab12cd. Inside, they would show up in
    // files() and spoil checks of what the tool left behind.
    const std::string outPath = directory_ + "/../" +
                                std::filesystem::path(directory_).filename().string() + ".out";
    const std::string errPath = outPath.substr(0, outPath.size() - 4) + ".err";
    std::vector<std::string> all{ZELVOCOLOR_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change or go away until the
    // child is started. The list has to end with a null pointer.
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its three standard streams itself just before it runs the tool, so the
    // test's own streams stay untouched.
    posix_spawn_file_actions_addopen(&actions, 0, standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ToolRun result;
    pid_t child = 0;
    // If the child cannot be started, the status keeps the value that ToolRun begins with.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        // Death by a signal is reported the way shells do it: signal 11 gives 139, which stays
        // apart from the small statuses the tool returns itself.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](const std::string& file) {
        // A file that does not exist reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

// Sorted because directory order is not fixed. Subdirectories are listed by name but not entered.
std::vector<std::string> CliTest::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

host::Image manyColors(int width, int height, int planes) {
    return testing_support::syntheticImage(width, height, planes);
}

host::Image fewColors(int width, int height, const std::vector<uint32_t>& colors, int planes) {
    return testing_support::paletteImage(width, height, colors, planes);
}

// Encodes samples in exactly the colour type and depth given, so they must already be packed rows
// of that format. A failed assertion ends this function but not its caller, which goes on without
// the file.
void writePng(const std::string& path, int width, int height, int colorType, int bitDepth,
              const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette,
              const std::vector<uint8_t>& paletteAlpha) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    // Has to be set before encoding, since the finished file is fetched from libspng's memory
    // below.
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.bit_depth = uint8_t(bitDepth);
    header.color_type = uint8_t(colorType);
    ASSERT_EQ(spng_set_ihdr(context, &header), 0);
    if (!palette.empty()) {
        spng_plte plte{};
        // The palette is a flat list of red, green and blue, so 6 bytes make 2 entries. The
        // structure has room for 256.
        plte.n_entries = uint32_t(palette.size() / 3);
        for (uint32_t entry = 0; entry < plte.n_entries; ++entry) {
            plte.entries[entry].red = palette[entry * 3];
            plte.entries[entry].green = palette[entry * 3 + 1];
            plte.entries[entry].blue = palette[entry * 3 + 2];
        }
        ASSERT_EQ(spng_set_plte(context, &plte), 0);
    }
    if (!paletteAlpha.empty()) {
        spng_trns trns{};
        // Alpha values belong to the first palette entries in order. There may be fewer of them
        // than colours, and PNG treats the remaining entries as opaque.
        trns.n_type3_entries = uint32_t(paletteAlpha.size());
        std::copy(paletteAlpha.begin(), paletteAlpha.end(), trns.type3_alpha);
        ASSERT_EQ(spng_set_trns(context, &trns), 0);
    }
    // SPNG_FMT_PNG takes the samples in the format the header names, with no conversion, and the
    // finalize flag adds the closing chunk.
    ASSERT_EQ(spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(context, &length, &error);
    ASSERT_NE(buffer, nullptr);
    writeBytes(path, std::vector<uint8_t>(static_cast<uint8_t*>(buffer),
                                          static_cast<uint8_t*>(buffer) + length));
    // The buffer passed to the caller when it was fetched, so freeing the context would not
    // release it.
    std::free(buffer);
    spng_ctx_free(context);
}

void writeRgbPng(const std::string& path, const host::Image& image) {
    writePng(path, image.width, image.height,
             image.planes == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, 8,
             image.pixels);
}

void writePpm(const std::string& path, const host::Image& image) {
    std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // P6 holds three samples a pixel, so a fourth plane is left out: with 4 planes, pixel 2 starts
    // at byte 8 and bytes 8 to 10 are copied.
    for (size_t index = 0; index < size_t(image.width) * image.height; ++index)
        bytes.insert(bytes.end(), &image.pixels[index * image.planes],
                     &image.pixels[index * image.planes] + 3);
    writeBytes(path, bytes);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A missing file gives an empty vector, just as an empty file does, so comparing two missing files
// would succeed.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// Decodes any PNG to 8-bit RGBA, while colorType, bitDepth and the palette still describe the file
// as stored. If a step up to the decoding fails, the result stays as DecodedPng begins, so callers
// see a failure as an unfilled picture.
DecodedPng readPng(const std::string& path) {
    DecodedPng png;
    std::vector<uint8_t> file = readBytes(path);
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr header{};
    size_t size = 0;
    // libspng reads from this buffer without copying it, so `file` has to outlive the context.
    if (spng_set_png_buffer(context, file.data(), file.size()) == 0 &&
        spng_get_ihdr(context, &header) == 0 &&
        spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
        std::vector<uint8_t> rgba(size);
        // The flag turns the file's transparency chunk into alpha values; without it such pixels
        // would come out opaque.
        if (spng_decode_image(context, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) {
            png.width = int(header.width);
            png.height = int(header.height);
            png.colorType = header.color_type;
            png.bitDepth = header.bit_depth;
            png.rgba = std::move(rgba);
            spng_plte plte{};
            // A nonzero result here just means that the file has no palette, which is normal for
            // true colour.
            if (spng_get_plte(context, &plte) == 0)
                for (uint32_t entry = 0; entry < plte.n_entries; ++entry)
                    png.palette.insert(png.palette.end(),
                                       {plte.entries[entry].red, plte.entries[entry].green,
                                        plte.entries[entry].blue});
            spng_trns trns{};
            png.hasTrns = spng_get_trns(context, &trns) == 0;
        }
    }
    spng_ctx_free(context);
    return png;
}

// Keeps the first `planes` of the four bytes of each pixel, so 3 drops the alpha and 4 keeps it.
host::Image imageOf(const DecodedPng& png, int planes) {
    host::Image image(png.width, png.height, planes);
    for (size_t index = 0; index < size_t(png.width) * png.height; ++index)
        std::memcpy(&image.pixels[index * planes], &png.rgba[index * 4], size_t(planes));
    return image;
}

host::Image readPpm(const std::string& path) {
    std::vector<uint8_t> file = readBytes(path);
    int width = 0, height = 0, maxval = 0, consumed = 0;
    // The header is looked for in the first 64 bytes only. The copy into a string gives sscanf the
    // terminating null that the file's bytes lack.
    std::string text(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
    // %n stores how many characters were read but is not counted in the result, so a complete
    // header gives 3.
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3)
        return host::Image();
    host::Image image(width, height, 3);
    // Exactly one whitespace byte separates the header from the pixels. For "P6\n20 20\n255\n"
    // consumed is 12, the newline is byte 12 and the pixels start at byte 13.
    size_t start = size_t(consumed) + 1;
    // A file cut short gives an empty image rather than a partly filled one.
    if (file.size() < start + image.pixels.size()) return host::Image();
    std::copy(file.begin() + long(start), file.begin() + long(start + image.pixels.size()),
              image.pixels.begin());
    return image;
}

int distinctColors(const host::Image& image) {
    std::set<uint32_t> colors;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* pixel = image.at(y, x);
            // Packs the three colour bytes into one number, so a fourth plane is ignored and
            // pixels that differ only in alpha count once.
            colors.insert(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
        }
    return int(colors.size());
}

// Runs the plug-in directly with the default parameters and only the number of colours changed. A
// module that cannot be loaded fails the test and gives an empty image.
host::Image referenceRun(const host::Image& image, int colors) {
    std::string error;
    auto module = host::PluginModule::load(ZELVO_MODULE_PATH, &error);
    if (!module) {
        ADD_FAILURE() << error;
        return host::Image();
    }
    // Mapped until the process ends, as in the tool: the plug-in's blocks live that long.
    dlopen(ZELVO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    host::Host host(module->entry());
    host.pluginMemory = module->globalMemory();
    host.setImage(image);
    std::vector<uint8_t> block = defaultBlock();
    setField(&block, offsetof(FilterParameters, numberOfColors), int16_t(colors));
    host.setParameterBytes(block);
    EXPECT_EQ(host.runFilter(), 0);
    return host.image;
}

std::vector<uint8_t> defaultBlock() { return testing_support::defaultParameterBytes(); }

// Reads a signed value stored low byte first, so the bytes FF FF give -1. The offset counts bytes,
// not fields.
int16_t field(const std::vector<uint8_t>& block, size_t offset) {
    return int16_t(testing_support::little16(block, offset));
}

// The counterpart of field(): 300 is stored as the bytes 2C 01.
void setField(std::vector<uint8_t>* block, size_t offset, int16_t value) {
    testing_support::setLittle16(block, offset, uint16_t(value));
}

// Runs the tool with a pseudo-terminal as its standard input, output and error, so it behaves as
// it would for a person at a screen. Both output streams arrive mixed in result.err. A null `term`
// removes TERM from the child's environment instead of setting it.
ToolRun runOnTerminal(const std::vector<std::string>& arguments, const char* term) {
    std::vector<std::string> all{ZELVOCOLOR_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    ToolRun result;
    int terminal = -1;
    // Rows first, then columns: a fixed size of 24 by 100 keeps output that depends on the width
    // the same on every machine.
    winsize size{24, 100, 0, 0};
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        if (term != nullptr)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        execv(argv[0], argv.data());
        // Reached only if the tool could not be started. _exit ends the child without running the
        // test program's own exit handlers in the copy.
        _exit(127);
    }
    if (child < 0) return result;
    char chunk[4096];
    // All output is read before waiting for the child, which could otherwise block on a full
    // terminal buffer and never end. On Linux the read fails, rather than returning 0, once the
    // child's side is closed, and either ends the loop.
    ssize_t got;
    while ((got = read(terminal, chunk, sizeof chunk)) > 0) result.err.append(chunk, size_t(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    // Unlike in run(), death by a signal is -1 here, whatever the signal was.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Sets the limit between fork and exec, so it binds the tool but not the test process. Only the
// status comes back, since the error output is thrown away.
int runLimited(const std::vector<std::string>& arguments, int resource, rlim_t value) {
    pid_t child = fork();
    if (child == 0) {
        // The soft and the hard limit are equal, so the tool cannot simply raise the first to the
        // second.
        rlimit limit{value, value};
        setrlimit(resource, &limit);
        std::vector<std::string> all{ZELVOCOLOR_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        // This descriptor stays open in the tool as well, so under a descriptor limit it takes up
        // one of the places.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void appendBigEndian(std::vector<uint8_t>* bytes, uint32_t value) {
    // Takes the highest byte first, as PNG stores its numbers: 0x01020304 becomes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(uint8_t(value >> shift));
}

// Builds one PNG chunk: length, type, data and checksum. The length counts the data alone, while
// the checksum covers the type and the data. No check is made that the content suits the type, so
// a test can build chunks that a decoder must refuse.
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data, bool goodCrc) {
    std::vector<uint8_t> bytes;
    appendBigEndian(&bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));  // NULL would restart it
    // Flipping one bit makes the stored checksum certain to be wrong while the rest of the chunk
    // stays intact.
    appendBigEndian(&bytes, uint32_t(goodCrc ? crc : crc ^ 1));
    return bytes;
}

std::vector<uint8_t> headerData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
    std::vector<uint8_t> data;
    appendBigEndian(&data, width);
    appendBigEndian(&data, height);
    // The three zeros are the compression, filter and interlace methods, which completes the 13
    // bytes of a header chunk. The values passed in are not checked, so impossible sizes and
    // depths can be written.
    data.insert(data.end(), {depth, colorType, 0, 0, 0});
    return data;
}

// Makes the zlib stream that an image data chunk holds. compressBound gives room for the worst
// case, and compress2 then puts the real length into `size`, to which the buffer is cut. For a
// valid picture each row of `raw` must begin with its filter byte.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// Puts the PNG signature before the chunks, in the order given. Nothing is added, so the closing
// chunk is there only if the caller passes it.
std::vector<uint8_t> png(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const std::vector<uint8_t>& part : chunks) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

size_t chunkOffset(const std::vector<uint8_t>& file, const char* type) {
    // Starts after the 8 signature bytes and steps over each chunk by its length plus 12, for the
    // length, type and checksum fields. A header chunk at 8 with 13 bytes of data puts the next
    // chunk at 33. The offset returned is that of the first match's length field, so its data
    // begins 8 bytes further on.
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 |
                                uint32_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
        at += 12 + length;
    }
    return std::string::npos;
}

}  // namespace cli_testing
