// The words are read as the option parser reads them: "--name=value" or
// "--name value" for a long option, a cluster of short flags ("-qv") whose
// last may take the rest of the word or the next word as its value ("-n16",
// "-n 16"), "-" alone as a positional word, and everything after "--" as
// positional. A word that looks like a negative number is a value, never an
// option.
#include "cli/ArgumentCheck.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

constexpr size_t largestSuggestedDistance = 2;

bool looksLikeNumber(const std::string& word) {
    size_t at = 0;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    return at < word.size() &&
           (std::isdigit(static_cast<unsigned char>(word[at])) || word[at] == '.');
}

// An option word: "--x..." or "-x..." with a letter, and not a number.
bool looksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-' || looksLikeNumber(word)) return false;
    return word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1]));
}

const KnownOption* find(const std::vector<KnownOption>& known, const std::string& name) {
    for (const KnownOption& option : known)
        if (option.name == name) return &option;
    return nullptr;
}

std::string unknown(const std::string& name, const std::vector<KnownOption>& known) {
    std::string message = "unknown option " + name;
    const std::string nearest = nearestOption(name, known);
    if (!nearest.empty()) message += "; did you mean " + nearest + "?";
    return message + " (see zelvocolor --help)";
}

std::string needsValue(const KnownOption& option, const std::string* instead,
                       const std::vector<KnownOption>& known) {
    std::string message = option.name + (option.numeric ? " needs a number" : " needs a value");
    if (!option.valueHint.empty()) message += " (" + option.valueHint + ")";
    if (instead != nullptr) {
        message += ", not " + *instead;
        // A word that is no option may have been meant as the value.
        const std::string name = instead->substr(0, instead->find('='));
        if (!option.numeric && option.name[1] == '-' && find(known, name) == nullptr)
            message += " (a value that starts with - is written " + option.name + "=" + *instead +
                       ")";
    }
    return message + " (see zelvocolor --help)";
}

// The value word of `option` (the next word, which may be missing): empty
// when it is one, else the message.
std::string checkValue(const KnownOption& option, const std::vector<std::string>& words,
                       size_t next, const std::vector<KnownOption>& known) {
    if (next >= words.size()) return needsValue(option, nullptr, known);
    const std::string& value = words[next];
    if (option.numeric ? !looksLikeNumber(value) : looksLikeOption(value))
        return needsValue(option, &value, known);
    return "";
}

}  // namespace

size_t editDistance(const std::string& one, const std::string& two) {
    std::vector<size_t> row(two.size() + 1);
    for (size_t column = 0; column <= two.size(); ++column) row[column] = column;
    for (size_t line = 1; line <= one.size(); ++line) {
        size_t diagonal = row[0];
        row[0] = line;
        for (size_t column = 1; column <= two.size(); ++column) {
            const size_t above = row[column];
            const size_t substitution = diagonal + (one[line - 1] == two[column - 1] ? 0 : 1);
            row[column] = std::min({above + 1, row[column - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[two.size()];
}

std::string nearestOption(const std::string& word, const std::vector<KnownOption>& known) {
    std::string bare = word;
    while (!bare.empty() && bare[0] == '-') bare.erase(0, 1);
    std::string best;
    size_t bestDistance = largestSuggestedDistance + 1;
    for (const KnownOption& option : known) {
        if (option.name.size() < 3 || option.name[1] != '-') continue;  // long names only
        const size_t distance = editDistance(bare, option.name.substr(2));
        if (distance < bestDistance) {
            best = option.name;
            bestDistance = distance;
        }
    }
    if (bestDistance * 2 <= bare.size()) return best;
    // A beginning of one name ("--col" for "--colors").
    if (bare.size() >= 2)
        for (const KnownOption& option : known)
            if (option.name.size() > 2 && option.name[1] == '-' &&
                option.name.compare(2, bare.size(), bare) == 0)
                return option.name;
    return "";
}

std::string checkArguments(const std::vector<std::string>& words,
                           const std::vector<KnownOption>& known) {
    for (size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word == "--") return "";
        if (!looksLikeOption(word)) continue;
        if (word[1] == '-') {
            const size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const KnownOption* option = find(known, name);
            if (option == nullptr) return unknown(name, known);
            if (!option->takesValue) continue;
            if (equals != std::string::npos) {
                if (equals + 1 == word.size()) return needsValue(*option, nullptr, known);
                continue;
            }
            const std::string fault = checkValue(*option, words, index + 1, known);
            if (!fault.empty()) return fault;
            ++index;
            continue;
        }
        // Short options, one letter each; a letter that takes a value ends the word.
        for (size_t at = 1; at < word.size(); ++at) {
            const KnownOption* option = find(known, std::string("-") + word[at]);
            if (option == nullptr)
                return at == 1 && word.size() > 2 ? unknown(word, known)
                                                  : unknown(std::string("-") + word[at], known);
            if (!option->takesValue) continue;
            if (at + 1 < word.size()) break;  // the rest of the word is the value
            const std::string fault = checkValue(*option, words, index + 1, known);
            if (!fault.empty()) return fault;
            ++index;
            break;
        }
    }
    return "";
}

}  // namespace cli
