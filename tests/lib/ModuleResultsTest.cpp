// What the library makes of each result the module can give and of the
// module's message boxes, through a stand-in module that only reports
// (module/ScriptedModule.cpp): its result is the block's `reserved2`.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LibraryTestSupport.h"

namespace {

using namespace library_testing;

struct Messages {
    std::vector<std::string> texts;
};

void keep(const char* text, void* user) { static_cast<Messages*>(user)->texts.push_back(text); }

class ModuleResultsTest : public ScriptedModuleTest {};

TEST_F(ModuleResultsTest, EachResultOfTheModuleHasItsStatusAndTheAlertsReachTheirRun) {
    struct Case {
        int16_t result;
        zelvo_status status;
        int moduleResult;  // in the error record
        const char* words;
    } cases[] = {
        {0, ZELVO_OK, 0, ""},
        {-128, ZELVO_OK, 0, ""},  // the module's own stop: the census, image unchanged
        {-108, ZELVO_OUT_OF_MEMORY, -108, "out of memory (the module returned -108)"},
        {5, ZELVO_MODULE_FAILED, 5, "the module returned 5"},
        {-30100, ZELVO_MODULE_FAILED, -30100, "the module returned -30100"},
    };
    const host::Image image = manyColors(30, 20, 4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        zelvo_settings settings = defaults;
        settings.reserved2 = c.result;
        Messages messages;
        zelvo_options options{};
        options.message = keep;
        options.message_user = &messages;
        const LibraryRun run = reduceWith(scripted, settings, image, &options);
        EXPECT_EQ(run.status, c.status);
        if (c.status == ZELVO_OK) {
            EXPECT_EQ(run.unchanged, c.result == -128);
            EXPECT_TRUE(run.pixels.pixels == image.pixels);
        } else {
            EXPECT_EQ(run.error.module_result, c.moduleResult);
            EXPECT_NE(std::string(run.error.message).find(c.words), std::string::npos)
                << run.error.message;
        }
        // The alert, but not the two reminders, which the library answers.
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "Scripted alert: the scripted module ran out of memory.");
    }
}

TEST_F(ModuleResultsTest, RunsOnSeveralThreadsSeeOnlyTheirOwnMessages) {
    const host::Image image = manyColors(30, 20, 3, 4);
    std::vector<Messages> seen(8);
    std::vector<std::thread> threads;
    for (size_t slot = 0; slot < seen.size(); ++slot)
        threads.emplace_back([&, slot] {
            zelvo_options options{};
            options.message = keep;
            options.message_user = &seen[slot];
            for (int round = 0; round < 50; ++round)
                EXPECT_EQ(reduceWith(scripted, defaults, image, &options).status, ZELVO_OK);
        });
    for (std::thread& thread : threads) thread.join();
    for (const Messages& messages : seen) EXPECT_EQ(messages.texts.size(), 50u);
    // A run without a callback hears nothing, and nothing reaches the others.
    EXPECT_EQ(reduceWith(scripted, defaults, image).status, ZELVO_OK);
}

}  // namespace
