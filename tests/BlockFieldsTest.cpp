// The table of the block's settable values against what it stands for: the
// block's own layout, the defaults as applyDefaults writes them, and the
// controls of the dialog templates. Each is a statement made independently
// of the table, so a wrong row shows up here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"
#include "resources/DialogTemplates.h"

namespace {

// Returns the first match as a pointer into the page's own control array, so nothing is copied.
// Null means the page has no such id, which the last test expects for some rows and treats as a
// failure for others.
const DialogControl* controlWithId(const DialogTemplate& page, int id) {
    for (size_t i = 0; i < page.controlCount; ++i)
        if (page.controls[i].id == id) return &page.controls[i];
    return nullptr;
}

// The cases are paired with the table by position, not looked up by name, so reordering the
// table's rows means reordering them here too.
TEST(BlockFieldsTest, EveryRowNamesItsOwnFieldOfTheBlock) {
    struct Case {
        const char* name;
        size_t offset;
    } cases[] = {
        {"numberOfColors", offsetof(FilterParameters, numberOfColors)},
        {"inputGamma100", offsetof(FilterParameters, inputGamma100)},
        {"displayGamma100", offsetof(FilterParameters, displayGamma100)},
        {"emphasis100", offsetof(FilterParameters, emphasis100)},
        {"lumaLower", offsetof(FilterParameters, lumaLower)},
        {"lumaUpper", offsetof(FilterParameters, lumaUpper)},
        {"blueLower", offsetof(FilterParameters, blueLower)},
        {"blueUpper", offsetof(FilterParameters, blueUpper)},
        {"redLower", offsetof(FilterParameters, redLower)},
        {"redUpper", offsetof(FilterParameters, redUpper)},
        {"darkSetPoint", offsetof(FilterParameters, darkSetPoint)},
        {"lightSetPoint", offsetof(FilterParameters, lightSetPoint)},
        {"redWeight10", offsetof(FilterParameters, redWeight10)},
        {"blueWeight10", offsetof(FilterParameters, blueWeight10)},
    };
    // The loop indexes both arrays with one counter. Without this check, a row added to the table
    // alone would make it read past the end of cases.
    static_assert(sizeof(cases) / sizeof(cases[0]) == blockFieldCount, "one case per row");
    for (int row = 0; row < blockFieldCount; ++row) {
        EXPECT_STREQ(blockFields[row].name, cases[row].name) << "row " << row;
        EXPECT_EQ(blockFields[row].offset, cases[row].offset) << cases[row].name;
        // Compares addresses, so the lookup has to return the table's own element and not an equal
        // copy.
        EXPECT_EQ(blockFieldAt(cases[row].offset), &blockFields[row]) << cases[row].name;
    }
    // These two members of the block have no row, and the lookup must answer null for them rather
    // than a neighbouring row.
    EXPECT_EQ(blockFieldAt(offsetof(FilterParameters, flags)), nullptr);
    EXPECT_EQ(blockFieldAt(offsetof(FilterParameters, diffusionStrength)), nullptr);
}

TEST(BlockFieldsTest, DefaultsAreThoseApplyDefaultsWritesAndLieInTheirRanges) {
    FilterParameters parameters;
    // A 16-bit field that applyDefaults skipped would read 0x5A5A, which is 23130, so even a
    // missing default of 0 is noticed.
    std::memset(&parameters, 0x5A, sizeof(parameters));  // nothing left over by chance
    applyDefaults(&parameters);
    for (const BlockField& field : blockFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(fieldValue(parameters, field), field.defaultValue);
        int minimum = 0, maximum = 0;
        // The set point ranges depend on the luma thresholds, so the defaults must already be in
        // the block when they are passed here.
        fieldRange(field, parameters.lumaLower, parameters.lumaUpper, &minimum, &maximum);
        EXPECT_GE(field.defaultValue, minimum);
        EXPECT_LE(field.defaultValue, maximum);
    }
}

// The dark set point runs from 0 to lumaLower and the light one from lumaUpper to 255. With 16 and
// 240 that gives 0 to 16 and 240 to 255; a lumaLower of 0 leaves the dark one the single value 0.
TEST(BlockFieldsTest, SetPointRangesMoveWithTheLumaValues) {
    struct Case {
        int row;
        int lumaLower, lumaUpper;
        int minimum, maximum;
    } cases[] = {
        {darkSetPointField, 16, 240, 0, 16},
        {darkSetPointField, 0, 192, 0, 0},
        {darkSetPointField, 64, 255, 0, 64},
        {lightSetPointField, 16, 240, 240, 255},
        {lightSetPointField, 0, 192, 192, 255},
        {lightSetPointField, 64, 255, 255, 255},
        // The thresholds themselves keep their own ranges.
        {lumaLowerField, 40, 200, 0, 64},
        {lumaUpperField, 40, 200, 192, 255},
        {redWeightField, 40, 200, -10, 30},
    };
    for (const Case& c : cases) {
        // No case expects -1 for either bound, so an output that fieldRange leaves unwritten
        // fails.
        int minimum = -1, maximum = -1;
        fieldRange(blockFields[c.row], c.lumaLower, c.lumaUpper, &minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum) << blockFields[c.row].name << " " << c.lumaLower;
        EXPECT_EQ(maximum, c.maximum) << blockFields[c.row].name << " " << c.lumaUpper;
    }
}

TEST(BlockFieldsTest, ValuesAreReadAndWrittenAtTheirOffsetOnly) {
    FilterParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    // Writing through the table and reading the member, then the reverse below, keeps matching
    // mistakes in setter and getter from cancelling out. The negative value also checks that the
    // sign survives.
    setFieldValue(&parameters, blockFields[emphasisField], -35);
    EXPECT_EQ(parameters.emphasis100, -35);
    parameters.blueWeight10 = 17;
    EXPECT_EQ(fieldValue(parameters, blockFields[blueWeightField]), 17);
    // Clearing the two touched members must bring the block back to all zeros; a write of -35
    // wider than its field would leave 0xFF bytes next to it.
    parameters.blueWeight10 = 0;
    parameters.emphasis100 = 0;
    const FilterParameters zero{};
    EXPECT_EQ(std::memcmp(&parameters, &zero, sizeof(parameters)), 0);
}

// Each row's pair is a scroll bar and an edit box on the pages that show the
// value, and absent from the Basic page when the value is the Advanced
// page's alone; no two rows share a control.
TEST(BlockFieldsTest, ControlsAreTheTemplatesScrollBarAndEditBox) {
    const DialogTemplate* basic = findDialogTemplate("IDD_BASIC_OPTIONS");
    const DialogTemplate* advanced = findDialogTemplate("IDD_ADVANCED_OPTIONS");
    ASSERT_NE(basic, nullptr);
    ASSERT_NE(advanced, nullptr);
    // Shared by all rows and filled before the page loop, so an id used on both pages counts once,
    // while a repeat between rows or within a pair fails.
    std::set<int> ids;
    for (const BlockField& field : blockFields) {
        SCOPED_TRACE(field.name);
        EXPECT_TRUE(ids.insert(field.scrollBar).second);
        EXPECT_TRUE(ids.insert(field.editBox).second);
        for (const DialogTemplate* page : {basic, advanced}) {
            const DialogControl* bar = controlWithId(*page, field.scrollBar);
            const DialogControl* edit = controlWithId(*page, field.editBox);
            // Both controls must be missing here, so the presence checks below are skipped for
            // this page only.
            if (page == basic && field.advancedOnly) {
                EXPECT_EQ(bar, nullptr);
                EXPECT_EQ(edit, nullptr);
                continue;
            }
            // Fatal, unlike the checks around it, because the pointers are dereferenced next.
            ASSERT_NE(bar, nullptr) << page->name;
            ASSERT_NE(edit, nullptr) << page->name;
            EXPECT_EQ(bar->kind, ControlClass::scrollBar) << page->name;
            EXPECT_EQ(edit->kind, ControlClass::edit) << page->name;
        }
    }
}

}  // namespace
