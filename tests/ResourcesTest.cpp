/*
 * Checks the plug-in's property list byte by byte and the texts of its string table. The list is
 * walked as a host would do it: a 10-byte head, then for each property a 16-byte header followed
 * by its data, where the stored length alone leads to the next header. The 32-bit and 64-bit lists
 * are then compared with each other, and the strings are read both directly and through
 * LoadStringA.
 */
#include <cstring>
#include <string>

#include "TestBytes.h"
#include "TestSupport.h"
#include "resources/PropertyList.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace {

using testing_support::little32;

// The caller must have checked that the range lies inside the list; the iterators are not tested
// here.
std::string bytesAt(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at + count));
}

TEST(PropertyListTest, DecodesPropertyByPropertyAsHostsReadIt) {
    std::vector<uint8_t> list = buildPropertyList();
    ASSERT_GE(list.size(), 10u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    // The head is two bytes followed by two little-endian 32-bit numbers, the second being the
    // number of properties that follow.
    EXPECT_EQ(little32(list, 2), 0u);
    EXPECT_EQ(little32(list, 6), 7u);
    struct Expected {
        // Keys are 32-bit codes stored low byte first, so they read backwards in the file: "kind"
        // lies there as "dnik".
        const char* storedKey;  // as the bytes lie in the file
        uint32_t length;
        std::vector<uint8_t> data;
    };
    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    // A length byte, the text and zeros up to a multiple of four: 1 + 14 + 1 = 16 here, and 1 + 13
    // + 2 = 16 for the category.
    std::vector<uint8_t> name = {14};
    for (uint8_t c : text("Zelvo Color...")) name.push_back(c);
    name.push_back(0);
    std::vector<uint8_t> category = {13};
    for (uint8_t c : text("Zelvo Filters")) category.push_back(c);
    category.insert(category.end(), {0, 0});
    // The entry name has no length byte; its 10 characters and two zeros make 12.
    std::vector<uint8_t> entry = text("ENTRYPOINT");
    entry.insert(entry.end(), {0, 0});
    const Expected expected[] = {
        {"dnik", 4, text("MFB8")},
        {"eman", 16, name},
        {"gtac", 16, category},
        {"srev", 4, {0, 0, 3, 0}},
        {"68xw", 12, entry},
        {"edom", 4, {0x10, 0, 0, 0}},
        {"icif", 28, {1, 1, 1, 0, 1, 1, 9, 0, 1, 1, 9, 0, 1, 1, 1, 0, 1, 1, 9, 0, 1, 1, 1, 0, 1, 1, 9, 0}},
    };
    size_t at = 10;
    for (const Expected& property : expected) {
        SCOPED_TRACE(property.storedKey);
        ASSERT_LE(at + 16, list.size());
        EXPECT_EQ(bytesAt(list, at, 4), "MIB8");
        EXPECT_EQ(bytesAt(list, at + 4, 4), property.storedKey);
        EXPECT_EQ(little32(list, at + 8), 0u);
        uint32_t length = little32(list, at + 12);
        EXPECT_EQ(length, property.length);
        // The padding is part of the stored length. If it were not, the step at the end of the
        // loop would miss the next header.
        EXPECT_EQ(length % 4, 0u);
        ASSERT_LE(at + 16 + length, list.size());
        EXPECT_EQ(std::vector<uint8_t>(list.begin() + long(at + 16), list.begin() + long(at + 16 + length)),
                  property.data);
        at += 16 + length;  // as hosts step, without rounding
    }
    // The seven properties end exactly at the end of the list: 10 + 20 + 32 + 32 + 20 + 28 + 20 +
    // 44 = 206 bytes.
    EXPECT_EQ(at, list.size());
}

// The 64-bit module's list differs only in the entry key "8664" (stored "4668").
TEST(PropertyListTest, SixtyFourBitListDiffersOnlyInTheEntryKey) {
    const std::vector<uint8_t> narrow = buildPropertyList(EntryArchitecture::x86);
    std::vector<uint8_t> wide = buildPropertyList(EntryArchitecture::x64);
    ASSERT_EQ(wide.size(), narrow.size());
    // kind, name, catg and vers come first: 10 + 20 + 32 + 32 + 20 bytes.
    const size_t key = 10 + 20 + 32 + 32 + 20 + 4;
    EXPECT_EQ(bytesAt(narrow, key, 4), "68xw");
    EXPECT_EQ(bytesAt(wide, key, 4), "4668");
    // With the four key bytes made equal, any other difference between the lists shows in the
    // comparison.
    std::memcpy(&wide[key], "68xw", 4);
    EXPECT_TRUE(wide == narrow);
}

TEST(StringTableTest, HoldsTheTextsBoxesShow) {
    EXPECT_STREQ(resourceString(IDS_CAPTION), "Zelvo Color Filter Plugin");
    EXPECT_STREQ(resourceString(IDS_VERSION), "Version 1.5.2");
    EXPECT_STREQ(resourceString(IDS_OUT_OF_MEMORY), "Out of Memory.");
    EXPECT_NE(std::string(resourceString(IDS_FLOATING_SELECTION)).find("\"None\" or \"Defloat\""),
              std::string::npos);
    EXPECT_NE(std::string(resourceString(IDS_STILL_RGB)).find("menu.\n\nWould"), std::string::npos);
    EXPECT_NE(std::string(resourceString(IDS_HOST_VERSION)).find("^1"), std::string::npos);
    EXPECT_EQ(resourceString(1), nullptr);
    char buffer[8];
    // Eight bytes hold seven characters and the terminator, so the caption is cut and the result
    // counts the characters copied.
    EXPECT_EQ(LoadStringA(nullptr, IDS_CAPTION, buffer, sizeof(buffer)), 7);
    EXPECT_STREQ(buffer, "Zelvo C");
}

}  // namespace
