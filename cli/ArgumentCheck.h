// The words of the command line read once before the option parser sees
// them, for the faults its own messages put badly: an unknown option (named,
// with the nearest known one suggested), and an option whose value is
// missing, either at the end or because the next word is another option or,
// for a numeric option, no number at all ("--dither photo.png out.png" would
// otherwise take the file as the value). Words after "--" are not options.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct KnownOption {
    std::string name;       // "--dither" or "-n"
    bool takesValue;
    bool numeric;           // its value is a number (it may be negative)
    std::string valueHint;  // "PERCENT, -100 to 100", for the message
};

// Empty when the words hold no such fault; else the message (without the
// tool's prefix) for the first.
std::string checkArguments(const std::vector<std::string>& words,
                           const std::vector<KnownOption>& known);

// Levenshtein distance between two names (insertions, deletions and
// substitutions, each 1).
size_t editDistance(const std::string& one, const std::string& two);

// The known long option nearest to `word` ("--colour" gives "--colours"), or
// empty when none is near enough to be the one meant: at most 2 edits, and
// no more than half the word's letters; failing that, the first option that
// the word begins ("--col" gives "--colors").
std::string nearestOption(const std::string& word, const std::vector<KnownOption>& known);

}  // namespace cli
