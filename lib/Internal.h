// What the library's files share behind the public header: the two objects
// the caller holds, the error record's filling, and the run whose message
// boxes the module's sink is showing on this thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Host.h"
#include "lib/zelvocolor.h"

struct zelvo_module {
    std::unique_ptr<host::PluginModule> plugin;
    std::string path;
};

struct zelvo_result {
    host::Image image;  // the module's output (planes: the input's channels)
    bool unchanged = false;
    // Three channels and the whole image filtered: no more entries than the
    // module's colours, at most 256.
    bool atMostOnePalette = false;
    unsigned threads = 0;  // the run's limit, for the numbering too
    // The first-appearance palette, once numbered (zelvo_result_palette).
    bool numbered = false;
    std::string tooManyEntries;  // why it cannot be had, once numbered; else empty
    std::vector<uint32_t> colors;
};

namespace zelvo_library {

// Fills `error` (when given) and returns `status`.
zelvo_status fail(zelvo_error* error, zelvo_status status, const std::string& message);
// Fills `error` (when given) for a success and returns ZELVO_OK.
zelvo_status succeed(zelvo_error* error);

// The message callback of the run on the calling thread, while it runs, and
// whether the module reminded it that the image has few colours (its census).
struct RunMessages {
    zelvo_message_callback callback = nullptr;
    void* user = nullptr;
    bool sawFewerColorsReminder = false;
};

// Makes `messages` the calling thread's until the scope ends (runs nest not).
class CurrentMessages {
public:
    explicit CurrentMessages(RunMessages* messages);
    ~CurrentMessages();
    CurrentMessages(const CurrentMessages&) = delete;
    CurrentMessages& operator=(const CurrentMessages&) = delete;

private:
    RunMessages* previous_;
};

// The settings as the module's block, little-endian.
void blockOf(const zelvo_settings& settings, uint8_t block[ZELVO_BLOCK_SIZE]);

}  // namespace zelvo_library
