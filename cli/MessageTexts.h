// The reminder texts the command line must recognise when they reach its
// message sink: the "still in RGB mode" reminder, which it does not print, and
// the fewer-colours reminder, which marks an image left unchanged. They come
// from the module's own string table source, so there is no second copy.
#pragma once

#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

namespace cli {

inline const char* stillRgbReminderText() { return resourceString(IDS_STILL_RGB); }
inline const char* fewerColorsReminderText() { return resourceString(IDS_FEWER_COLORS); }

// What the sink answers: IDYES, so the reminder bits stay as they are.
constexpr int messageBoxAnswerYes = 6;

}  // namespace cli
