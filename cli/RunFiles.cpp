// The files are grouped by identity, so a batch of many files costs one
// lookup per file; only files sharing an identity are compared pairwise.
// The check runs before the run and cannot see a file that appears later
// (another program's doing): it is there for command lines that name one
// file twice, not as a lock.
#include "cli/RunFiles.h"

#include <map>

#include <sys/stat.h>

namespace cli {

namespace {

bool writes(FileRole role) {
    return role == FileRole::output || role == FileRole::batchOutput ||
           role == FileRole::saveParams || role == FileRole::palette;
}

std::string describe(const NamedFile& file) {
    std::string text = file.name + " " + file.path;
    if (!file.of.empty()) text += " (of INPUT " + file.of + ")";
    return text;
}

// The message for `target` meeting `other`, or empty when the pair may meet.
std::string clash(const NamedFile& target, const NamedFile& other, bool force) {
    if (writes(other.role))
        return describe(target) + " is the same file as " + describe(other) +
               ": each file the run writes needs a name of its own";
    if (target.role == FileRole::output && other.role == FileRole::input && force) return "";
    if (target.role == FileRole::saveParams && other.role == FileRole::params) return "";
    std::string message = describe(target) + " is the same file as " + describe(other) +
                          ", which the run reads and must not replace";
    if (target.role == FileRole::output && other.role == FileRole::input)
        message += "; give another OUTPUT, or --force to replace INPUT on purpose";
    else if (target.role == FileRole::batchOutput)
        message += "; give another --out-dir or --suffix";
    return message;
}

std::string directoryPart(const std::string& path, size_t slash) {
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string fileIdentity(const std::string& path) {
    std::string rest;  // the parts that do not exist, each with its leading '/'
    std::string current = path.empty() ? "." : path;
    for (;;) {
        struct stat status {};
        if (stat(current.c_str(), &status) == 0)
            return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + rest;
        while (current.size() > 1 && current.back() == '/') current.pop_back();
        const size_t slash = current.rfind('/');
        const std::string part = slash == std::string::npos ? current : current.substr(slash + 1);
        if (part != "." && !part.empty()) rest = "/" + part + rest;
        const std::string parent = directoryPart(current, slash);
        if (parent == current) return "?" + current + rest;  // "/" or "." cannot be read
        current = parent;
    }
}

std::string clashingFiles(const std::vector<NamedFile>& files, bool force) {
    std::map<std::string, std::vector<size_t>> byIdentity;
    std::vector<std::string> identities;
    for (const NamedFile& file : files) identities.push_back(fileIdentity(file.path));
    for (size_t index = 0; index < files.size(); ++index)
        if (!isStandardStream(files[index].path)) byIdentity[identities[index]].push_back(index);
    // In the order of the command line: the first file that meets an earlier one.
    for (size_t index = 0; index < files.size(); ++index) {
        if (isStandardStream(files[index].path)) continue;
        for (size_t earlier : byIdentity[identities[index]]) {
            if (earlier >= index) break;
            const NamedFile& one = files[earlier];
            const NamedFile& two = files[index];
            if (!writes(one.role) && !writes(two.role)) continue;  // read twice: harmless
            const std::string message = writes(two.role) ? clash(two, one, force)
                                                         : clash(one, two, force);
            if (!message.empty()) return message;
        }
    }
    return "";
}

}  // namespace cli
