// How the command line presents itself: the usage lines of both forms in the
// help, and CLI11's own parse errors in the tool's form, "zelvocolor: ..."
// with a pointer to the help.
#pragma once

namespace CLI {
class App;
}

namespace cli {

void setUpUsage(CLI::App& app);

}  // namespace cli
