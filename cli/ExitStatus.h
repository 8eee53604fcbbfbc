// The tool's exit statuses, one per kind of failure, and what a stage of a
// run returns to say that the run goes on.
#pragma once

namespace cli {

enum ExitStatus {
    exitSuccess = 0,       // also the census case: written unchanged
    exitUsage = 1,         // bad usage or a value out of its range; nothing written
    exitInputOutput = 2,   // unreadable, corrupt or unsupported input, or unwritable output
    exitOutOfMemory = 3,
    exitPluginResult = 4,  // any other result of the plug-in or the host
};

// Returned by the stages that can also end the run successfully (the help, a
// batch process): the run goes on.
constexpr int continueRun = -1;

}  // namespace cli
