// The two reminder texts of the module's string table (Part 1.4) that the
// command line must recognise when they reach its message sink: the "still in
// RGB mode" reminder (string 6), which it does not print, and the
// fewer-colours reminder (string 7), which marks the census case. The tool
// never links the plug-in's code, so it keeps its own copy; a test compares
// them with the string table.
#pragma once

namespace cli {

constexpr const char* stillRgbReminderText =
    "This image is still in RGB mode. To change to Indexed select \"Indexed\" from "
    "Photoshop's Mode menu.\n\nWould you like to see this reminder next time?";

constexpr const char* fewerColorsReminderText =
    "This image already has fewer than the requested number of colors.\n\nWould you like to "
    "see this reminder next time?";

// What the sink answers: IDYES, so the reminder bits stay as they are.
constexpr int messageBoxAnswerYes = 6;

}  // namespace cli
