// The settings record is the block field by field; the block's bytes are
// read and written little-endian by offset, so a saved block goes through
// the record byte for byte. Ranges, decimals and defaults are the field table's
// (parameters/BlockFields.h), the conversion of typed text the options
// dialog's (ui/TypedValues.h): the dialog, zelvocolor and the library agree
// by construction. The defaults themselves come from the module.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/Internal.h"
#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"
#include "ui/TypedValues.h"

namespace zelvo_library {

namespace {

// The settings' members by block offset, so one walk serves both directions.
struct Member {
    // Position of the field's first byte, the low one, in the saved block.
    size_t offset;
    // Either 1 or 2; the helpers treat every width but 1 as two bytes.
    size_t width;  // bytes
    // Kept apart from `offset`, so that nothing depends on the record and the block having the
    // same layout.
    size_t memberOffset;
};

// Two one-byte and eighteen two-byte fields make 2 x 1 + 18 x 2 = 38 bytes, the whole of
// ZELVO_BLOCK_SIZE. blockOf writes nothing but what is listed here, so a field left out would
// leave its bytes unset in the block and be lost on a round trip.
const Member members[] = {
    {offsetof(FilterParameters, dialogPending), 1, offsetof(zelvo_settings, dialogPending)},
    {offsetof(FilterParameters, reserved1), 1, offsetof(zelvo_settings, reserved1)},
    {offsetof(FilterParameters, reserved2), 2, offsetof(zelvo_settings, reserved2)},
    {offsetof(FilterParameters, inputGamma100), 2, offsetof(zelvo_settings, inputGamma100)},
    {offsetof(FilterParameters, displayGamma100), 2, offsetof(zelvo_settings, displayGamma100)},
    {offsetof(FilterParameters, emphasis100), 2, offsetof(zelvo_settings, emphasis100)},
    {offsetof(FilterParameters, lumaLower), 2, offsetof(zelvo_settings, lumaLower)},
    {offsetof(FilterParameters, blueLower), 2, offsetof(zelvo_settings, blueLower)},
    {offsetof(FilterParameters, redLower), 2, offsetof(zelvo_settings, redLower)},
    {offsetof(FilterParameters, lumaUpper), 2, offsetof(zelvo_settings, lumaUpper)},
    {offsetof(FilterParameters, blueUpper), 2, offsetof(zelvo_settings, blueUpper)},
    {offsetof(FilterParameters, redUpper), 2, offsetof(zelvo_settings, redUpper)},
    {offsetof(FilterParameters, darkSetPoint), 2, offsetof(zelvo_settings, darkSetPoint)},
    {offsetof(FilterParameters, lightSetPoint), 2, offsetof(zelvo_settings, lightSetPoint)},
    {offsetof(FilterParameters, redWeight10), 2, offsetof(zelvo_settings, redWeight10)},
    {offsetof(FilterParameters, blueWeight10), 2, offsetof(zelvo_settings, blueWeight10)},
    {offsetof(FilterParameters, numberOfColors), 2, offsetof(zelvo_settings, numberOfColors)},
    {offsetof(FilterParameters, errorDiffusion), 2, offsetof(zelvo_settings, errorDiffusion)},
    {offsetof(FilterParameters, diffusionStrength), 2, offsetof(zelvo_settings, diffusionStrength)},
    {offsetof(FilterParameters, flags), 2, offsetof(zelvo_settings, flags)},
};

// Gives the member's bits without their sign: an emphasis100 of -25 comes back as 0xFFE7. Callers
// move bits only, so signed and unsigned members need no separate treatment.
uint16_t memberWord(const zelvo_settings& settings, const Member& member) {
    const auto* base = reinterpret_cast<const unsigned char*>(&settings) + member.memberOffset;
    if (member.width == 1) return *base;
    uint16_t word;
    // Copied rather than read through a cast pointer, which would break the aliasing and alignment
    // rules.
    std::memcpy(&word, base, 2);
    return word;
}

// The inverse of memberWord. A one-byte member takes the low byte; zelvo_settings_from_block
// passes no more than 255 for those.
void setMemberWord(zelvo_settings* settings, const Member& member, uint16_t word) {
    auto* base = reinterpret_cast<unsigned char*>(settings) + member.memberOffset;
    if (member.width == 1)
        *base = uint8_t(word);
    else
        std::memcpy(base, &word, 2);
}

// The settable fields of the table, as the header shows them.
const std::vector<zelvo_field>& fieldTable() {
    // Built once, on the first call, and C++ makes that initialisation safe between threads.
    // Nothing changes the vector afterwards, so the row pointers zelvo_field_at gives out stay
    // valid.
    static const std::vector<zelvo_field> table = [] {
        std::vector<zelvo_field> rows;
        for (const BlockField& field : blockFields)
            rows.push_back({field.name, unsigned(field.offset), field.minimum, field.maximum,
                            field.decimals, field.defaultValue,
                            field.movingEnd == MovingEnd::maximumIsLumaLower   ? 1
                            : field.movingEnd == MovingEnd::minimumIsLumaUpper ? 2
                                                                               : 0});
        return rows;
    }();
    return table;
}

// "0.75 to 3.00", the range in the field's own units as zelvocolor says it.
std::string describeRange(int minimum, int maximum, int decimals) {
    auto show = [decimals](int value) {
        if (decimals == 0) return std::to_string(value);
        char text[32];
        // The precision equals the number of decimals, so trailing zeros stay: with two decimals
        // 75 becomes 0.75 and 300 becomes 3.00.
        std::snprintf(text, sizeof(text), "%.*f", decimals, value / std::pow(10.0, decimals));
        return std::string(text);
    };
    return show(minimum) + " to " + show(maximum);
}

// zelvocolor's form of a value: an optional sign, digits, an optional point
// and digits, at least one digit, nothing else.
bool plainDecimal(const char* text) {
    const char* at = text;
    if (*at == '+' || *at == '-') ++at;
    // Counted on both sides of the point, so "5." and ".5" both pass.
    int digits = 0;
    while (*at >= '0' && *at <= '9') ++at, ++digits;
    if (*at == '.') {
        ++at;
        while (*at >= '0' && *at <= '9') ++at, ++digits;
    }
    // The count rejects "", "-" and "."; the end test rejects whatever stopped the scan early, as
    // in "1e3", "1.2.3" or "5 ".
    return digits > 0 && *at == '\0';
}

}  // namespace

// `block` is a plain pointer here and must have room for 38 bytes. Values go in as they stand,
// with no range check and dialogPending included.
void blockOf(const zelvo_settings& settings, uint8_t block[ZELVO_BLOCK_SIZE]) {
    for (const Member& member : members) {
        const uint16_t word = memberWord(settings, member);
        // Shifts fix the byte order whatever the processor's: 300 is 0x012C and is stored as 2C
        // 01.
        block[member.offset] = uint8_t(word & 0xFF);
        if (member.width == 2) block[member.offset + 1] = uint8_t(word >> 8);
    }
}

}  // namespace zelvo_library

using namespace zelvo_library;

extern "C" zelvo_status zelvo_settings_default(const zelvo_module* module,
                                               zelvo_settings* settings, zelvo_error* error) {
    if (module == nullptr || settings == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    module == nullptr ? "module is NULL" : "settings is NULL");
    try {
        // A host of its own for this one call, gone when the block ends; the parameter bytes are
        // therefore copied out of it below.
        host::Host host(module->plugin->entry());
        host.pluginMemory = module->plugin->globalMemory();
        const int16_t result = host.call(filterSelectorParameters);
        if (result == memFullErr) {
            fail(error, ZELVO_OUT_OF_MEMORY,
                 "out of memory (the module's Parameters selector returned -108)");
            // Set after fail, which is given only the status and the message.
            if (error != nullptr) error->module_result = result;
            return ZELVO_OUT_OF_MEMORY;
        }
        const std::vector<uint8_t> block = host.parameterBytes();
        // The size is tested because zelvo_settings_from_block reads 38 bytes without knowing the
        // length. A block of another size fails here even with noErr, and the message then says
        // the selector returned 0.
        if (result != noErr || block.size() != ZELVO_BLOCK_SIZE) {
            fail(error, ZELVO_MODULE_FAILED,
                 "the module's Parameters selector returned " + std::to_string(result));
            if (error != nullptr) error->module_result = result;
            return ZELVO_MODULE_FAILED;
        }
        zelvo_settings defaults{};
        // Its status can be ignored: it fails only on a null pointer, and neither is null here.
        // Filling a local first keeps the caller's record untouched until everything has
        // succeeded.
        zelvo_settings_from_block(block.data(), &defaults, nullptr);
        defaults.dialogPending = 0;  // the library shows no dialog
        *settings = defaults;
        return succeed(error);
    } catch (const std::bad_alloc&) {
        // Caught here because an exception must not cross into a C caller.
        return fail(error, ZELVO_OUT_OF_MEMORY, "out of memory");
    }
}

extern "C" zelvo_status zelvo_settings_check(const zelvo_settings* settings, zelvo_error* error) {
    if (settings == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "settings is NULL");
    uint8_t bytes[ZELVO_BLOCK_SIZE];
    // The check goes through the block form because fieldValue and fieldRange work on
    // FilterParameters, not on the public record.
    blockOf(*settings, bytes);
    FilterParameters block;
    std::memcpy(&block, bytes, sizeof(block));
    for (int index = 0; index < blockFieldCount; ++index) {
        const BlockField& field = blockFields[index];
        int minimum = 0, maximum = 0;
        // The limits of the set points come from the luma values in this same record: with
        // lumaLower 16, a darkSetPoint of 17 is refused even if the table's widest range would
        // allow it.
        fieldRange(field, fieldValue(block, blockFields[lumaLowerField]),
                   fieldValue(block, blockFields[lumaUpperField]), &minimum, &maximum);
        const int value = fieldValue(block, field);
        if (value >= minimum && value <= maximum) continue;
        // The range comes first in the field's stored units, then, for a field with decimals, as a
        // person types it: "75 to 300 (hundredths: 0.75 to 3.00)".
        std::string message = std::string(field.name) + " " + std::to_string(value) +
                              " is out of range: " + describeRange(minimum, maximum, 0);
        if (field.decimals > 0)
            message += std::string(" (") + (field.decimals == 1 ? "tenths" : "hundredths") +
                       ": " + describeRange(minimum, maximum, field.decimals) + ")";
        if (field.movingEnd == MovingEnd::maximumIsLumaLower)
            message += " (0 to lumaLower)";
        else if (field.movingEnd == MovingEnd::minimumIsLumaUpper)
            message += " (lumaUpper to 255)";
        fail(error, ZELVO_INVALID_SETTINGS, message);
        if (error != nullptr) {
            // fieldTable keeps the order of blockFields, so this index is also the one
            // zelvo_field_at takes.
            error->field = index;
            error->minimum = minimum;
            error->maximum = maximum;
        }
        return ZELVO_INVALID_SETTINGS;
    }
    // Only fields in the table were looked at; others, such as the reserved ones, pass with any
    // value.
    return succeed(error);
}

extern "C" zelvo_status zelvo_settings_from_block(const unsigned char block[ZELVO_BLOCK_SIZE],
                                                  zelvo_settings* settings, zelvo_error* error) {
    if (block == nullptr || settings == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    block == nullptr ? "block is NULL" : "settings is NULL");
    zelvo_settings read{};
    for (const Member& member : members) {
        uint16_t word = block[member.offset];
        // The second byte is the high one: 2C 01 gives 0x2C + 0x100 = 300. E7 FF gives 0xFFE7,
        // which an int16_t member then reads as -25.
        if (member.width == 2) word = uint16_t(word | uint16_t(block[member.offset + 1]) << 8);
        setMemberWord(&read, member, word);
    }
    *settings = read;
    return succeed(error);
}

extern "C" zelvo_status zelvo_settings_to_block(const zelvo_settings* settings,
                                                unsigned char block[ZELVO_BLOCK_SIZE],
                                                zelvo_error* error) {
    if (block == nullptr || settings == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    block == nullptr ? "block is NULL" : "settings is NULL");
    // Written straight to the caller's buffer, since nothing can fail after the null check.
    blockOf(*settings, block);
    return succeed(error);
}

extern "C" int zelvo_field_count(void) { return int(fieldTable().size()); }

extern "C" const zelvo_field* zelvo_field_at(int index) {
    const auto& table = fieldTable();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || size_t(index) >= table.size()) return nullptr;
    return &table[size_t(index)];
}

extern "C" zelvo_status zelvo_parse_value(const char* text, int decimals, int32_t* value,
                                          zelvo_error* error) {
    if (text == nullptr || value == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT, text == nullptr ? "text is NULL" : "value is NULL");
    if (decimals < 0 || decimals > 2)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "decimals " + std::to_string(decimals) + " is not 0, 1 or 2");
    // Tested before the conversion, so that text such as "1e3" is refused and `*value` keeps its
    // old content. A point is accepted with 0 decimals too: "1.9" then gives its integer part, 1.
    if (!plainDecimal(text))
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "not a plain decimal number: \"" + std::string(text) +
                        "\" (digits with an optional sign and point; no exponent)");
    *value = convertTypedText(text, decimals);
    return succeed(error);
}
