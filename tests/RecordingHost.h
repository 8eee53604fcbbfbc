// Our host with a log of what the plug-in asked of it: every progress call,
// buffer proc call and advanceState rectangle, in order. The tests read and
// clear the logs; the host itself keeps none of this.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Host.h"

namespace testing_support {

struct ProgressCall {
    int32_t done;
    int32_t total;
};

class RecordingHost : public host::Host, private host::HostObserver {
public:
    explicit RecordingHost(PluginEntryProc entry) : Host(entry) { observer = this; }

    std::vector<ProgressCall> progress;
    std::vector<host::BufferEvent> bufferEvents;
    std::vector<Rect16> inRequests;   // inRect of every advanceState call
    std::vector<Rect16> outRequests;  // outRect of every advanceState call

private:
    void advanceRequested(const Rect16& in, const Rect16& out) override {
        inRequests.push_back(in);
        outRequests.push_back(out);
    }
    void progressReported(int32_t done, int32_t total) override { progress.push_back({done, total}); }
    void bufferEvent(const host::BufferEvent& event) override { bufferEvents.push_back(event); }
};

}  // namespace testing_support
