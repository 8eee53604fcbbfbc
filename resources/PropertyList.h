// The plug-in property list ("PIPL" 17000) by which hosts find, name and call
// the filter before they run any of its code. Built here byte for byte so that
// the .rc build (through the resource generator) and the native tests share it.
#pragma once

#include <cstdint>
#include <vector>

// Menu entry, submenu and exported entry name as the host reads them.
extern const char* const pluginMenuName;
extern const char* const pluginCategoryName;
extern const char* const pluginEntryName;

// Which Windows module the list describes: its entry property is "wx86" in the
// 32-bit module and "8664" in the 64-bit one; nothing else differs.
enum class EntryArchitecture { x86, x64 };

// The whole resource: word 1, list version 0, property count, then each
// property (vendor, key, number 0, length, data padded to a multiple of 4).
std::vector<uint8_t> buildPropertyList(EntryArchitecture architecture = EntryArchitecture::x86);
