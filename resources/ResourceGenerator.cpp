// Build-time tool: writes the property list bytes, the string table script and
// the dialog templates script that ZelvoColor.rc includes, from the same
// sources the native build links.
#include <cstdio>
#include <string>

#include "resources/DialogTemplates.h"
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

// Every style in full (the resource compiler adds nothing to a CONTROL that
// these do not already hold).
bool writeDialogs(FILE* rc) {
    size_t count = 0;
    const DialogTemplate* dialogs = dialogTemplates(&count);
    for (size_t i = 0; i < count; ++i) {
        const DialogTemplate& dialog = dialogs[i];
        std::fprintf(rc, "%s DIALOG %d, %d, %d, %d\nSTYLE 0x%08X\n", dialog.name, dialog.x,
                     dialog.y, dialog.width, dialog.height, unsigned(dialog.style));
        if (dialog.caption[0] != '\0') std::fprintf(rc, "CAPTION %s\n", rcQuoted(dialog.caption).c_str());
        std::fprintf(rc, "FONT %u, %s\nBEGIN\n", unsigned(dialog.pointSize),
                     rcQuoted(dialog.font).c_str());
        for (size_t c = 0; c < dialog.controlCount; ++c) {
            const DialogControl& control = dialog.controls[c];
            std::fprintf(rc, "  CONTROL %s, %d, \"%s\", 0x%08X, %d, %d, %d, %d\n",
                         rcQuoted(control.text).c_str(), control.id,
                         controlClassName(control.kind), unsigned(control.style), control.x,
                         control.y, control.width, control.height);
        }
        std::fprintf(rc, "END\n\n");
    }
    return std::ferror(rc) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The generator runs on the build machine, so the module's width is an argument.
    const std::string width = argc == 5 ? argv[4] : "x86";
    if ((argc != 4 && argc != 5) || (width != "x86" && width != "x86-64")) {
        std::fprintf(stderr, "usage: %s PIPL-FILE STRINGS-RC DIALOGS-RC [x86|x86-64]\n", argv[0]);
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
    if (std::fclose(rc) != 0) return 1;
    FILE* dialogs = std::fopen(argv[3], "w");
    if (dialogs == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    const bool written = writeDialogs(dialogs);
    return std::fclose(dialogs) == 0 && written ? 0 : 1;
}
