// How the command line presents itself: the help, in the tool's own words
// with every option's range and default, and CLI11's own parse errors in the
// tool's form, "zelvocolor: ..." with a pointer to the help.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace cli {

void setUpUsage(CLI::App& app);

// The text of --help, lines of at most 79 characters.
std::string helpText();

}  // namespace cli
