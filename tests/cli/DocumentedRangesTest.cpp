// The table of options in docs/tool.md and the manual page state every numeric
// option's range and default; both are held here to the block's field table
// (parameters/BlockFields.h), which the dialog and the tool use, and to the
// tool's own option list for --dither, which has no control. A value written
// with the wrong number of decimals counts as wrong too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/BlockSettings.h"
#include "parameters/BlockFields.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// Plain ASCII minus signs, no roff escapes, no remarks in parentheses
// ("−1.00 (dark)" becomes "-1.00").
std::string plain(std::string text) {
    replaceAll(&text, "\xE2\x88\x92", "-");  // U+2212
    replaceAll(&text, "\\-", "-");
    text = std::regex_replace(text, std::regex(" \\([^)]*\\)"), "");
    return text;
}

// "-1.00" in hundredths is -100; false when the text has another number of
// decimals than the field.
bool scaled(const std::string& number, int decimals, int* value) {
    const size_t point = number.find('.');
    const int written = point == std::string::npos ? 0 : int(number.size() - point - 1);
    if (written != decimals) return false;
    std::string digits = number;
    if (point != std::string::npos) digits.erase(point, 1);
    *value = std::stoi(digits);
    return true;
}

std::string describe(int value, int decimals) {
    if (decimals == 0) return std::to_string(value);
    int scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const int magnitude = value < 0 ? -value : value;
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, size_t(decimals) - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / scale) + "." + fraction;
}

// What a document says about one option.
struct Statement {
    std::string range;  // "0.75 to 3.00", "0 to the luma lower value"
    std::string fallback;  // the default, "1.00" or "off"
};

// The range as the documents write it, worked from the option's row.
std::string expectedRange(const cli::ValueOption& option) {
    const BlockField* field = blockFieldAt(option.offset);
    if (field != nullptr && field->movingEnd == MovingEnd::maximumIsLumaLower)
        return describe(field->minimum, 0) + " to the luma lower value";
    if (field != nullptr && field->movingEnd == MovingEnd::minimumIsLumaUpper)
        return "the luma upper value to " + describe(field->maximum, 0);
    return describe(option.minimum, option.decimals) + " to " +
           describe(option.maximum, option.decimals);
}

void checkStatements(const std::map<std::string, Statement>& found, const char* document) {
    for (const cli::ValueOption& option : cli::valueOptions()) {
        SCOPED_TRACE(std::string(document) + ": " + option.name);
        auto statement = found.find(option.name);
        ASSERT_NE(statement, found.end()) << "not documented";
        EXPECT_EQ(statement->second.range, expectedRange(option));
        const BlockField* field = blockFieldAt(option.offset);
        if (field == nullptr) {
            EXPECT_EQ(statement->second.fallback, "off");  // --dither
            continue;
        }
        int value = 0;
        EXPECT_TRUE(scaled(statement->second.fallback, field->decimals, &value))
            << statement->second.fallback << " with " << field->decimals << " decimals";
        EXPECT_EQ(value, field->defaultValue);
    }
}

const std::regex longOption("--[a-z-]+");

TEST(DocumentedRangesTest, ReadmeOptionsTableHasTheFieldTablesRangesAndDefaults) {
    const std::string readme = fileText(ZELVO_SOURCE_DIR "/docs/tool.md");
    ASSERT_FALSE(readme.empty());
    std::map<std::string, Statement> found;
    int rows = 0;
    for (const std::string& line : linesOf(readme)) {
        if (line.rfind("| `-", 0) != 0) continue;
        // | option | field (block offset) | range | default |
        std::vector<std::string> cells;
        std::string row = line.substr(2);
        replaceAll(&row, "\\|", "/");  // a bar within a cell
        std::stringstream stream(row);
        for (std::string cell; std::getline(stream, cell, '|');) {
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
            cells.push_back(cell);
        }
        ASSERT_EQ(cells.size(), 4u) << line;
        std::smatch name;
        ASSERT_TRUE(std::regex_search(cells[0], name, longOption)) << line;
        const cli::ValueOption* option = cli::findValueOption(name.str().c_str());
        if (option == nullptr) continue;  // a flag or a choice
        ++rows;
        EXPECT_EQ(found.count(name.str()), 0u) << "twice: " << name.str();
        const std::string field =
            "`" + std::string(option->fieldName) + "` (" + std::to_string(option->offset) + ")";
        EXPECT_NE(cells[1].find(field), std::string::npos) << line;
        found[name.str()] = {plain(cells[2]), plain(cells[3])};
    }
    EXPECT_EQ(rows, int(cli::valueOptions().size()));
    checkStatements(found, "docs/tool.md");
}

TEST(DocumentedRangesTest, ManualPageStatesTheFieldTablesRangesAndDefaults) {
    const std::vector<std::string> page = linesOf(fileText(ZELVO_SOURCE_DIR "/cli/zelvocolor.1"));
    ASSERT_FALSE(page.empty());
    // .TP, the option's line, its description ending in the range, "Default: X."
    const std::regex fixedRange("(-?[0-9]+(\\.[0-9]+)?) to (-?[0-9]+(\\.[0-9]+)?)\\.$");
    const std::regex movingRange("(0 to the luma lower value|the luma upper value to 255)\\.$");
    std::map<std::string, Statement> found;
    for (size_t i = 0; i + 3 < page.size(); ++i) {
        if (page[i] != ".TP") continue;
        std::smatch name;
        const std::string head = plain(page[i + 1]);
        if (!std::regex_search(head, name, longOption)) continue;
        if (cli::findValueOption(name.str().c_str()) == nullptr) continue;
        const std::string description = plain(page[i + 2]);
        const std::string fallback = page[i + 3];
        std::smatch range;
        Statement statement;
        if (std::regex_search(description, range, fixedRange))
            statement.range = range[1].str() + " to " + range[3].str();
        else if (std::regex_search(description, range, movingRange))
            statement.range = range[1].str();
        else
            statement.range = "(none in: " + description + ")";
        EXPECT_EQ(fallback.rfind("Default: ", 0), 0u) << fallback;
        statement.fallback = plain(fallback.substr(std::string("Default: ").size()));
        if (!statement.fallback.empty() && statement.fallback.back() == '.')
            statement.fallback.pop_back();
        EXPECT_EQ(found.count(name.str()), 0u) << "twice: " << name.str();
        found[name.str()] = statement;
    }
    checkStatements(found, "zelvocolor.1");
}

}  // namespace
