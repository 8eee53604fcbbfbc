// The page's host of the module. A browser has no dlopen, so the module and
// our host are linked into one WebAssembly binary, which the page's worker
// (web/worker.js) drives through the functions below; the worker never
// touches a pixel itself. A session holds the image the page decoded and the
// result of its last run; every run is a host::Host over ENTRYPOINT with the
// page's block (the dialog not pending), as zelvocolor runs one, so the page
// gets the tool's pixels for the same settings. The host's abort test asks
// the worker whether a newer change has come, and its progress calls go to
// the worker as a fraction of the whole run.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Host.h"
#include "parameters/FilterParameters.h"
#include "platform/MessageSink.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

// The worker's side: the number of the newest run the page asked for, and a
// run's progress in thousandths with its stage (0 analysing, 1 building the
// palette, 2 writing).
EM_JS(int, webNewestRun, (), { return Module["zelvoNewestRun"](); });
EM_JS(void, webProgress, (int run, int thousandths, int stage),
      { Module["zelvoProgress"](run, thousandths, stage); });

namespace {

constexpr int messageBoxAnswerYes = 6;
constexpr int16_t paramErr = -50;  // the host's answer to a request it cannot serve
// Swatches beyond this many are counted but not listed (only transparency
// can give a result more colours than the 256 of the palette).
constexpr size_t listedColourLimit = 4096;

struct WebSession {
    host::Image source;         // the page's image: RGB, or RGBA with transparency
    std::vector<uint8_t> rgba;  // the page's pixels coming in, the result going out
    std::vector<uint32_t> colours;  // the result's distinct RGBA, in order of first appearance
    std::vector<uint32_t> counts;   // pixels of each
    uint32_t distinct = 0;          // all of them, listed or not
    std::vector<uint8_t> indices;   // each pixel's entry, when there are at most 256
    uint32_t sourceColours = 0;     // distinct RGB values of the page's image
    bool sawFewerColours = false;
    bool census = false;
    double filterMs = 0;  // the last run's Prepare to Finish, the host's copies and the result's listing apart
    std::string message;  // the text of the last message box of the run
};

// The module's message boxes: its two reminders are questions for a dialog;
// Yes to both keeps the block's reminder bits, as zelvocolor does. The
// fewer-colours reminder marks a run that the census stopped.
int messageSink(const char* text, const char*, unsigned, void* context) {
    auto* session = static_cast<WebSession*>(context);
    const std::string message = text != nullptr ? text : "";
    if (message == resourceString(IDS_FEWER_COLORS))
        session->sawFewerColours = true;
    else if (message != resourceString(IDS_STILL_RGB))
        session->message = message;
    return messageBoxAnswerYes;
}

uint32_t packed(const uint8_t* pixel, int planes) {
    const uint32_t alpha = planes == 4 ? pixel[3] : 255u;
    return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 | alpha << 24;
}

// The result as the page draws it, and its colours as the page lists them.
void takeResult(WebSession* session, const host::Image& image) {
    const size_t pixels = size_t(image.width) * size_t(image.height);
    session->rgba.resize(pixels * 4);
    session->colours.clear();
    session->counts.clear();
    session->distinct = 0;
    session->indices.assign(pixels, 0);
    bool indexable = true;
    std::unordered_map<uint32_t, uint32_t> entryOf;
    uint32_t last = 0, lastEntry = 0;
    bool haveLast = false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t colour = packed(&image.pixels[i * size_t(image.planes)], image.planes);
        std::memcpy(&session->rgba[i * 4], &colour, 4);  // little-endian: R, G, B, A
        uint32_t entry = lastEntry;
        if (!haveLast || colour != last) {
            auto found = entryOf.find(colour);
            if (found == entryOf.end()) {
                entry = session->distinct++;
                entryOf.emplace(colour, entry);
                if (entry < listedColourLimit) {
                    session->colours.push_back(colour);
                    session->counts.push_back(0);
                }
            } else {
                entry = found->second;
            }
            last = colour, lastEntry = entry, haveLast = true;
        }
        if (entry < listedColourLimit) ++session->counts[entry];
        if (entry > 255) indexable = false;
        else session->indices[i] = uint8_t(entry);
    }
    if (!indexable) session->indices.clear();
}

// Host progress (per row of each pass, and the palette stage's own scale of
// 300) as one fraction: the two analysis passes the first half, the palette
// a tenth, the last two passes the rest; the host's row count tells them
// apart.
struct ProgressTeller {
    int run;
    int rows;
    int lastThousandths = -1, lastStage = -1;

    void tell(const host::Host& host, int32_t done, int32_t total) {
        const double served = host.advanceCalls;
        int stage;
        double fraction;
        if (served < 2.0 * rows) {
            stage = 0;
            fraction = 0.5 * served / (2.0 * rows);
        } else if (served == 2.0 * rows) {
            stage = 1;
            fraction = 0.5 + 0.1 * (total > 0 ? double(done) / total : 0.0);
        } else {
            stage = 2;
            fraction = 0.6 + 0.4 * (served - 2.0 * rows) / (2.0 * rows);
        }
        int thousandths = int(fraction * 1000.0);
        if (thousandths > 1000) thousandths = 1000;
        if (stage == lastStage && thousandths < lastThousandths + 5) return;
        lastStage = stage;
        lastThousandths = thousandths;
        webProgress(run, thousandths, stage);
    }
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE WebSession* zelvoWebCreate() {
    auto* session = new WebSession();
    ZelvoPlatformSetMessageSink(&messageSink, session);
    return session;
}

// Room for the page's RGBA pixels of a new image, or null when there is not
// enough memory (or a side is outside the host's 16-bit rectangles).
EMSCRIPTEN_KEEPALIVE uint8_t* zelvoWebInput(WebSession* session, int width, int height) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
    session->source = host::Image();
    session->rgba.clear();
    session->rgba.shrink_to_fit();
    session->indices.clear();
    session->indices.shrink_to_fit();
    try {
        session->rgba.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        return nullptr;
    }
    session->source.width = width;
    session->source.height = height;
    return session->rgba.data();
}

// Takes the pixels written into the input: RGB when every pixel is opaque,
// otherwise with the alpha as a fourth plane that the module leaves as it
// is, as zelvocolor hands a layer with transparency. Returns the planes, or
// 0 when the memory is not there.
EMSCRIPTEN_KEEPALIVE int zelvoWebTakeInput(WebSession* session) {
    const size_t pixels = size_t(session->source.width) * size_t(session->source.height);
    if (session->rgba.size() != pixels * 4) return 0;
    bool opaque = true;
    for (size_t i = 0; i < pixels && opaque; ++i) opaque = session->rgba[i * 4 + 3] == 255;
    const int planes = opaque ? 3 : 4;
    try {
        session->source.planes = planes;
        session->source.pixels.resize(pixels * size_t(planes));
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(&session->source.pixels[i * size_t(planes)], &session->rgba[i * 4],
                        size_t(planes));
        session->rgba.clear();
        session->rgba.shrink_to_fit();
        // One bit for each of the 2^24 RGB values.
        std::vector<uint8_t> seen(size_t(1) << 21, 0);
        uint32_t distinct = 0;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = &session->source.pixels[i * size_t(planes)];
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            const uint8_t bit = uint8_t(1u << (key & 7));
            if ((seen[key >> 3] & bit) == 0) ++distinct;
            seen[key >> 3] = uint8_t(seen[key >> 3] | bit);
        }
        session->sourceColours = distinct;
    } catch (...) {
        session->source = host::Image();
        session->rgba.clear();
        return 0;
    }
    return planes;
}

// One run of the module over the session's image with the 38 bytes of
// `block`; `run` is the page's number of this run. Returns the module's
// result (0, -128 when stopped by a newer change or by the census, -108 out
// of memory, ...); on 0, and on the census (the image unchanged), the result
// is in the session.
EMSCRIPTEN_KEEPALIVE int zelvoWebRun(WebSession* session, const uint8_t* block, int run) {
    session->sawFewerColours = false;
    session->census = false;
    session->message.clear();
    session->filterMs = 0;
    if (session->source.pixels.empty()) return paramErr;
    // The module's work memory comes from the stand-in's global memory, which
    // answers a request it cannot meet with null (the module then ends with
    // -108); the host's own copies of the image are the ones caught here.
    try {
        host::Host filterHost(ENTRYPOINT);
        filterHost.bufferProcs = host::BufferProcsOffer::none;
        filterHost.setImage(session->source);
        std::vector<uint8_t> bytes(block, block + sizeof(FilterParameters));
        bytes[offsetof(FilterParameters, dialogPending)] = 0;
        filterHost.setParameterBytes(bytes);
        filterHost.abortRequested = [run] { return webNewestRun() != run; };
        ProgressTeller teller{run, session->source.height};
        filterHost.onProgress = [&](int32_t done, int32_t total) {
            teller.tell(filterHost, done, total);
        };
        const double began = emscripten_get_now();
        const int16_t result = filterHost.runFilter();
        session->filterMs = emscripten_get_now() - began;
        filterHost.onProgress = nullptr;
        if (result == noErr) {
            takeResult(session, filterHost.image);
        } else if (result == userCanceledErr && webNewestRun() == run) {
            // Not stopped by the page: the census, when the image has no
            // more colours than asked for (the reminder may be switched off).
            int16_t colours;
            std::memcpy(&colours, block + offsetof(FilterParameters, numberOfColors), 2);
            takeResult(session, filterHost.image);
            session->census = session->sawFewerColours || int(session->distinct) <= colours;
        }
        return result;
    } catch (...) {
        session->rgba.clear();
        session->indices.clear();
        return memFullErr;
    }
}

EMSCRIPTEN_KEEPALIVE int zelvoWebCensus(WebSession* session) { return session->census ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double zelvoWebFilterMs(WebSession* session) { return session->filterMs; }
EMSCRIPTEN_KEEPALIVE const char* zelvoWebMessage(WebSession* session) {
    return session->message.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* zelvoWebOutput(WebSession* session) {
    return session->rgba.data();
}
EMSCRIPTEN_KEEPALIVE int zelvoWebPlanes(WebSession* session) { return session->source.planes; }
EMSCRIPTEN_KEEPALIVE int zelvoWebSourceColours(WebSession* session) {
    return int(session->sourceColours);
}
EMSCRIPTEN_KEEPALIVE int zelvoWebDistinct(WebSession* session) { return int(session->distinct); }
EMSCRIPTEN_KEEPALIVE int zelvoWebListed(WebSession* session) { return int(session->colours.size()); }
EMSCRIPTEN_KEEPALIVE const uint32_t* zelvoWebColours(WebSession* session) {
    return session->colours.data();
}
EMSCRIPTEN_KEEPALIVE const uint32_t* zelvoWebCounts(WebSession* session) {
    return session->counts.data();
}
// Each pixel's entry among the listed colours, or null when the result has
// more than 256 colours.
EMSCRIPTEN_KEEPALIVE const uint8_t* zelvoWebIndices(WebSession* session) {
    return session->indices.empty() ? nullptr : session->indices.data();
}

}  // extern "C"
