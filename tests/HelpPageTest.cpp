// The help page that ships beside the module: written from the dialogs it
// explains. It names every text of both options pages, gives every value's
// range and default as the block's field table has them, quotes each message
// a user can meet, and the page that ships carries all its pictures inside.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parameters/BlockFields.h"
#include "platform/Win32.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so the tests
// check for emptiness before they rely on the text. Binary mode keeps the line ends as stored,
// which the comparison of whole pages needs.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

const std::string sourcePage = std::string(ZELVO_SOURCE_DIR) + "/docs/help/zelvocolor.html";

// A value of the block as the dialog shows it: two decimals whenever it has any.
std::string shown(int value, int decimals) {
    // The block holds whole numbers scaled by their decimals: 25 with one decimal is shown as
    // 2.50, and 220 with two as 2.20. A value without decimals gets no point at all.
    if (decimals == 0) return std::to_string(value);
    char text[32];
    std::snprintf(text, sizeof text, "%1.2f", value / (decimals == 1 ? 10.0 : 100.0));
    return text;
}

// Every src="..." of the page, in order.
std::vector<std::string> pictureAddresses(const std::string& page) {
    std::vector<std::string> found;
    const std::string marker = "src=\"";
    // The order matters to the last test, which pairs two pages' addresses by position.
    for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
        const size_t start = at + marker.size();
        found.push_back(page.substr(start, page.find('"', start) - start));
    }
    return found;
}

TEST(HelpPageTest, NamesEveryTextOfBothOptionsPages) {
    const std::string page = readText(sourcePage);
    ASSERT_FALSE(page.empty()) << sourcePage;
    size_t count = 0;
    const DialogTemplate* templates = dialogTemplates(&count);
    int texts = 0;
    for (size_t t = 0; t < count; ++t) {
        const std::string name = templates[t].name;
        if (name == "IDD_ABOUT") continue;
        for (size_t c = 0; c < templates[t].controlCount; ++c) {
            const std::string text = templates[t].controls[c].text;
            // An empty text would be found in every page, so it must not add to the count.
            if (text.empty()) continue;
            ++texts;
            // The search is byte for byte: a text that the page splits with a tag or writes with
            // an entity is not found.
            EXPECT_NE(page.find(text), std::string::npos) << name << ": \"" << text << "\"";
        }
    }
    // Guards against a loop that passes because it met hardly any texts.
    EXPECT_GT(texts, 30);
}

TEST(HelpPageTest, GivesEveryValuesRangeAndDefaultAsTheFieldTableHasThem) {
    const std::string page = readText(sourcePage);
    for (const BlockField& field : blockFields) {
        const std::string defaultText = "default " + shown(field.defaultValue, field.decimals);
        std::string range;
        // An end that follows another value has no fixed number, so the page names that value
        // instead. The default must then follow directly, whereas for a fixed range it may stand
        // elsewhere.
        if (field.movingEnd == MovingEnd::maximumIsLumaLower)
            range = shown(field.minimum, 0) + " to the Luma Lower value; " + defaultText;
        else if (field.movingEnd == MovingEnd::minimumIsLumaUpper)
            range = "the Luma Upper value to " + shown(field.maximum, 0) + "; " + defaultText;
        else
            range = shown(field.minimum, field.decimals) + " to " +
                    shown(field.maximum, field.decimals);
        EXPECT_NE(page.find(range), std::string::npos) << field.name << ": " << range;
        EXPECT_NE(page.find(defaultText), std::string::npos) << field.name << ": " << defaultText;
    }
}

TEST(HelpPageTest, QuotesTheMessagesAUserCanMeet) {
    const std::string page = readText(sourcePage);
    for (unsigned id : {IDS_STILL_RGB, IDS_FEWER_COLORS, IDS_FLOATING_SELECTION, IDS_OUT_OF_MEMORY,
                        IDS_HELP_NOT_FOUND}) {
        std::string text = resourceString(id);
        const std::string sentence = text.substr(0, text.find(". ") + 1);  // the first sentence
        EXPECT_NE(page.find("\"" + sentence), std::string::npos) << sentence;
    }
    EXPECT_NE(page.find(resourceString(IDS_CAPTION)), std::string::npos);
}

TEST(HelpPageTest, ShowsPicturesBesideItAndShipsThemInside) {
    const std::string page = readText(sourcePage);
    const std::vector<std::string> sources = pictureAddresses(page);
    ASSERT_GE(sources.size(), 8u);
    for (const std::string& source : sources) {
        // A colon would mean an address with a scheme; without one the source can be joined to the
        // page's folder below.
        EXPECT_EQ(source.find(':'), std::string::npos) << source << ": a file beside the page";
        EXPECT_FALSE(readText(std::string(ZELVO_SOURCE_DIR) + "/docs/help/" + source).empty())
            << source;
    }
    const std::string shipped = readText(ZELVO_HELP_PAGE);
    const std::vector<std::string> inside = pictureAddresses(shipped);
    // Fatal, because the replacement below indexes both lists together.
    ASSERT_EQ(inside.size(), sources.size()) << ZELVO_HELP_PAGE;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    for (const std::string& source : inside)
        EXPECT_EQ(source.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u) << source.substr(0, 40);
    // Nothing but the addresses changed.
    std::string rest = shipped;
    // Each step puts a file name in place of the first remaining copy of its embedded address, so
    // a picture shown twice is restored one place at a time.
    for (size_t i = 0; i < inside.size(); ++i) rest.replace(rest.find(inside[i]), inside[i].size(), sources[i]);
    EXPECT_EQ(rest, page);
}

}  // namespace
