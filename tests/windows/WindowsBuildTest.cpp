// Checks of the cross-built ZelvoColor.8bf, 32-bit and 64-bit, read back with
// the tools a user of the DLL would have: its export and import lists
// (objdump -p) and its resources (icoutils' wrestool --raw), compared with
// what the native build makes from the same sources (the resource generator,
// StringTable.cpp). Every check runs on both modules.
//
// The Windows build directories come from the environment variables
// ZELVO_WINDOWS_BUILD and ZELVO_WINDOWS64_BUILD, else from the CMake cache
// variables of the same names. A missing build is a failure, not a skip: CI
// must not pass without it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "TestBytes.h"
#include "resources/DialogTemplates.h"
#include "resources/PropertyList.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace {

using testing_support::little16;
using testing_support::little32;

// What differs between the two modules.
struct Width {
    // Becomes the suffix of the test names and part of the generated files' names. GoogleTest
    // accepts letters, digits and underscores there, so it is "x64" while generatorWidth can be
    // "x86-64".
    const char* name;
    const char* buildVariable;  // environment variable naming the build directory
    const char* defaultBuild;
    const char* toolchain;
    const char* objdump;
    const char* objdumpFormat;
    uint16_t machine;
    uint16_t optionalHeaderMagic;
    // Property keys are 32-bit numbers stored low byte first, so the four characters read
    // backwards: wx86 lies in the file as "68xw", and 8664 as "4668".
    const char* storedEntryKey;  // the entry property's key as its bytes lie in the file
    const char* generatorWidth;
};

// The order matters: WindowsWidthsTest takes index 0 as the 32-bit build and index 1 as the 64-bit
// one.
const Width widths[] = {
    {"x86", "ZELVO_WINDOWS_BUILD", ZELVO_WINDOWS_BUILD_DEFAULT, "cmake/mingw-i686.cmake",
     ZELVO_OBJDUMP, "pei-i386", 0x014C, 0x010B, "68xw", "x86"},
    {"x64", "ZELVO_WINDOWS64_BUILD", ZELVO_WINDOWS64_BUILD_DEFAULT, "cmake/mingw-x86_64.cmake",
     ZELVO_OBJDUMP64, "pei-x86-64", 0x8664, 0x020B, "4668", "x86-64"},
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const Width& width, std::ostream* out) { *out << width.name; }

// A variable that is set but empty counts as unset, so the compiled-in default applies. The result
// can still be empty; SetUp and WindowsWidthsTest turn that into a failure.
std::string windowsBuild(const Width& width) {
    const char* fromEnvironment = std::getenv(width.buildVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return width.defaultBuild;
}

// A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
// quote added and the quoting opened again: it's becomes 'it'\''s'. Spaces and dollar signs in
// build paths thus reach the program unchanged.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a command; its standard output and exit status.
struct Output {
    std::string bytes;
    // Stays -1 when popen fails and is set to -1 when the command was ended by a signal, so a
    // comparison with 0 catches both.
    int status = -1;
};

// Captures standard output alone; a caller that wants the error text too appends 2>&1 to the
// command. The text goes through a shell, so paths must have been through shellQuoted.
Output run(const std::string& command) {
    Output output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    // Output is appended by count, not as a C string, because the raw resources contain zero
    // bytes. The pipe is read to its end before pclose, which waits for the command to exit.
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.bytes.append(chunk, got);
    int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// A file that cannot be opened gives the same empty string as an empty file. Callers therefore
// check the size before they compare or decode the contents.
std::string readFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

bool exists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

// A final newline adds no empty last line. A carriage return stays at the end of its line, which
// is why trimmed() strips \r as well.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) out.push_back(line);
    return out;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    // Text of blanks alone ends here. Past this point at least one other character exists, so
    // find_last_not_of must succeed and the length is at least 1.
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    // The cast keeps bytes above 0x7F from arriving as negative numbers, for which tolower is
    // undefined.
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// UTF-16LE code units to text; the resource texts are plain ASCII, anything
// else turns into '?' and so fails the comparison.
std::string narrow(const std::string& bytes, size_t at, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        // Unit i starts at byte at + 2 * i. Callers make sure beforehand that 2 * units bytes are
        // there. A zero unit is kept as a '\0' character, which textValue relies on when it strips
        // terminators.
        uint16_t unit = little16(bytes, at + 2 * i);
        out += unit < 0x80 ? char(unit) : '?';
    }
    return out;
}

class WindowsBuildTest : public ::testing::TestWithParam<Width> {
protected:
    // Runs before each parameterised test. A failed ASSERT here makes GoogleTest skip the test's
    // body, so a missing build gives one clear message instead of a series of tool errors.
    void SetUp() override {
        build = windowsBuild(GetParam());
        ASSERT_FALSE(build.empty())
            << "No Windows build given: set " << GetParam().buildVariable
            << " to the directory of the " << GetParam().toolchain
            << " build (./scripts/test.sh does).";
        module = build + "/ZelvoColor.8bf";
        // Its presence is not checked here but in the two tests that read it, so the module's own
        // tests still run when the harness was not built.
        harness = build + "/zelvo-win-host.exe";
        ASSERT_TRUE(exists(module)) << module << " is missing: build the Windows target first.";
    }

    // Error output is merged in so that a failure shows what objdump complained about. EXPECT is
    // used because ASSERT cannot return from a function that has a result; the caller goes on with
    // whatever text came back.
    std::string objdump(const std::string& file) {
        Output out = run(shellQuoted(GetParam().objdump) + " -p " + shellQuoted(file) + " 2>&1");
        EXPECT_EQ(out.status, 0) << out.bytes;
        return out.bytes;
    }

    // wrestool --raw of one resource.
    std::string resource(const std::string& type, const std::string& name) {
        Output out = run(shellQuoted(ZELVO_WRESTOOL) + " -x --raw --type=" + type + " --name=" + name +
                         " " + shellQuoted(module));
        // Status and emptiness are checked separately, so a run that succeeds without extracting
        // anything is also reported. Neither check stops the test; callers must still check sizes
        // before they decode.
        EXPECT_EQ(out.status, 0);
        EXPECT_FALSE(out.bytes.empty()) << "no resource type " << type << " name " << name;
        return out.bytes;
    }

    std::string build, module, harness;
};

// Skips to the heading of the name table, then takes rows while they start with '['. The name is
// what follows the first ']': a row "[   0] ENTRYPOINT" gives "ENTRYPOINT". The first blank or
// other line ends the table.
std::vector<std::string> exportedNames(const std::string& dump) {
    std::vector<std::string> names;
    bool inTable = false;
    for (const std::string& line : lines(dump)) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        std::string entry = trimmed(line);
        if (entry.empty() || entry[0] != '[') break;
        names.push_back(trimmed(entry.substr(entry.find(']') + 1)));
    }
    return names;
}

// Counts rows of the address table, which also has entries for functions exported by number
// without a name. exportedNames cannot see those, so the export test needs both.
int exportAddressEntries(const std::string& dump) {
    int count = 0;
    bool inTable = false;
    for (const std::string& line : lines(dump)) {
        // The longer heading is needed because objdump's summary of the export directory also
        // mentions the Export Address Table, before the table itself is printed.
        if (line.find("Export Address Table -- Ordinal Base") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        std::string entry = trimmed(line);
        if (entry.empty() || entry[0] != '[') break;
        ++count;
    }
    return count;
}

// Names keep the spelling found in the file. An empty result can mean that the dump has no import
// table or that objdump failed, so expectSystemImportsOnly rejects it.
std::vector<std::string> importedDlls(const std::string& dump) {
    std::vector<std::string> names;
    const std::string marker = "DLL Name:";
    for (const std::string& line : lines(dump)) {
        size_t at = line.find(marker);
        if (at != std::string::npos) names.push_back(trimmed(line.substr(at + marker.size())));
    }
    return names;
}

// Windows' own DLLs, present on every Windows the hosts run on. The
// mingw-w64 C runtime is a layer over msvcrt.dll, which no static link avoids.
const std::set<std::string> systemDlls = {
    "kernel32.dll", "user32.dll", "gdi32.dll",  "advapi32.dll", "comdlg32.dll", "comctl32.dll",
    "shell32.dll",  "ole32.dll",  "oleaut32.dll", "msvcrt.dll", "ntdll.dll",    "version.dll",
};

void expectSystemImportsOnly(const std::string& file, const std::string& dump) {
    std::vector<std::string> dlls = importedDlls(dump);
    // With an empty list the loop below would check nothing and the test would pass on an
    // unreadable dump.
    EXPECT_FALSE(dlls.empty()) << file << ": no import table found";
    for (const std::string& dll : dlls) {
        // Windows ignores case in DLL names and linkers write them in either case, while
        // systemDlls holds lower case: KERNEL32.dll is looked up as kernel32.dll.
        const std::string name = lower(dll);
        EXPECT_TRUE(systemDlls.count(name) != 0) << file << " imports " << dll;
        // These runtimes are not in systemDlls, so the check above fails for them already. The
        // substring checks name the usual cause, a runtime linked dynamically, whatever suffix the
        // DLL's name has.
        EXPECT_EQ(name.find("libgcc"), std::string::npos) << file << " imports " << dll;
        EXPECT_EQ(name.find("libstdc++"), std::string::npos) << file << " imports " << dll;
        EXPECT_EQ(name.find("libwinpthread"), std::string::npos) << file << " imports " << dll;
    }
}

// objdump's format and the PE header's machine, characteristics and
// optional-header magic: PE32 (0x10B) for 32 bits, PE32+ (0x20B) for 64.
void expectPeOfWidth(const Width& width, const std::string& file, bool dll) {
    // The width is read in two independent ways: by objdump's format name and straight from the
    // header bytes. The ASSERTs in here leave this helper, not the calling test.
    Output header = run(shellQuoted(width.objdump) + " -f " + shellQuoted(file));
    ASSERT_EQ(header.status, 0);
    // The newline belongs to the search so that a longer format name beginning with the same
    // letters does not match.
    EXPECT_NE(header.bytes.find(std::string("file format ") + width.objdumpFormat + "\n"),
              std::string::npos)
        << header.bytes;
    std::string pe = readFile(file);
    // 0x40 bytes is the size of the DOS header. Its last field, at 0x3C, holds the offset of the
    // PE header and must be present before it is read.
    ASSERT_GE(pe.size(), 0x40u);
    uint32_t peOffset = little32(pe, 0x3C);
    // The signature takes 4 bytes and the file header 20, so the optional header starts at 24 and
    // its magic needs 2 more. This covers the reads below.
    ASSERT_LE(peOffset + 24 + 2, pe.size());
    // The length is given because the signature contains two zero bytes; built without it, the
    // string would stop after "PE".
    EXPECT_EQ(pe.substr(peOffset, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(little16(pe, peOffset + 4), width.machine) << file << ": machine type";
    // Characteristics lie 18 bytes into the file header, hence at 4 + 18 = 22. Comparing the bit
    // with dll makes the harness fail if it was linked as a DLL, and the module if it was not.
    EXPECT_EQ((little16(pe, peOffset + 22) & 0x2000) != 0, dll) << file << ": IMAGE_FILE_DLL";
    EXPECT_EQ(little16(pe, peOffset + 24), width.optionalHeaderMagic) << file << ": optional header";
}

TEST_P(WindowsBuildTest, ModuleIsADllOfItsWidth) { expectPeOfWidth(GetParam(), module, true); }

// The Wine tests run the harness of the module's own width.
TEST_P(WindowsBuildTest, HarnessIsAProgramOfItsWidth) {
    ASSERT_TRUE(exists(harness)) << harness << " is missing";
    expectPeOfWidth(GetParam(), harness, false);
}

TEST_P(WindowsBuildTest, ExportsExactlyEntrypoint) {
    std::string dump = objdump(module);
    EXPECT_EQ(exportedNames(dump), std::vector<std::string>{"ENTRYPOINT"}) << dump;
    // One named export does not exclude further ones without a name; the size of the address table
    // does.
    EXPECT_EQ(exportAddressEntries(dump), 1) << "exports by ordinal beside ENTRYPOINT";
    // The name the property list gives the host is the export's name.
    EXPECT_STREQ(pluginEntryName, "ENTRYPOINT");
}

TEST_P(WindowsBuildTest, ModuleImportsWindowsSystemDllsOnly) {
    expectSystemImportsOnly(module, objdump(module));
}

TEST_P(WindowsBuildTest, HarnessImportsWindowsSystemDllsOnly) {
    ASSERT_TRUE(exists(harness)) << harness << " is missing";
    expectSystemImportsOnly(harness, objdump(harness));
}

// One line of the wrestool listing. The less-than operator lets std::set hold these, and the
// equality operator lets two sets be compared whole, so an unexpected resource fails the test just
// as a missing one does.
struct Listed {
    std::string type, name, language;
    bool operator<(const Listed& other) const {
        return std::tie(type, name, language) < std::tie(other.type, other.name, other.language);
    }
    bool operator==(const Listed& other) const {
        return std::tie(type, name, language) == std::tie(other.type, other.name, other.language);
    }
};

// Takes the text from behind the key up to the next blank or '[', then drops a pair of single
// quotes around it: with "--name=", the line part "--name='IDD_ABOUT' --language=1033" gives
// IDD_ABOUT. A key that is not in the line gives an empty string.
std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    size_t end = line.find_first_of(" [", at);
    std::string value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
    return value;
}

TEST_P(WindowsBuildTest, ResourcesAreTheExpectedOnesInUsEnglish) {
    Output listing = run(shellQuoted(ZELVO_WRESTOOL) + " -l " + shellQuoted(module));
    ASSERT_EQ(listing.status, 0);
    std::set<Listed> found;
    for (const std::string& line : lines(listing.bytes))
        if (!trimmed(line).empty())
            found.insert({field(line, "--type="), field(line, "--name="), field(line, "--language=")});
    // Numeric types are the predefined ones: 16 is the version block, 5 a dialog and, below, 6 a
    // block of strings. Language 1033 is 0x0409, US English.
    std::set<Listed> expected = {{"PIPL", std::to_string(PIPL_RESOURCE_ID), "1033"},
                                 {"16", "1", "1033"},
                                 {"5", "IDD_ABOUT", "1033"},
                                 {"5", "IDD_BASIC_OPTIONS", "1033"},
                                 {"5", "IDD_ADVANCED_OPTIONS", "1033"}};
    size_t count = 0;
    const StringResource* strings = stringResources(&count);
    // Windows stores strings in blocks of 16, numbered from 1. Id 9 lies in block 9 / 16 + 1 = 1,
    // and 16992 to 16999 all lie in block 1063. Strings that share a block insert the same entry,
    // which the set keeps once.
    for (size_t i = 0; i < count; ++i)
        expected.insert({"6", std::to_string(strings[i].id / 16 + 1), "1033"});
    EXPECT_TRUE(found == expected) << listing.bytes;
}

TEST_P(WindowsBuildTest, PropertyListEqualsTheGeneratorsBytes) {
    std::string pipl = resource("PIPL", std::to_string(PIPL_RESOURCE_ID));
    // The width is part of the file names below, so the runs for the two modules do not overwrite
    // each other's files when they run at the same time.
    const std::string directory = ZELVO_TEST_WORK_DIR;
    const std::string piplFile = directory + "/generated-pipl-" + GetParam().name + ".bin";
    const std::string stringsFile = directory + "/generated-strings-" + GetParam().name + ".rc";
    const std::string dialogsFile = directory + "/generated-dialogs-" + GetParam().name + ".rc";
    Output generated = run(shellQuoted(ZELVO_RESOURCE_GENERATOR) + " " + shellQuoted(piplFile) + " " +
                           shellQuoted(stringsFile) + " " + shellQuoted(dialogsFile) + " " +
                           GetParam().generatorWidth);
    ASSERT_EQ(generated.status, 0);
    std::string expected = readFile(piplFile);
    ASSERT_FALSE(expected.empty());
    // The size is compared on its own because it prints useful numbers. The comparison of the
    // contents goes through EXPECT_TRUE, which keeps binary data out of the log.
    EXPECT_EQ(pipl.size(), expected.size());
    EXPECT_TRUE(pipl == expected) << "PIPL 17000 differs from the resource generator's bytes";
    // The same list built inside the test process. It ties the module to the function itself and
    // not just to what the generator program wrote.
    const std::vector<uint8_t> built = buildPropertyList(
        GetParam().machine == 0x8664 ? EntryArchitecture::x64 : EntryArchitecture::x86);
    EXPECT_TRUE(pipl == std::string(built.begin(), built.end()));
}

// Walks the list as a host would and compares it with literals. Comparing with the generator's
// bytes alone would not notice an error made by the generator and the module alike.
TEST_P(WindowsBuildTest, PropertyListDecodesPropertyByProperty) {
    std::string list = resource("PIPL", std::to_string(PIPL_RESOURCE_ID));
    // The list's own header is 10 bytes: a 16-bit word, a 32-bit version and a 32-bit property
    // count. The first property follows without alignment, at offset 10.
    ASSERT_GE(list.size(), 10u);
    EXPECT_EQ(little16(list, 0), 1);
    EXPECT_EQ(little32(list, 2), 0u) << "list version";
    ASSERT_EQ(little32(list, 6), 7u) << "property count";
    // Builds a Pascal string, one length byte and then the text without a terminator: "abc"
    // becomes 3, a, b, c. The length must fit in that byte.
    auto lengthPrefixed = [](const char* text) {
        return std::string(1, char(std::strlen(text))) + text;
    };
    struct Expected {
        const char* storedKey;  // as the bytes lie in the file
        std::string data;       // without the padding
    };
    // The order is part of the check, since the loop matches properties by position. Values with
    // zero bytes carry an explicit length, and the entry name includes its terminator.
    const Expected expected[] = {
        {"dnik", "MFB8"},
        {"eman", lengthPrefixed(pluginMenuName)},
        {"gtac", lengthPrefixed(pluginCategoryName)},
        {"srev", std::string("\0\0\3\0", 4)},
        {GetParam().storedEntryKey, std::string(pluginEntryName) + '\0'},
        {"edom", std::string("\x10\0", 2)},
        {"icif", std::string("\1\1\1\0\1\1\x9\0\1\1\x9\0\1\1\1\0\1\1\x9\0\1\1\1\0\1\1\x9\0", 28)},
    };
    size_t at = 10;
    for (const Expected& property : expected) {
        SCOPED_TRACE(property.storedKey);
        // A property's fixed part is 16 bytes: signature, key, id and data length, 4 bytes each.
        ASSERT_LE(at + 16, list.size());
        EXPECT_EQ(list.substr(at, 4), "MIB8");
        EXPECT_EQ(list.substr(at + 4, 4), property.storedKey);
        EXPECT_EQ(little32(list, at + 8), 0u);
        const uint32_t length = little32(list, at + 12);
        EXPECT_EQ(length % 4, 0u) << "length must count the padding";
        // Rounds up to a multiple of 4. ENTRYPOINT with its terminator is 11 bytes, so (11 + 3) /
        // 4 * 4 = 12: one byte of padding, and the next property starts 16 + 12 = 28 bytes further
        // on.
        EXPECT_EQ(length, (property.data.size() + 3) / 4 * 4);
        ASSERT_LE(at + 16 + length, list.size());
        std::string data = list.substr(at + 16, length);
        EXPECT_EQ(data.substr(0, property.data.size()), property.data);
        EXPECT_EQ(data.substr(property.data.size()),
                  std::string(length - property.data.size(), '\0'));
        at += 16 + length;  // as hosts step, without rounding
    }
    EXPECT_EQ(at, list.size()) << "stepping by 16 + length does not land on the end";
    EXPECT_EQ(list.substr(10 + 16, 4), "MFB8");
}

// One node of the version resource: wLength, wValueLength, wType, key,
// padding, value, padding, children.
struct VersionNode {
    std::string key;
    uint16_t type = 0;
    std::string value;  // raw bytes
    std::vector<VersionNode> children;
};

// Parses the node at `at` and, by recursion, its children; `limit` is the end of the enclosing
// node. The node passed in must be fresh, because key and children are appended to. On failure it
// may be partly filled and *end is left as it was.
bool parseVersionNode(const std::string& bytes, size_t at, size_t limit, VersionNode* node,
                      size_t* end) {
    if (at + 6 > limit) return false;
    const uint16_t length = little16(bytes, at);
    const uint16_t valueLength = little16(bytes, at + 2);
    node->type = little16(bytes, at + 4);
    // A length below the 6 header bytes is malformed. Rejecting it also guarantees that every
    // child moves the cursor forward, so the loop over children ends.
    if (length < 6 || at + length > limit) return false;
    const size_t nodeEnd = at + length;
    size_t cursor = at + 6;
    while (cursor + 2 <= nodeEnd && little16(bytes, cursor) != 0) {
        node->key += narrow(bytes, cursor, 1);
        cursor += 2;
    }
    // Steps over the key's terminator, then rounds up to 4 bytes, counted from the start of the
    // resource. For the root, 6 header bytes, 15 key units and the terminator make 38, so the
    // value starts at 40.
    cursor += 2;
    cursor = (cursor + 3) & ~size_t(3);
    // wValueLength counts words for text values (type 1), bytes otherwise.
    const size_t valueBytes = node->type == 1 ? size_t(valueLength) * 2 : valueLength;
    // Also catches a key without a terminator: the scan then stops at the node's end and the step
    // over the terminator carries the cursor beyond it, even when the value is empty.
    if (cursor + valueBytes > nodeEnd) return false;
    node->value = bytes.substr(cursor, valueBytes);
    cursor = (cursor + valueBytes + 3) & ~size_t(3);
    // Whatever remains inside the node is children. Rounding may have put the cursor past nodeEnd,
    // which simply means there are none.
    while (cursor < nodeEnd) {
        VersionNode child;
        size_t childEnd = 0;
        if (!parseVersionNode(bytes, cursor, nodeEnd, &child, &childEnd)) return false;
        node->children.push_back(child);
        // A child's length does not count the padding that brings its next sibling to a 4-byte
        // boundary, so it is added here.
        cursor = (childEnd + 3) & ~size_t(3);
    }
    *end = nodeEnd;
    return true;
}

// Returns the first child with exactly this key, or null. The pointer leads into node.children and
// is valid as long as that vector is neither changed nor destroyed.
const VersionNode* child(const VersionNode& node, const std::string& key) {
    for (const VersionNode& entry : node.children)
        if (entry.key == key) return &entry;
    return nullptr;
}

// The stored value includes its terminating zero unit, which narrow() keeps as a character; it is
// removed here so that the text compares equal to a literal.
std::string textValue(const VersionNode& node) {
    std::string text = narrow(node.value, 0, node.value.size() / 2);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

TEST_P(WindowsBuildTest, VersionBlockHolds152) {
    std::string bytes = resource("16", "1");
    VersionNode root;
    size_t end = 0;
    ASSERT_TRUE(parseVersionNode(bytes, 0, bytes.size(), &root, &end)) << "malformed version block";
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // 52 bytes are the thirteen 32-bit fields of the fixed block. The check must be fatal because
    // the offsets read below go up to 36.
    ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";
    const std::string& fixed = root.value;
    EXPECT_EQ(little32(fixed, 0), 0xFEEF04BDu);
    // Two 16-bit numbers go into each 32-bit field, the more significant one in the upper half: 1
    // and 5 give 0x00010005, 2 and 0 give 0x00020000. The literals below pin the version, so
    // raising it means changing this test too.
    const uint32_t high = uint32_t(ZELVO_VERSION_MAJOR) << 16 | ZELVO_VERSION_MINOR;
    const uint32_t low = uint32_t(ZELVO_VERSION_PATCH) << 16 | ZELVO_VERSION_BUILD;
    EXPECT_EQ(high, 0x00010005u);
    EXPECT_EQ(low, 0x00020000u);
    EXPECT_EQ(little32(fixed, 8), high) << "file version";
    EXPECT_EQ(little32(fixed, 12), low) << "file version";
    EXPECT_EQ(little32(fixed, 16), high) << "product version";
    EXPECT_EQ(little32(fixed, 20), low) << "product version";
    EXPECT_EQ(little32(fixed, 32), 0x00000004u) << "file OS: VOS__WINDOWS32";
    EXPECT_EQ(little32(fixed, 36), 0x00000002u) << "file type: VFT_DLL";

    const VersionNode* stringInfo = child(root, "StringFileInfo");
    ASSERT_NE(stringInfo, nullptr);
    // The block's name is language and code page in hexadecimal: 0409 is US English and 04b0 is
    // 1200, Unicode. The Translation value checked at the end must give the same pair.
    const VersionNode* table = child(*stringInfo, "040904b0");
    ASSERT_NE(table, nullptr) << "no language block 040904b0";
    std::map<std::string, std::string> values;
    // Looking up a name that is missing from the block yields an empty string, so an absent entry
    // fails its comparison below instead of stopping the test.
    for (const VersionNode& entry : table->children) values[entry.key] = textValue(entry);
    EXPECT_EQ(values["FileVersion"], "1, 5, 2, 0");
    EXPECT_EQ(values["FileVersion"], ZELVO_VERSION_TEXT);
    EXPECT_EQ(values["ProductVersion"], ZELVO_VERSION_TEXT);
    EXPECT_EQ(values["OriginalFilename"], ZELVO_MODULE_FILE);
    EXPECT_EQ(values["CompanyName"], "Zelvo Color");
    EXPECT_EQ(values["ProductName"], "Zelvo Color");
    EXPECT_EQ(values["FileDescription"], "Zelvo Color colour-reduction filter");
    EXPECT_FALSE(values["LegalCopyright"].empty());
    EXPECT_FALSE(values["Comments"].empty());

    const VersionNode* varInfo = child(root, "VarFileInfo");
    ASSERT_NE(varInfo, nullptr);
    const VersionNode* translation = child(*varInfo, "Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    EXPECT_EQ(little16(translation->value, 0), 0x0409);
    EXPECT_EQ(little16(translation->value, 2), 1200);
}

TEST_P(WindowsBuildTest, StringTableHoldsTheTextsOfStringTableCpp) {
    size_t count = 0;
    const StringResource* strings = stringResources(&count);
    std::map<unsigned, std::string> expected;
    std::set<unsigned> blocks;
    for (size_t i = 0; i < count; ++i) {
        expected[strings[i].id] = strings[i].text;
        blocks.insert(strings[i].id / 16 + 1);
    }
    // Written out rather than derived, so that adding, removing or renumbering a text in the
    // source fails here until this set is changed as well.
    const std::set<unsigned> numbers = {2, 3, 4, 5, 6, 7, 8, 9, 16992, 16997, 16998, 16999};
    std::set<unsigned> ids;
    for (const auto& entry : expected) ids.insert(entry.first);
    EXPECT_TRUE(ids == numbers);

    // Each block holds 16 strings, each a count of UTF-16 units and the units.
    std::map<unsigned, std::string> found;
    for (unsigned block : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        std::string bytes = resource("6", std::to_string(block));
        size_t at = 0;
        // The block has no index; slots are found by walking over all 16. An unused slot is a lone
        // zero count and is not recorded, so a string stored under an id the source lacks shows up
        // as a difference.
        for (unsigned slot = 0; slot < 16; ++slot) {
            ASSERT_LE(at + 2, bytes.size());
            const uint16_t units = little16(bytes, at);
            at += 2;
            ASSERT_LE(at + 2 * size_t(units), bytes.size());
            // The inverse of id / 16 + 1: block 1063, slot 0 gives 1062 * 16 + 0 = 16992.
            if (units != 0) found[(block - 1) * 16 + slot] = narrow(bytes, at, units);
            at += 2 * size_t(units);
        }
        EXPECT_EQ(at, bytes.size()) << "bytes after the 16 strings";
    }
    EXPECT_EQ(found, expected);
    // Literal fragments whose line breaks and quotation marks are easily changed by escaping in
    // the resource script. They hold independently of the source text compared above.
    EXPECT_EQ(found[IDS_STILL_RGB].find("menu.\n\nWould") != std::string::npos, true);
    EXPECT_EQ(found[IDS_FLOATING_SELECTION].find("\"None\" or \"Defloat\"") != std::string::npos,
              true);
}

// A dialog template as the DLL holds it (DLGTEMPLATE, then one
// DLGITEMTEMPLATE per control, each on a 4-byte boundary), decoded by hand.
struct DecodedControl {
    uint32_t style = 0, extendedStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int id = 0;
    std::string className, text;
    uint16_t extraBytes = 0;
};
struct DecodedDialog {
    uint32_t style = 0, extendedStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string menu, windowClass, caption, font;
    int pointSize = 0;
    std::vector<DecodedControl> controls;
};

// A cursor over the template's 16-bit units. Running out of bytes sets a flag that stays set, and
// further words read as 0, so decodeDialog can read a whole record and check for failure
// afterwards.
class TemplateReader {
public:
    // Keeps a reference, not a copy: the bytes must outlive the reader.
    explicit TemplateReader(const std::string& bytes) : bytes_(bytes) {}
    bool failed() const { return failed_; }
    bool atEnd() const { return at_ >= bytes_.size(); }
    uint16_t word() {
        if (at_ + 2 > bytes_.size()) {
            failed_ = true;
            return 0;
        }
        uint16_t value = little16(bytes_, at_);
        at_ += 2;
        return value;
    }
    uint32_t dword() {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the two operands of | are evaluated; two calls in one expression could swap the
        // halves.
        uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }
    int16_t signedWord() { return int16_t(word()); }
    std::string text() {
        std::string out;
        for (uint16_t unit = word(); unit != 0 && !failed_; unit = word())
            out += unit < 0x80 ? char(unit) : '?';
        return out;
    }
    // A name or an ordinal; ordinals of the predefined classes become their names.
    std::string textOrOrdinal() {
        // The marker 0xFFFF is looked at without being consumed, since any other word is the first
        // character of a name. After the marker comes one word with the ordinal. A field holding
        // just a zero word falls through to text() and gives an empty string.
        if (at_ + 2 <= bytes_.size() && little16(bytes_, at_) == 0xFFFF) {
            word();
            const uint16_t ordinal = word();
            switch (ordinal) {
            case 0x80: return "BUTTON";
            case 0x81: return "EDIT";
            case 0x82: return "STATIC";
            case 0x84: return "SCROLLBAR";
            default: return "#" + std::to_string(ordinal);
            }
        }
        return text();
    }
    // Offsets count from the start of the template, so rounding the position itself gives the
    // 4-byte boundary.
    void align() { at_ = (at_ + 3) & ~size_t(3); }
    void skip(size_t count) { at_ += count; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
    bool failed_ = false;
};

// The fields follow each other without markers, so the order of the reads is the format; one read
// too many or too few shifts everything after it. The two strings and the optional font make the
// header's length vary.
DecodedDialog decodeDialog(const std::string& bytes) {
    TemplateReader reader(bytes);
    DecodedDialog dialog;
    dialog.style = reader.dword();
    dialog.extendedStyle = reader.dword();
    const uint16_t count = reader.word();
    dialog.x = reader.signedWord();
    dialog.y = reader.signedWord();
    dialog.width = reader.signedWord();
    dialog.height = reader.signedWord();
    dialog.menu = reader.textOrOrdinal();
    dialog.windowClass = reader.textOrOrdinal();
    dialog.caption = reader.text();
    // The size and font name are present just when this style bit is set. Reading them without it
    // would consume the start of the first control.
    if (dialog.style & 0x40) {  // DS_SETFONT
        dialog.pointSize = reader.word();
        dialog.font = reader.text();
    }
    // Stopping at a failure keeps a damaged count from adding thousands of empty controls.
    for (uint16_t i = 0; i < count && !reader.failed(); ++i) {
        reader.align();
        DecodedControl control;
        control.style = reader.dword();
        control.extendedStyle = reader.dword();
        control.x = reader.signedWord();
        control.y = reader.signedWord();
        control.width = reader.signedWord();
        control.height = reader.signedWord();
        // Read as signed so that 0xFFFF, the usual id of static texts, becomes -1.
        control.id = reader.signedWord();
        control.className = reader.textOrOrdinal();
        control.text = reader.textOrOrdinal();
        control.extraBytes = reader.word();
        reader.skip(control.extraBytes);
        dialog.controls.push_back(control);
    }
    // Not fatal, so a partly filled dialog can be returned. The tests assert the number of
    // controls before they index into them.
    EXPECT_FALSE(reader.failed()) << "template cut short";
    return dialog;
}

TEST_P(WindowsBuildTest, DialogTemplatesEqualTheResourceSource) {
    size_t count = 0;
    const DialogTemplate* templates = dialogTemplates(&count);
    ASSERT_EQ(count, 3u);
    for (size_t t = 0; t < count; ++t) {
        const DialogTemplate& source = templates[t];
        SCOPED_TRACE(source.name);
        const DecodedDialog dialog = decodeDialog(resource("5", source.name));
        EXPECT_EQ(dialog.style, source.style);
        EXPECT_EQ(dialog.extendedStyle, 0u);
        EXPECT_EQ(std::make_tuple(dialog.x, dialog.y, dialog.width, dialog.height),
                  std::make_tuple(int(source.x), int(source.y), int(source.width),
                                  int(source.height)));
        EXPECT_EQ(dialog.menu, "");
        EXPECT_EQ(dialog.windowClass, "");
        EXPECT_EQ(dialog.caption, source.caption);
        EXPECT_EQ(dialog.pointSize, 8);
        EXPECT_EQ(dialog.font, "MS Sans Serif");
        // Fatal, because the loop below indexes both lists with the same number. Controls are
        // compared by position, so their order, which is also the tab order, is checked as well.
        ASSERT_EQ(dialog.controls.size(), source.controlCount);
        for (size_t c = 0; c < source.controlCount; ++c) {
            const DialogControl& expected = source.controls[c];
            const DecodedControl& found = dialog.controls[c];
            SCOPED_TRACE("control " + std::to_string(c) + " (" + expected.text + ")");
            EXPECT_EQ(found.id, expected.id);
            EXPECT_EQ(found.className, controlClassName(expected.kind));
            EXPECT_EQ(found.style, expected.style);
            EXPECT_EQ(found.extendedStyle, 0u);
            EXPECT_EQ(found.text, expected.text);
            EXPECT_EQ(std::make_tuple(found.x, found.y, found.width, found.height),
                      std::make_tuple(int(expected.x), int(expected.y), int(expected.width),
                                      int(expected.height)));
            EXPECT_EQ(found.extraBytes, 0);
        }
    }
}

// Stored, not derived: the styles the dialogs must have whatever the source says.
TEST_P(WindowsBuildTest, DialogStylesAreTheDocumentedOnes) {
    // 0x900000C0 is WS_POPUP (0x80000000), WS_VISIBLE (0x10000000), DS_MODALFRAME (0x80) and
    // DS_SETFONT (0x40). The two options dialogs add 0x00C80000: a caption (0x00C00000) and a
    // system menu (0x00080000).
    struct Case {
        const char* name;
        uint32_t style;
        const char* caption;
    } cases[] = {
        {"IDD_ABOUT", 0x900000C0u, ""},  // popup, visible, modal frame, font
        {"IDD_BASIC_OPTIONS", 0x90C800C0u, "Zelvo Color(tm) -Color Reduction Filter Plugin"},
        {"IDD_ADVANCED_OPTIONS", 0x90C800C0u, "Zelvo Color(tm) -Color Reduction Filter Plugin"},
    };
    for (const Case& c : cases) {
        const DecodedDialog dialog = decodeDialog(resource("5", c.name));
        EXPECT_EQ(dialog.style, c.style) << c.name;
        EXPECT_EQ(dialog.caption, c.caption) << c.name;
    }
    const DecodedDialog about = decodeDialog(resource("5", "IDD_ABOUT"));
    ASSERT_EQ(about.controls.size(), 7u);
    EXPECT_EQ(about.controls[1].id, IDC_ABOUT_VERSION);
    EXPECT_EQ(about.controls[1].text, "Version 1.0.0");
    // An edit box is a bordered tab stop, a scroll bar horizontal and no tab stop.
    const DecodedDialog basic = decodeDialog(resource("5", "IDD_BASIC_OPTIONS"));
    ASSERT_EQ(basic.controls.size(), 15u);
    EXPECT_EQ(basic.controls[6].id, IDC_COLORS_BAR);
    // 0x50000000 is WS_CHILD and WS_VISIBLE. The edit box below adds WS_BORDER (0x00800000) and
    // WS_TABSTOP (0x00010000), which makes 0x50810000. For buttons the low digits hold the kind: 1
    // is the default push button, 9 the automatic radio button.
    EXPECT_EQ(basic.controls[6].style, 0x50000000u);
    EXPECT_EQ(basic.controls[7].id, IDC_COLORS_EDIT);
    EXPECT_EQ(basic.controls[7].style, 0x50810000u);
    EXPECT_EQ(basic.controls[0].style, 0x50010001u);  // default push button
    EXPECT_EQ(basic.controls[12].style, 0x50010009u);  // automatic radio button
    const DecodedDialog advanced = decodeDialog(resource("5", "IDD_ADVANCED_OPTIONS"));
    ASSERT_EQ(advanced.controls.size(), 56u);  // 11 buttons and choices, 45 of the values
}

// wrestool --raw of every resource of a module, by its listing line's type,
// name and language.
std::map<std::string, std::string> allResources(const std::string& module) {
    // Keys have the form type/name/language, for example 5/IDD_ABOUT/1033, so the two modules can
    // be matched entry by entry whatever order wrestool lists them in.
    std::map<std::string, std::string> out;
    Output listing = run(shellQuoted(ZELVO_WRESTOOL) + " -l " + shellQuoted(module));
    EXPECT_EQ(listing.status, 0) << module;
    for (const std::string& line : lines(listing.bytes)) {
        if (trimmed(line).empty()) continue;
        const std::string type = field(line, "--type="), name = field(line, "--name=");
        const std::string language = field(line, "--language=");
        Output raw = run(shellQuoted(ZELVO_WRESTOOL) + " -x --raw --type=" + type + " --name=" +
                         name + " --language=" + language + " " + shellQuoted(module));
        EXPECT_EQ(raw.status, 0) << line;
        out[type + "/" + name + "/" + language] = raw.bytes;
    }
    return out;
}

// The 64-bit module carries the 32-bit module's resources; only the entry
// property's key differs ("wx86" there, "8664" here).
TEST(WindowsWidthsTest, ResourcesAreTheSameButForTheEntryKey) {
    // A plain TEST, since it needs both builds at once; it does without the fixture's SetUp and
    // checks the directories itself.
    const std::string narrowBuild = windowsBuild(widths[0]), wideBuild = windowsBuild(widths[1]);
    ASSERT_FALSE(narrowBuild.empty() || wideBuild.empty())
        << "set ZELVO_WINDOWS_BUILD and ZELVO_WINDOWS64_BUILD (./scripts/test.sh does)";
    std::map<std::string, std::string> narrowResources = allResources(narrowBuild + "/ZelvoColor.8bf");
    std::map<std::string, std::string> wideResources = allResources(wideBuild + "/ZelvoColor.8bf");
    const std::string pipl = "PIPL/" + std::to_string(PIPL_RESOURCE_ID) + "/1033";
    ASSERT_EQ(narrowResources.count(pipl), 1u);
    ASSERT_EQ(wideResources.count(pipl), 1u);
    // A reference into the map, so the replacement below changes the entry that the final loop
    // compares.
    std::string& list = wideResources[pipl];
    // The key must occur exactly once, and the 32-bit key not at all. Otherwise the replacement
    // could hit other bytes or hide a second entry property.
    const size_t key = list.find("4668");
    ASSERT_NE(key, std::string::npos);
    EXPECT_EQ(list.find("4668", key + 1), std::string::npos);
    EXPECT_EQ(list.find("68xw"), std::string::npos);
    list.replace(key, 4, "68xw");
    // Equal sizes, together with finding each 32-bit entry in the 64-bit map, show that both
    // modules have the same set of resources.
    EXPECT_EQ(narrowResources.size(), wideResources.size());
    for (const auto& entry : narrowResources) {
        SCOPED_TRACE(entry.first);
        // Must come before the lookup with [], which would insert an empty entry for a missing
        // key. The emptiness check then keeps two failed extractions from passing as equal.
        ASSERT_EQ(wideResources.count(entry.first), 1u);
        EXPECT_FALSE(entry.second.empty());
        EXPECT_TRUE(entry.second == wideResources[entry.first]);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, WindowsBuildTest, ::testing::ValuesIn(widths),
                         [](const ::testing::TestParamInfo<Width>& info) {
                             // Gives test names ending in /x86 and /x64 instead of /0 and /1. The
                             // names must be unique within the suite.
                             return std::string(info.param.name);
                         });

}  // namespace
