// The files one command line names, and the rule that keeps a run from
// destroying any of them: every file the run writes (OUTPUT, a batch output,
// the --save-params file, the --palette file) is a file of its own, and none
// of them is a file the run reads (an INPUT, the --params file, the module).
// A clash is a usage error found before any work. Two paths are one file when they reach the
// same device and inode, whatever links or ".." lie on the way; a path that
// does not exist yet is placed by the nearest directory on it that does, so
// "sub/../new.png" and "./new.png" are one file too.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum class FileRole {
    input,        // an image INPUT
    params,       // the --params file
    module,       // the plug-in module
    output,       // OUTPUT of the single-file form
    batchOutput,  // DIR/NAME of one INPUT of a batch
    saveParams,   // the --save-params file
    palette,      // the --palette file
};

struct NamedFile {
    FileRole role;
    std::string name;  // how a message calls it: "INPUT", "--params", "the output", ...
    std::string path;  // as given (a batch output: as made from --out-dir)
    std::string of;    // a batch output: its INPUT
};

// "-" as INPUT or OUTPUT: standard input or output, which is never the same
// file as anything the run names (a file called "-" is "./-").
inline bool isStandardStream(const std::string& path) { return path == "-"; }
// How messages call a path: "standard input" for INPUT "-".
inline std::string inputName(const std::string& path) {
    return isStandardStream(path) ? "standard input" : path;
}

// Equal for two paths exactly when they name one file: the device and inode
// of the file (links followed), or for a path that does not exist the device
// and inode of its nearest existing directory and the rest of the path with
// "." and empty parts left out.
std::string fileIdentity(const std::string& path);

// Empty when no two files clash; else the usage error naming the first two
// that do. Standard input and output ("-") are left out. `force` lets OUTPUT be an INPUT (the single-file form replaces its
// source on purpose); the --save-params file may always be the --params file,
// which it then updates.
std::string clashingFiles(const std::vector<NamedFile>& files, bool force);

}  // namespace cli
