// Messages are cut to the record's size at a character boundary of UTF-8,
// so a path in a message never ends in half a character.
#include <cstring>

#include "lib/Internal.h"

namespace zelvo_library {

// Every field but the status and message goes back to a neutral value, so a caller with a detail
// to add, as moduleFailure has with module_result, must set it after this call. Without a record
// the status still comes back.
zelvo_status fail(zelvo_error* error, zelvo_status status, const std::string& message) {
    if (error == nullptr) return status;
    error->status = status;
    error->field = -1;
    error->minimum = 0;
    error->maximum = 0;
    error->module_result = 0;
    size_t length = message.size();
    if (length >= sizeof(error->message)) {
        // message[length] is the first byte left out. If it continues a character, the cut moves
        // back to that character's lead byte, which is left out too: with C3 A9 across the limit,
        // both bytes go.
        length = sizeof(error->message) - 1;
        while (length > 0 && (uint8_t(message[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
    return status;
}

// Going through fail with an empty message clears what an earlier failure left in a reused record.
zelvo_status succeed(zelvo_error* error) {
    if (error == nullptr) return ZELVO_OK;
    fail(error, ZELVO_OK, "");
    return ZELVO_OK;
}

}  // namespace zelvo_library

extern "C" const char* zelvo_status_name(zelvo_status status) {
    switch (status) {
    case ZELVO_OK: return "ZELVO_OK";
    case ZELVO_CANCELLED: return "ZELVO_CANCELLED";
    case ZELVO_INVALID_ARGUMENT: return "ZELVO_INVALID_ARGUMENT";
    case ZELVO_INVALID_SETTINGS: return "ZELVO_INVALID_SETTINGS";
    case ZELVO_IMAGE_TOO_LARGE: return "ZELVO_IMAGE_TOO_LARGE";
    case ZELVO_TOO_MANY_ENTRIES: return "ZELVO_TOO_MANY_ENTRIES";
    case ZELVO_OUT_OF_MEMORY: return "ZELVO_OUT_OF_MEMORY";
    case ZELVO_MODULE_UNAVAILABLE: return "ZELVO_MODULE_UNAVAILABLE";
    case ZELVO_MODULE_FAILED: return "ZELVO_MODULE_FAILED";
    }
    return "unknown status";
}

extern "C" const char* zelvo_version(void) { return ZELVO_LIBRARY_VERSION; }
