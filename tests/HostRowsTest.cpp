// Our host's rows as a plug-in sees them: whatever rectangle and planes a
// request names, inData holds the image's pixels there (rows inRowBytes
// apart), and what the plug-in writes at outData reaches the image, planes
// and pixels outside the request untouched; the same however the host serves
// them (the image's own rows handed out in place, rows padded to 4 bytes,
// new buffers on every call, the stores watched through the store hooks).
// A stand-in module plays a script of requests; the test keeps its own copy
// of what the image must hold after each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/Host.h"

namespace {

struct Request {
    Rect16 in;
    int inLo, inHi;
    Rect16 out;
    int outLo, outHi;
};

struct Script {
    std::vector<Request> requests;
    size_t next = 0;
    std::vector<std::vector<uint8_t>> seen;  // each request's input, rows and planes packed
};

Script* playing = nullptr;  // the stand-in's script, one run at a time

int rows(const Rect16& rect) { return rect.bottom - rect.top; }
int columns(const Rect16& rect) { return rect.right - rect.left; }

// What the stand-in writes: a value of its own for every request, row,
// column and plane.
uint8_t written(size_t request, int row, int column, int plane) {
    return uint8_t(request * 37 + size_t(row) * 11 + size_t(column) * 5 + size_t(plane) * 3 + 1);
}

// The delivered request's output is written first and its input read after:
// input served from the same bytes as the output would show the writes.
void handleDelivered(FilterRecord* record) {
    const size_t index = playing->next - 1;
    const Request& request = playing->requests[index];
    const int outBytes = request.outHi - request.outLo + 1,
              inBytes = request.inHi - request.inLo + 1;
    auto* out = static_cast<uint8_t*>(record->outData);
    for (int row = 0; row < rows(request.out); ++row)
        for (int column = 0; column < columns(request.out); ++column)
            for (int plane = 0; plane < outBytes; ++plane)
                out[size_t(row) * size_t(record->outRowBytes) + size_t(column * outBytes + plane)] =
                    written(index, request.out.top + row, request.out.left + column,
                            request.outLo + plane);
    std::vector<uint8_t> seen;
    const auto* in = static_cast<const uint8_t*>(record->inData);
    for (int row = 0; row < rows(request.in); ++row)
        seen.insert(
            seen.end(), in + size_t(row) * size_t(record->inRowBytes),
            in + size_t(row) * size_t(record->inRowBytes) + size_t(columns(request.in) * inBytes));
    playing->seen.push_back(seen);
}

void requestNext(FilterRecord* record) {
    if (playing->next == playing->requests.size()) {
        record->inRect = record->outRect = {0, 0, 0, 0};
        return;
    }
    const Request& request = playing->requests[playing->next++];
    record->inRect = request.in;
    record->inLoPlane = int16_t(request.inLo);
    record->inHiPlane = int16_t(request.inHi);
    record->outRect = request.out;
    record->outLoPlane = int16_t(request.outLo);
    record->outHiPlane = int16_t(request.outHi);
}

extern "C" void scriptedEntry(int16_t selector, void* target, intptr_t*, int16_t* result) {
    *result = noErr;
    auto* record = static_cast<FilterRecord*>(target);
    if (selector == filterSelectorContinue) handleDelivered(record);
    if (selector == filterSelectorStart || selector == filterSelectorContinue) requestNext(record);
}

host::Image patterned(int width, int height, int planes) {
    host::Image image(width, height, planes);
    for (size_t k = 0; k < image.pixels.size(); ++k) image.pixels[k] = uint8_t(k * 7 + k / 5);
    return image;
}

// The requests' inputs and the final image, worked out from the image alone.
struct Expected {
    std::vector<std::vector<uint8_t>> seen;
    host::Image image;
};

Expected expectedOf(const std::vector<Request>& requests, host::Image image) {
    Expected expected;
    for (size_t index = 0; index < requests.size(); ++index) {
        const Request& request = requests[index];
        std::vector<uint8_t> seen;
        for (int row = request.in.top; row < request.in.bottom; ++row)
            for (int column = request.in.left; column < request.in.right; ++column)
                for (int plane = request.inLo; plane <= request.inHi; ++plane)
                    seen.push_back(image.at(row, column)[plane]);
        expected.seen.push_back(seen);
        for (int row = request.out.top; row < request.out.bottom; ++row)
            for (int column = request.out.left; column < request.out.right; ++column)
                for (int plane = request.outLo; plane <= request.outHi; ++plane)
                    image.at(row, column)[plane] = written(index, row, column, plane);
    }
    expected.image = image;
    return expected;
}

TEST(HostRowsTest, EveryRequestSeesTheImageAndWritesIntoIt) {
    constexpr Rect16 none{0, 0, 0, 0};
    for (int planes : {3, 4}) {
        const int all = planes - 1;
        const std::vector<Request> requests = {
            {{0, 0, 1, 9}, 0, 2, none, 0, 0},          // one whole row
            {{1, 0, 4, 9}, 0, 2, none, 0, 0},          // whole rows
            {{2, 3, 6, 8}, 0, 2, none, 0, 0},          // rows, part of their width
            {{4, 2, 5, 7}, 1, 1, none, 0, 0},          // one plane
            {{0, 0, 7, 9}, 0, all, none, 0, 0},        // every plane
            {none, 0, 0, {0, 0, 1, 9}, 0, 2},          // one whole row out
            {{1, 0, 3, 9}, 0, 2, {1, 0, 3, 9}, 0, 2},  // in and out alike
            {none, 0, 0, {3, 1, 7, 8}, 0, 2},          // rows out, part of their width
            {none, 0, 0, {6, 0, 7, 5}, 2, 2},          // one plane out
            {{0, 0, 1, 9}, 0, 2, none, 0, 0},          // what was written
            {none, 0, 0, {5, 0, 6, 9}, 0, all},        // every plane out
            {{2, 0, 4, 9}, 0, 1, {4, 0, 6, 9}, 1, all},  // other planes in and out
            {{0, 0, 7, 9}, 0, all, none, 0, 0},        // all of it at the end
        };
        const host::Image image = patterned(9, 7, planes);
        const Expected expected = expectedOf(requests, image);
        const struct {
            const char* name;
            void (*configure)(host::Host& host);
        } hosts[] = {
            {"usual", [](host::Host&) {}},
            {"rows padded to 4 bytes", [](host::Host& host) { host.padRowsTo4 = true; }},
            {"new buffers on every call",
             [](host::Host& host) { host.newBuffersEveryCall = true; }},
            {"stores watched",
             [](host::Host& host) {
                 host.beforeStore = [](const Rect16&) {};
                 host.afterStore = [](const Rect16&) {};
             }},
        };
        for (const auto& served : hosts) {
            SCOPED_TRACE(std::to_string(planes) + " planes, " + served.name);
            Script script;
            script.requests = requests;
            playing = &script;
            host::Host host(scriptedEntry);
            served.configure(host);
            host.setImage(image);
            EXPECT_EQ(host.runFilter(), noErr);
            playing = nullptr;
            EXPECT_FALSE(host.requestOutsideImage);
            ASSERT_EQ(script.seen.size(), requests.size());
            for (size_t k = 0; k < requests.size(); ++k)
                EXPECT_EQ(script.seen[k], expected.seen[k]) << "request " << k;
            EXPECT_EQ(host.image.pixels, expected.image.pixels);
        }
    }
}

}  // namespace
