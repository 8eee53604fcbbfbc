// Four-character codes are stored little-endian, so "8BIM" lies in the file as
// "MIB8". Every length counts the property's padding: several hosts step from
// one property to the next by 16 + length without rounding.
#include "resources/PropertyList.h"

#include <cstring>

const char* const pluginMenuName = "Zelvo Color...";
const char* const pluginCategoryName = "Zelvo Filters";
const char* const pluginEntryName = "ENTRYPOINT";

namespace {

constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t vendorCode = fourCharCode("8BIM");
constexpr uint32_t filterKind = fourCharCode("8BFM");
constexpr uint32_t interfaceVersion = 0x00030000;  // 3.0, major in the high half
constexpr uint8_t rgbModeFlag = 0x10;              // first byte of the mode word

// Input handling, output handling, flags 1, flags 2 for the host's seven cases;
// flags 1 = 9 lets the filter write outside a selection.
constexpr uint8_t filterCases[7][4] = {
    {1, 1, 1, 0}, {1, 1, 9, 0}, {1, 1, 9, 0}, {1, 1, 1, 0},
    {1, 1, 9, 0}, {1, 1, 1, 0}, {1, 1, 9, 0},
};

void putLittle16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putLittle32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

void putProperty(std::vector<uint8_t>& out, const char (&key)[5], std::vector<uint8_t> data) {
    while (data.size() % 4 != 0) data.push_back(0);
    putLittle32(out, vendorCode);
    putLittle32(out, fourCharCode(key));
    putLittle32(out, 0);
    putLittle32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> lengthPrefixed(const char* text) {
    size_t length = std::strlen(text);
    std::vector<uint8_t> data;
    data.push_back(uint8_t(length));
    data.insert(data.end(), text, text + length);
    return data;
}

std::vector<uint8_t> little32(uint32_t value) {
    std::vector<uint8_t> data;
    putLittle32(data, value);
    return data;
}

}  // namespace

std::vector<uint8_t> buildPropertyList(EntryArchitecture architecture) {
    std::vector<uint8_t> out;
    putLittle16(out, 1);
    putLittle32(out, 0);
    putLittle32(out, 7);
    putProperty(out, "kind", little32(filterKind));
    putProperty(out, "name", lengthPrefixed(pluginMenuName));
    putProperty(out, "catg", lengthPrefixed(pluginCategoryName));
    putProperty(out, "vers", little32(interfaceVersion));
    std::vector<uint8_t> entry(pluginEntryName, pluginEntryName + std::strlen(pluginEntryName));
    entry.push_back(0);
    putProperty(out, architecture == EntryArchitecture::x64 ? "8664" : "wx86", entry);
    putProperty(out, "mode", {rgbModeFlag, 0});
    std::vector<uint8_t> cases;
    for (const auto& record : filterCases) cases.insert(cases.end(), record, record + 4);
    putProperty(out, "fici", cases);
    return out;
}
