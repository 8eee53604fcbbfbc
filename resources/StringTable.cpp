// Texts exactly as the user sees them; \n is a line break inside a box.
#include "resources/StringTable.h"

#include "resources/ResourceIds.h"

namespace {

// Keeps the user's texts under their resource numbers and serves them in two ways: stringResources
// gives the whole table for writing the script, and resourceString gives the text of one number. A
// ^1 is still in the text when it is returned; filling it in is left to the caller. The version
// line is a literal, so a new version number has to be entered here as well as in ResourceIds.h.
const StringResource table[] = {
    {IDS_CAPTION, "Zelvo Color Filter Plugin"},
    {IDS_VERSION, "Version 1.5.2"},
    {IDS_OUT_OF_MEMORY, "Out of Memory."},
    {IDS_FLOATING_SELECTION,
     "Zelvo Color does not work with a floating selection. Please choose \"None\" or "
     "\"Defloat\" from Photoshop's Selection Menu before choosing ZelvoColor."},
    {IDS_STILL_RGB,
     "This image is still in RGB mode. To change to Indexed select \"Indexed\" from "
     "Photoshop's Mode menu.\n\nWould you like to see this reminder next time?"},
    {IDS_FEWER_COLORS,
     "This image already has fewer than the requested number of colors.\n\nWould you like to "
     "see this reminder next time?"},
    // ^1 receives the plug-in's folder.
    {IDS_HELP_NOT_FOUND,
     "No help for Zelvo Color was found. The help is looked for beside the plug-in, as "
     "zelvocolor.hlp or zelvocolor.html in its folder:\n\n^1"},
    // ^1 receives the help page's path.
    {IDS_HELP_NOT_OPENED,
     "The help page of Zelvo Color could not be opened:\n\n^1\n\nPlease open it with a web "
     "browser."},
    // ^1 receives the host version the plug-in needs ("3.0").
    {IDS_HOST_VERSION, "This plug-in requires Adobe Photoshop ^1 or later functionality"},
    {IDS_NEEDS_HOST_30, "This plug-in requires Adobe Photoshop 3.0 or later functionality"},
    {IDS_INCOMPATIBLE_HOST, "This plug-in is incompatible with this version of the host program"},
    {IDS_NEEDS_HOST_30_AGAIN, "This plug-in requires Adobe Photoshop 3.0 or later functionality"},
};

}  // namespace

// The table is static, so the pointer stays valid; count must not be null.
const StringResource* stringResources(size_t* count) {
    *count = sizeof(table) / sizeof(table[0]);
    return table;
}

// Searches from the start and does not rely on the order of the numbers. An unknown number gives
// null, not an empty string.
const char* resourceString(unsigned id) {
    for (const StringResource& entry : table)
        if (entry.id == id) return entry.text;
    return nullptr;
}
