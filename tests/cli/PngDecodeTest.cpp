// Our PNG decoder (cli/PngDecode.h) against libspng's decoding of the same
// files: every colour type and bit depth, plain and interlaced, each of the
// five filters on a pass's first row and on later ones, the image data in
// one IDAT chunk and in many, images of one row or column, and images large
// enough for the second thread. Damaged files, whatever stage the damage is
// in, must get libspng's result and message from decodePng; our decoder must
// refuse the ones libspng refuses.
#include <cstring>
#include <random>

#include <spng.h>
#include <zlib.h>

#include "CliTestSupport.h"
#include "cli/PngDecode.h"

using namespace cli_testing;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t pixelLimit = 1000000000;

struct Kind {
    int colorType;
    int depth;
};

constexpr Kind everyKind[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

int channelsOf(int colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

std::string nameOf(const Kind& kind) {
    return "type " + std::to_string(kind.colorType) + ", " + std::to_string(kind.depth) + " bits";
}

// What a file is made of.
struct Recipe {
    Kind kind;
    int width = 13, height = 11;
    bool interlaced = false;
    // Row r of pass p is filtered with (p + r + filterShift) % 5, or with
    // `filter` for every row when it is 0 to 4.
    int filterShift = 0;
    int filter = -1;
    size_t idatPiece = 0;    // IDAT chunks of this many bytes; 0: one chunk
    int paletteEntries = 0;  // 0: 2^depth, at most 256
    int paletteAlphas = 0;   // tRNS entries of a palette
    bool keyed = false;      // grey or RGB: a tRNS colour that the image holds
    int level = 6;
    // Samples of so many values (0: any): repeats that inflate copies from far back.
    uint32_t values = 0;
};

struct Geometry {
    uint32_t width, height, left, top, across, down;
};

std::vector<Geometry> passesOf(uint32_t width, uint32_t height, bool interlaced) {
    if (!interlaced) return {{width, height, 0, 0, 1, 1}};
    static constexpr uint32_t left[7] = {0, 4, 0, 2, 0, 1, 0}, top[7] = {0, 0, 4, 0, 2, 0, 1},
                              across[7] = {8, 8, 4, 4, 2, 2, 1}, down[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<Geometry> passes;
    for (int p = 0; p < 7; ++p)
        if (width > left[p] && height > top[p])
            passes.push_back({(width - left[p] + across[p] - 1) / across[p],
                              (height - top[p] + down[p] - 1) / down[p], left[p], top[p], across[p],
                              down[p]});
    return passes;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A row filtered as an encoder does it (`above` the row before, unfiltered).
Bytes filtered(int type, const Bytes& row, const Bytes& above, size_t unit) {
    Bytes out(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= unit ? row[i - unit] : 0, b = above[i],
                  c = i >= unit ? above[i - unit] : 0;
        const int predicted = type == 1   ? a
                              : type == 2 ? b
                              : type == 3 ? (a + b) / 2
                              : type == 4 ? paeth(a, b, c)
                                          : 0;
        out[i] = uint8_t(row[i] - predicted);
    }
    return out;
}

Bytes compressed(const Bytes& raw, int level) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// The filtered rows of an image of random samples, and the chunks before them.
struct Made {
    std::vector<Bytes> before;  // IHDR, PLTE, tRNS
    Bytes rows;                 // filter bytes and rows, as inflated
};

Made make(const Recipe& recipe, uint32_t seed) {
    std::mt19937 random(seed);
    const Kind kind = recipe.kind;
    const int channels = channelsOf(kind.colorType);
    const int entries =
        kind.colorType == 3
            ? (recipe.paletteEntries > 0 ? recipe.paletteEntries : std::min(256, 1 << kind.depth))
            : 0;
    const uint32_t largest = kind.colorType == 3 ? uint32_t(entries - 1) : (1u << kind.depth) - 1;
    std::vector<uint32_t> samples(size_t(recipe.width) * size_t(recipe.height) * size_t(channels));
    for (uint32_t& sample : samples) {
        sample = uint32_t(random()) % (largest + 1);
        if (recipe.values != 0) sample = sample % recipe.values * (largest / recipe.values);
    }

    Made made;
    Bytes header = headerData(uint32_t(recipe.width), uint32_t(recipe.height), uint8_t(kind.depth),
                              uint8_t(kind.colorType));
    header[12] = recipe.interlaced ? 1 : 0;
    made.before.push_back(chunk("IHDR", header));
    if (kind.colorType == 3) {
        Bytes palette;
        for (int k = 0; k < 3 * entries; ++k) palette.push_back(uint8_t(random()));
        made.before.push_back(chunk("PLTE", palette));
        if (recipe.paletteAlphas > 0) {
            Bytes alphas;
            for (int k = 0; k < recipe.paletteAlphas; ++k) alphas.push_back(uint8_t(random()));
            made.before.push_back(chunk("tRNS", alphas));
        }
    }
    if (recipe.keyed) {  // the first pixel's colour
        Bytes key;
        for (int c = 0; c < channels; ++c) {
            key.push_back(uint8_t(samples[size_t(c)] >> 8));
            key.push_back(uint8_t(samples[size_t(c)]));
        }
        made.before.push_back(chunk("tRNS", key));
    }

    const size_t bits = size_t(channels) * size_t(kind.depth);
    const size_t unit = std::max<size_t>(1, bits / 8);
    const std::vector<Geometry> passes =
        passesOf(uint32_t(recipe.width), uint32_t(recipe.height), recipe.interlaced);
    for (size_t p = 0; p < passes.size(); ++p) {
        const Geometry& pass = passes[p];
        const size_t rowBytes = (pass.width * bits + 7) / 8;
        Bytes above(rowBytes, 0);
        for (uint32_t r = 0; r < pass.height; ++r) {
            Bytes row(rowBytes, 0);
            size_t bit = 0;
            for (uint32_t k = 0; k < pass.width; ++k) {
                const size_t x = pass.left + k * pass.across, y = pass.top + r * pass.down;
                for (int c = 0; c < channels; ++c) {
                    const uint32_t sample =
                        samples[(y * size_t(recipe.width) + x) * size_t(channels) + size_t(c)];
                    if (kind.depth == 16) {
                        row[bit / 8] = uint8_t(sample >> 8);
                        row[bit / 8 + 1] = uint8_t(sample);
                    } else {
                        row[bit / 8] |= uint8_t(sample << (8 - kind.depth - bit % 8));
                    }
                    bit += size_t(kind.depth);
                }
            }
            const int type =
                recipe.filter >= 0 ? recipe.filter : int(p + r + size_t(recipe.filterShift)) % 5;
            made.rows.push_back(uint8_t(type));
            const Bytes out = filtered(type, row, above, unit);
            made.rows.insert(made.rows.end(), out.begin(), out.end());
            above = row;
        }
    }
    return made;
}

// The file: the chunks before, the stream in IDAT chunks of `piece` bytes (0:
// one), the chunks after (an IEND when none are given).
Bytes assemble(const std::vector<Bytes>& before, const Bytes& stream, size_t piece,
               std::vector<Bytes> after = {chunk("IEND", {})}) {
    std::vector<Bytes> chunks = before;
    if (piece == 0) piece = std::max<size_t>(stream.size(), 1);
    for (size_t at = 0; at < stream.size() || at == 0; at += piece)
        chunks.push_back(chunk(
            "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                          stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + piece)))));
    chunks.insert(chunks.end(), after.begin(), after.end());
    return png(chunks);
}

Bytes fileOf(const Recipe& recipe, uint32_t seed) {
    const Made made = make(recipe, seed);
    return assemble(made.before, compressed(made.rows, recipe.level), recipe.idatPiece);
}

void expectSameImage(const cli::InputImage& ours, const cli::InputImage& theirs,
                     const std::string& name) {
    EXPECT_EQ(ours.image.width, theirs.image.width) << name;
    EXPECT_EQ(ours.image.height, theirs.image.height) << name;
    EXPECT_EQ(ours.image.planes, theirs.image.planes) << name;
    EXPECT_EQ(ours.kind, theirs.kind) << name;
    EXPECT_EQ(ours.notices, theirs.notices) << name;
    EXPECT_TRUE(ours.image.pixels == theirs.image.pixels) << name;
}

// Our decoder must decode the file, to libspng's image.
void expectDecodedAsLibspng(const Bytes& file, const std::string& name) {
    cli::InputImage ours, theirs;
    std::string error;
    ASSERT_TRUE(cli::decodePngThroughLibspng(file, &theirs, &error, pixelLimit))
        << name << ": " << error;
    ASSERT_TRUE(cli::decodePngDirectly(file, &ours, pixelLimit)) << name;
    expectSameImage(ours, theirs, name);
}

// What libspng makes of a damaged file, as seen: it decodes it, refuses it,
// or either, by where the damage falls (it checks the Adler-32 only when its
// inflate reaches it with the last row).
enum class Libspng { decodes, refuses, either };

// decodePng must give libspng's result and message; our decoder must refuse
// what libspng refuses.
void expectLibspngResult(const Bytes& file, const std::string& name, Libspng expected) {
    cli::InputImage combined, theirs, ours;
    std::string combinedError, theirError;
    const bool decoded = cli::decodePng(file, &combined, &combinedError, pixelLimit);
    const bool libspngDecodes =
        cli::decodePngThroughLibspng(file, &theirs, &theirError, pixelLimit);
    if (expected != Libspng::either) {
        EXPECT_EQ(libspngDecodes, expected == Libspng::decodes) << name << ": " << theirError;
    }
    EXPECT_EQ(decoded, libspngDecodes) << name << ": " << combinedError;
    EXPECT_EQ(combinedError, theirError) << name;
    if (decoded && libspngDecodes) expectSameImage(combined, theirs, name);
    if (!libspngDecodes) {
        EXPECT_FALSE(cli::decodePngDirectly(file, &ours, pixelLimit)) << name;
    }
}

TEST(PngDecodeTest, EveryKindFilterAndLayoutDecodesAsLibspngDoes) {
    uint32_t seed = 1;
    for (const Kind& kind : everyKind)
        for (bool interlaced : {false, true})
            for (int shift = 0; shift < 5; ++shift) {
                Recipe recipe;
                recipe.kind = kind;
                recipe.interlaced = interlaced;
                recipe.filterShift = shift;
                recipe.idatPiece = shift % 2 == 1 ? 7 : 0;
                const std::string name = nameOf(kind) + (interlaced ? ", interlaced" : "") +
                                         ", filters from " + std::to_string(shift);
                expectDecodedAsLibspng(fileOf(recipe, seed++), name);
            }
}

TEST(PngDecodeTest, TransparencyOfEachKindDecodesAsLibspngDoes) {
    const struct {
        const char* name;
        Kind kind;
        int paletteEntries, paletteAlphas;
        bool keyed;
    } cases[] = {
        {"grey 1-bit key", {0, 1}, 0, 0, true},
        {"grey 4-bit key", {0, 4}, 0, 0, true},
        {"grey 8-bit key", {0, 8}, 0, 0, true},
        {"grey 16-bit key", {0, 16}, 0, 0, true},
        {"RGB 8-bit key", {2, 8}, 0, 0, true},
        {"RGB 16-bit key", {2, 16}, 0, 0, true},
        {"palette, fewer alphas", {3, 8}, 200, 17, false},
        {"palette, every alpha", {3, 2}, 4, 4, false},
        {"palette, alphas cut to the palette", {3, 4}, 9, 12, false},
        {"palette, fewer entries than the depth holds", {3, 8}, 3, 0, false},
    };
    uint32_t seed = 100;
    for (const auto& c : cases)
        for (bool interlaced : {false, true}) {
            Recipe recipe;
            recipe.kind = c.kind;
            recipe.interlaced = interlaced;
            recipe.paletteEntries = c.paletteEntries;
            recipe.paletteAlphas = c.paletteAlphas;
            recipe.keyed = c.keyed;
            expectDecodedAsLibspng(fileOf(recipe, seed++),
                                   std::string(c.name) + (interlaced ? ", interlaced" : ""));
        }
}

TEST(PngDecodeTest, OneRowOneColumnAndOnePixelDecodeAsLibspngDoes) {
    uint32_t seed = 200;
    for (const Kind& kind : everyKind)
        for (bool interlaced : {false, true})
            for (const auto& size : {std::pair<int, int>{1, 1}, {1, 9}, {9, 1}, {2, 3}})
                for (int filter = 0; filter < 5; ++filter) {
                    Recipe recipe;
                    recipe.kind = kind;
                    recipe.interlaced = interlaced;
                    recipe.width = size.first;
                    recipe.height = size.second;
                    recipe.filter = filter;
                    expectDecodedAsLibspng(fileOf(recipe, seed++),
                                           nameOf(kind) + (interlaced ? ", interlaced " : " ") +
                                               std::to_string(size.first) + " x " +
                                               std::to_string(size.second) + ", filter " +
                                               std::to_string(filter));
                }
}

// Over 4 MiB of rows: undone on a second thread behind the inflate.
TEST(PngDecodeTest, LargeImagesDecodeAsLibspngDoes) {
    const struct {
        Kind kind;
        int width, height;
        bool interlaced;
        int filter;
    } cases[] = {
        {{2, 8}, 1501, 1003, false, -1}, {{2, 8}, 1300, 1100, false, 4},
        {{6, 8}, 1100, 1000, false, 3},  {{2, 8}, 1300, 1100, true, -1},
        {{6, 16}, 700, 800, false, -1},  {{0, 8}, 2100, 2100, false, 1},
        {{3, 8}, 2100, 2050, true, 2},
    };
    uint32_t seed = 300;
    for (const auto& c : cases) {
        Recipe recipe;
        recipe.kind = c.kind;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.interlaced = c.interlaced;
        recipe.filter = c.filter;
        recipe.idatPiece = 65536;
        recipe.level = 1;
        recipe.values = 3;
        expectDecodedAsLibspng(fileOf(recipe, seed++),
                               nameOf(c.kind) + " " + std::to_string(c.width) + " x " +
                                   std::to_string(c.height) + (c.interlaced ? ", interlaced" : ""));
    }
}

// A file changed at one stage, everything else (CRCs included) left right.
struct Damage {
    const char* name;
    Libspng libspng;
    bool plainOnly;  // rows of one length
    // Changes the inflated rows, the zlib stream or the chunks after the IDAT
    // chunks; the chunks before them are those made.
    void (*rows)(Bytes* rows);
    void (*stream)(Bytes* stream);
    std::vector<Bytes> (*after)();
};

void flipAt(Bytes* bytes, size_t at) { (*bytes)[at] ^= 0x5A; }

// The file with the CRC of its `n`th IDAT chunk (from 0) made wrong.
Bytes withBadCrc(Bytes file, int n) {
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = cli::bigEndian32(&file[at]);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0 && n-- == 0) {
            file[at + 8 + length + 3] ^= 1;
            break;
        }
        at += 12 + length;
    }
    return file;
}

const Damage damages[] = {
    {"a filter type of 5 in the first row", Libspng::refuses, false, [](Bytes* r) { (*r)[0] = 5; },
     nullptr, nullptr},
    {"a filter type of 255 in the last row", Libspng::refuses, true,
     [](Bytes* r) {
         // The last filter byte: rows are equal in a plain image.
         const size_t rowStep = r->size() / 11;
         (*r)[r->size() - rowStep] = 255;
     },
     nullptr, nullptr},
    {"rows beyond the image in the stream", Libspng::decodes, false,
     [](Bytes* r) { r->insert(r->end(), 100, 7); }, nullptr, nullptr},
    {"a row short", Libspng::refuses, false, [](Bytes* r) { r->resize(r->size() - 30); }, nullptr,
     nullptr},
    {"a byte short", Libspng::refuses, false, [](Bytes* r) { r->pop_back(); }, nullptr, nullptr},
    {"a window of 64 KiB", Libspng::refuses, false, nullptr,
     [](Bytes* s) {
         (*s)[0] = 0x88;
         (*s)[1] = uint8_t(31 - (0x88 * 256) % 31);
     },
     nullptr},
    {"a preset dictionary", Libspng::refuses, false, nullptr,
     [](Bytes* s) {
         (*s)[1] = uint8_t(((*s)[1] & 0xC0) | 0x20);
         (*s)[1] = uint8_t((*s)[1] + (31 - ((*s)[0] * 256 + (*s)[1]) % 31) % 31);
     },
     nullptr},
    {"not deflate", Libspng::refuses, false, nullptr,
     [](Bytes* s) {
         (*s)[0] = 0x79;
         (*s)[1] = uint8_t((31 - (0x79 * 256) % 31) % 31);
     },
     nullptr},
    {"a wrong Adler-32", Libspng::either, false, nullptr, [](Bytes* s) { s->back() ^= 1; },
     nullptr},
    {"no Adler-32", Libspng::decodes, false, nullptr, [](Bytes* s) { s->resize(s->size() - 4); },
     nullptr},
    {"bytes after the stream", Libspng::decodes, false, nullptr,
     [](Bytes* s) {
         s->insert(s->end(), {1, 2, 3});
     },
     nullptr},
    {"the stream cut in the middle", Libspng::refuses, false, nullptr,
     [](Bytes* s) { s->resize(s->size() / 2); }, nullptr},
    {"a damaged byte in the middle of the stream", Libspng::either, false, nullptr,
     [](Bytes* s) { flipAt(s, s->size() / 2); }, nullptr},
    {"a damaged byte near the start of the stream", Libspng::either, false, nullptr,
     [](Bytes* s) { flipAt(s, 3); }, nullptr},
    {"a further IDAT chunk of other data", Libspng::decodes, false, nullptr, nullptr,
     [] {
         return std::vector<Bytes>{chunk("IDAT", {1, 2, 3, 4}), chunk("IEND", {})};
     }},
    {"an IEND with data", Libspng::refuses, false, nullptr, nullptr,
     [] { return std::vector<Bytes>{chunk("IEND", {0})}; }},
    {"a palette after the image data", Libspng::decodes, false, nullptr, nullptr,
     [] {
         return std::vector<Bytes>{chunk("PLTE", {1, 2, 3}), chunk("IEND", {})};
     }},
    {"an unknown critical chunk after the image data", Libspng::refuses, false, nullptr, nullptr,
     [] {
         return std::vector<Bytes>{chunk("ABCD", {1}), chunk("IEND", {})};
     }},
    {"a side chunk after the image data", Libspng::decodes, false, nullptr, nullptr,
     [] {
         return std::vector<Bytes>{chunk("tEXt", {'a', 0, 'b'}), chunk("IEND", {})};
     }},
};

TEST(PngDecodeTest, DamageAtEachStageGetsLibspngsResultAndMessage) {
    for (const Kind kind : {Kind{2, 8}, Kind{0, 16}, Kind{3, 4}})
        for (bool interlaced : {false, true})
            for (const Damage& damage : damages) {
                Recipe recipe;
                recipe.kind = kind;
                recipe.interlaced = interlaced;
                recipe.idatPiece = 50;
                Made made = make(recipe, 7);
                if (interlaced && damage.plainOnly) continue;
                if (damage.rows != nullptr) damage.rows(&made.rows);
                Bytes stream = compressed(made.rows, 6);
                if (damage.stream != nullptr) damage.stream(&stream);
                const Bytes file =
                    damage.after != nullptr
                        ? assemble(made.before, stream, recipe.idatPiece, damage.after())
                        : assemble(made.before, stream, recipe.idatPiece);
                expectLibspngResult(
                    file, nameOf(kind) + (interlaced ? ", interlaced: " : ": ") + damage.name,
                    damage.libspng);
            }
}

// The IDAT chunks' CRCs are ours to check in a file our decoder reads: a
// wrong one, in the first, a middle or the last chunk, small image or large,
// gets libspng's word for it.
TEST(PngDecodeTest, AWrongCrcInTheImageDataIsTheFileFault) {
    for (const auto& size : {std::pair<int, int>{13, 11}, {1500, 1100}}) {
        Recipe recipe;
        recipe.kind = {2, 8};
        recipe.width = size.first;
        recipe.height = size.second;
        recipe.idatPiece = size.first > 100 ? 65536 : 20;
        recipe.level = 1;
        const Bytes file = fileOf(recipe, 41);
        int chunks = 0;
        for (size_t at = 8; at + 12 <= file.size(); at += 12 + cli::bigEndian32(&file[at]))
            chunks += std::memcmp(&file[at + 4], "IDAT", 4) == 0;
        ASSERT_GT(chunks, 2);
        for (int n : {0, chunks / 2, chunks - 1}) {
            const std::string name = std::to_string(size.first) + " x " +
                                     std::to_string(size.second) + ", IDAT chunk " +
                                     std::to_string(n);
            expectLibspngResult(withBadCrc(file, n), name, Libspng::refuses);
            cli::InputImage input;
            std::string error;
            EXPECT_FALSE(cli::decodePng(withBadCrc(file, n), &input, &error, pixelLimit));
            EXPECT_EQ(error, "corrupt PNG: bad CRC in chunk IDAT") << name;
        }
    }
}

// The same in images large enough for the second thread: it finds a bad row
// while the inflate goes on, or the inflate fails while it waits.
TEST(PngDecodeTest, DamageInALargeImageGetsLibspngsResultAndMessage) {
    Recipe recipe;
    recipe.kind = {2, 8};
    recipe.width = 1500;
    recipe.height = 1100;
    recipe.idatPiece = 65536;
    recipe.level = 1;
    const Made made = make(recipe, 11);
    const size_t rowStep = made.rows.size() / size_t(recipe.height);
    const struct {
        const char* name;
        size_t badFilterRow;  // 0: none
        bool cut;             // the stream cut at two thirds
        bool wrongAdler;
    } cases[] = {
        {"a bad filter type at row 700", 700, false, false},
        {"a bad filter type in the last row", 1099, false, false},
        {"the stream cut at two thirds", 0, true, false},
        {"a wrong Adler-32", 0, false, true},
    };
    for (const auto& c : cases) {
        Bytes rows = made.rows;
        if (c.badFilterRow != 0) rows[c.badFilterRow * rowStep] = 9;
        Bytes stream = compressed(rows, 1);
        if (c.cut) stream.resize(stream.size() * 2 / 3);
        if (c.wrongAdler) stream.back() ^= 1;
        expectLibspngResult(assemble(made.before, stream, recipe.idatPiece), c.name,
                            Libspng::refuses);
    }
}

// What libspng reads its own way goes to it: a palette index without an
// entry, a tRNS colour beyond the bit depth.
TEST(PngDecodeTest, SamplesLibspngReadsItsOwnWayAreLeftToIt) {
    Recipe palette;
    palette.kind = {3, 8};
    palette.paletteEntries = 5;
    Made made = make(palette, 21);
    made.rows[1 + 3] = 200;  // row 0 is unfiltered (shift 0): pixel 3's index
    const Bytes indexFile = assemble(made.before, compressed(made.rows, 6), 0);
    cli::InputImage ours;
    EXPECT_FALSE(cli::decodePngDirectly(indexFile, &ours, pixelLimit));
    expectLibspngResult(indexFile, "a palette index without an entry", Libspng::decodes);

    Recipe grey;
    grey.kind = {0, 2};
    Made keyed = make(grey, 22);
    keyed.before.push_back(chunk("tRNS", {0, 7}));
    const Bytes keyFile = assemble(keyed.before, compressed(keyed.rows, 6), 0);
    EXPECT_FALSE(cli::decodePngDirectly(keyFile, &ours, pixelLimit));
    expectLibspngResult(keyFile, "a 2-bit grey image keyed to 7", Libspng::decodes);
}

// Today's words for the faults, as libspng gives them.
TEST(PngDecodeTest, FaultsInTheImageDataAreWordedAsBefore) {
    Recipe recipe;
    recipe.kind = {2, 8};
    Made made = make(recipe, 31);
    Bytes badFilter = made.rows;
    badFilter[0] = 5;
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"bad filter", assemble(made.before, compressed(badFilter, 6), 0),
         "corrupt or truncated PNG: invalid scanline filter"},
        {"short stream",
         assemble(made.before, compressed(Bytes(made.rows.begin(), made.rows.end() - 40), 6), 0),
         "corrupt or truncated PNG: IDAT stream too short"},
        {"window",
         assemble(
             made.before,
             [&] {
                 Bytes stream = compressed(made.rows, 6);
                 stream[0] = 0x88;
                 stream[1] = uint8_t(31 - (0x88 * 256) % 31);
                 return stream;
             }(),
             0),
         "corrupt or truncated PNG: IDAT stream error"},
    };
    for (const auto& c : cases) {
        cli::InputImage input;
        std::string error;
        EXPECT_FALSE(cli::decodeImage(c.file, &input, &error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
}

}  // namespace
