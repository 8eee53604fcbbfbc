#include "cli/Usage.h"

#include <cctype>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

namespace cli {

namespace {

class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: zelvocolor [OPTIONS] INPUT OUTPUT\n"
               "       zelvocolor [OPTIONS] --out-dir DIR INPUT...\n";
    }
};

std::string failureMessage(const CLI::App*, const CLI::Error& error) {
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return "zelvocolor: " + text + " (see zelvocolor --help)\n";
}

}  // namespace

void setUpUsage(CLI::App& app) {
    app.formatter(std::make_shared<UsageFormatter>());
    app.failure_message(failureMessage);
}

}  // namespace cli
