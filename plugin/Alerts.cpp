/*
 * Turns string numbers into message boxes. Error boxes and reminders load message and caption into
 * buffers on the stack, while the version warning builds its message in a ShortText so that
 * parameters can be substituted. Reporting an error also leaves a code in the state's result, and
 * a reminder reads and updates its bit in the parameters reached through the host's record.
 */
#include "plugin/Alerts.h"

#include <cstring>

#include "platform/Win32.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "resources/ResourceIds.h"

namespace {

constexpr int messageLength = 256;
constexpr int captionLength = 128;
constexpr double requiredHostVersion = 3.0;

struct BoxTexts {
    char message[messageLength];
    char caption[captionLength];
};

// A string that cannot be loaded becomes an empty text, so the box still opens and shows no
// uninitialised bytes.
void loadBoxTexts(int stringNumber, BoxTexts* texts) {
    if (LoadStringA(moduleInstance, UINT(stringNumber), texts->message, messageLength) <= 0)
        texts->message[0] = '\0';
    if (LoadStringA(moduleInstance, IDS_CAPTION, texts->caption, captionLength) <= 0)
        texts->caption[0] = '\0';
}

// Every number but IDS_STILL_RGB selects the few-colours bit, so a further reminder would need a
// case of its own here.
uint16_t reminderBit(int stringNumber) {
    return stringNumber == IDS_STILL_RGB ? flagRemindRgbMode : flagRemindFewColors;
}

}  // namespace

void showError(int stringNumber) {
    BoxTexts texts;
    loadBoxTexts(stringNumber, &texts);
    MessageBoxA(nullptr, texts.message, texts.caption, MB_TASKMODAL | MB_ICONERROR);
}

void reportError(PluginState* state, int stringNumber) {
    showError(stringNumber);
    state->result = stringNumber == IDS_OUT_OF_MEMORY ? int16_t(memFullErr) : int16_t(stringNumber);
}

void showReminder(PluginState* state, int stringNumber) {
    FilterParameters* parameters = parametersOf(filterRecordOf(state));
    uint16_t bit = reminderBit(stringNumber);
    if (parameters == nullptr || (parameters->flags & bit) == 0) return;
    BoxTexts texts;
    loadBoxTexts(stringNumber, &texts);
    int answer = MessageBoxA(nullptr, texts.message, texts.caption,
                             MB_TASKMODAL | MB_ICONINFORMATION | MB_YESNO);
    // Any answer but Yes clears the bit. Natively, with no message sink set, the plain MessageBoxA
    // answers Yes and the bit stays.
    if (answer == IDYES)
        parameters->flags = uint16_t(parameters->flags | bit);
    else
        parameters->flags = uint16_t(parameters->flags & ~bit);
}

bool advanceStateAvailable(AdvanceStateProc advanceState) {
    if (advanceState != nullptr) return true;
    ShortText version;
    formatFixed(requiredHostVersion, &version, 1);
    showVersionWarning(IDS_HOST_VERSION, &version, nullptr);
    return false;
}

void showVersionWarning(int stringNumber, const ShortText* p1, const ShortText* p2) {
    ShortText text;
    clearText(&text);
    char loaded[messageLength];
    int length = LoadStringA(moduleInstance, UINT(stringNumber), loaded, messageLength);
    if (length > 0) appendText(&text, loaded, 0, int(std::strlen(loaded)));
    substituteParams(&text, nullptr, p1, p2);
    MessageBoxA(nullptr, textCharacters(&text), nullptr, MB_ICONWARNING);
}
