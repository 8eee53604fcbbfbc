// The parameter block of a run: a saved block (--params) or the module's
// defaults from its Parameters selector, with the dialog not pending and the
// command line's values written into it as the options dialog would write
// them, then every dialog field checked against its range. What the options
// are and how a value converts is cli/BlockSettings.h.
#pragma once

#include "cli/BlockSettings.h"

#include "lib/zelvocolor.h"

namespace cli {

class Console;
struct CommandLine;

// The --params file into `block`, when one is given: exitSuccess, or
// exitInputOutput when it cannot be read or is not 38 bytes.
int readSavedBlock(const CommandLine& line, Console& console, ParameterBlock* block);

// Completes `block`: the module's defaults (its Parameters selector, through
// the library) when no --params was given, then the command line's values
// and flags. exitSuccess, exitUsage (a field outside its range),
// exitOutOfMemory or exitPluginResult (the Parameters selector failed).
int completeBlock(const CommandLine& line, Console& console, const zelvo_module* module,
                  ParameterBlock* block);

}  // namespace cli
