// The habits of the hosts we know of, from public compatibility tables and
// host libraries, each as a profile of our host. The Windows harness runs
// every profile under Wine in both widths (zelvo-win-host --profiles: the
// options dialog's OK path and a plain run, all in one process); the unit
// tests run the plain runs natively. Every run must give the bytes of a run
// under our usual host.
#pragma once

#include <cstdint>

#include "host/Host.h"
#include "parameters/FilterParameters.h"

namespace host_profiles {

struct HostProfile {
    const char* name;
    void (*configure)(host::Host& host);  // what the host offers, before its first call
    bool parametersNeverKept;  // no handle before every run, so Parameters comes every time
    bool aboutFirst;           // About is the host's first call
    bool loadedTwice;          // the module is loaded again while it is loaded, and run from both
};

inline void nothingElse(host::Host&) {}

inline const HostProfile profiles[] = {
    {"space-in-kilobytes", [](host::Host& host) { host.spaceInKilobytes = true; }, false, false,
     false},
    {"space-capped-100MB", [](host::Host& host) { host.bufferSpaceLimit = 100000000; }, false,
     false, false},
    {"parameters-never-kept", nothingElse, true, false, false},
    {"no-buffer-procs", [](host::Host& host) { host.bufferProcs = host::BufferProcsOffer::none; },
     false, false, false},
    {"rows-padded-to-4", [](host::Host& host) { host.padRowsTo4 = true; }, false, false, false},
    {"other-signature", [](host::Host& host) { host.hostSignature = 0x4E525458; /* "XTRN" */ },
     false, false, false},
    {"about-first", nothingElse, false, true, false},
    {"loaded-twice", nothingElse, false, false, true},
};

// Makes the block ready for a run as the profile's host does: a host that
// keeps no parameters drops the block and calls Parameters before every
// run, the others before their first only. For a plain run the dialog is
// not pending and the reminders are off (nobody would answer them); for the
// dialog's run Parameters has left both as they come.
inline int16_t prepareRun(host::Host& host, const HostProfile& profile, bool dialog) {
    if (profile.parametersNeverKept) host.dropParameters();
    if (host.parameterHandle() == nullptr) {
        const int16_t result = host.call(filterSelectorParameters);
        if (result != noErr) return result;
    }
    if (!dialog) {
        auto* parameters = static_cast<FilterParameters*>(host.parameterHandle()->block);
        parameters->dialogPending = 0;
        parameters->flags = uint16_t(parameters->flags & ~(flagRemindRgbMode | flagRemindFewColors));
    }
    return noErr;
}

}  // namespace host_profiles
