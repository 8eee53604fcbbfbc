// Build-time tool: writes the property list bytes and the string table script
// that ZelvoColor.rc includes, from the same sources the native build links.
#include <cstdio>
#include <string>

#include "resources/PropertyList.h"
#include "resources/StringTable.h"

namespace {

// RC strings double their quotes; \n is understood by the resource compiler.
std::string rcQuoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"') out += "\"\"";
        else if (*c == '\n') out += "\\n";
        else if (*c == '\\') out += "\\\\";
        else out += *c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    // The generator runs on the build machine, so the module's width is an argument.
    const std::string width = argc == 4 ? argv[3] : "x86";
    if ((argc != 3 && argc != 4) || (width != "x86" && width != "x86-64")) {
        std::fprintf(stderr, "usage: %s PIPL-FILE STRINGS-RC [x86|x86-64]\n", argv[0]);
        return 1;
    }
    std::vector<uint8_t> list =
        buildPropertyList(width == "x86-64" ? EntryArchitecture::x64 : EntryArchitecture::x86);
    FILE* pipl = std::fopen(argv[1], "wb");
    if (pipl == nullptr || std::fwrite(list.data(), 1, list.size(), pipl) != list.size() ||
        std::fclose(pipl) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    FILE* rc = std::fopen(argv[2], "w");
    if (rc == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    size_t count = 0;
    const StringResource* strings = stringResources(&count);
    std::fprintf(rc, "STRINGTABLE\nBEGIN\n");
    for (size_t i = 0; i < count; ++i)
        std::fprintf(rc, "  %u, %s\n", strings[i].id, rcQuoted(strings[i].text).c_str());
    std::fprintf(rc, "END\n");
    return std::fclose(rc) == 0 ? 0 : 1;
}
