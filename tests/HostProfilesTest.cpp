// The hosts' habits of tests/windows/HostProfiles.h, natively: the module
// (ZelvoColor.so, loaded as a host loads it) under each profile, two plain
// runs in a row by the same host, must give the bytes of a run under our
// usual host; and what each habit changes is there for the plug-in to see.
// Under Wine the Windows harness runs the same profiles with the dialog too.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "host/Host.h"
#include "tests/windows/HostProfiles.h"

namespace {

using host_profiles::HostProfile;

host::PluginModule& loadedModule() {
    static std::string error;
    static host::PluginModule* module = host::PluginModule::load(ZELVO_MODULE_PATH, &error).release();
    EXPECT_NE(module, nullptr) << error;
    return *module;
}

// 61 pixels a row: 183 bytes, which padding to 4 bytes makes 184.
const host::Image picture = testing_support::syntheticImage(61, 47);

std::unique_ptr<host::Host> hostOn(const host::PluginModule& module) {
    auto made = std::make_unique<host::Host>(module.entry());
    made->pluginMemory = module.globalMemory();
    return made;
}

host::Image usualRun() {
    auto usual = hostOn(loadedModule());
    usual->setImage(picture);
    EXPECT_EQ(host_profiles::prepareRun(*usual, host_profiles::profiles[0], false), noErr);
    EXPECT_EQ(usual->runFilter(), noErr);
    return usual->image;
}

TEST(HostProfilesTest, EveryProfileGivesTheBytesOfTheUsualHost) {
    const host::Image expected = usualRun();
    ASSERT_NE(expected.pixels, picture.pixels) << "the picture is reduced";
    for (const HostProfile& profile : host_profiles::profiles) {
        SCOPED_TRACE(profile.name);
        std::string error;
        std::unique_ptr<host::PluginModule> again;
        if (profile.loadedTwice) {
            again = host::PluginModule::load(ZELVO_MODULE_PATH, &error);
            ASSERT_NE(again, nullptr) << error;
            EXPECT_EQ(again->entry(), loadedModule().entry()) << "one module, loaded twice";
        }
        auto filterHost = hostOn(again ? *again : loadedModule());
        profile.configure(*filterHost);
        if (profile.aboutFirst) {
            EXPECT_EQ(filterHost->callAbout(), noErr);
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            if (run == 2 && profile.loadedTwice) {
                filterHost.reset();
                again.reset();  // the first load stays
                filterHost = hostOn(loadedModule());
            }
            filterHost->setImage(picture);
            ASSERT_EQ(host_profiles::prepareRun(*filterHost, profile, false), noErr);
            EXPECT_EQ(filterHost->runFilter(), noErr);
            EXPECT_EQ(filterHost->image.pixels, expected.pixels);
            EXPECT_EQ(filterHost->liveHostBuffers(), 0);
            // A block that is not kept cannot carry this into the next run.
            if (profile.parametersNeverKept) testing_support::parametersIn(*filterHost)->numberOfColors = 2;
        }
    }
}

// What the habits change in the record and the procs, as the plug-in sees them.
TEST(HostProfilesTest, TheHabitsShowWhereThePlugInLooks) {
    host::Host usual(ENTRYPOINT);
    usual.setImage(picture);
    usual.call(filterSelectorPrepare);
    uint32_t signature = 0;
    std::memcpy(&signature, reinterpret_cast<uint8_t*>(&usual.record()) + host::hostSignatureOffset,
                sizeof(signature));
    EXPECT_EQ(std::memcmp(&signature, "MIB8", 4), 0) << "the usual signature, stored little-endian";
    usual.makeCurrent();  // for the procs called here, outside a call of the module
    EXPECT_EQ(usual.record().bufferProcs->spaceProc(), 1 << 30);

    host::Host kilobytes(ENTRYPOINT);
    kilobytes.spaceInKilobytes = true;
    kilobytes.call(filterSelectorPrepare);
    kilobytes.makeCurrent();
    EXPECT_EQ(kilobytes.record().bufferProcs->spaceProc(), 1 << 20);

    host::Host capped(ENTRYPOINT);
    capped.bufferSpaceLimit = 100000000;
    capped.call(filterSelectorPrepare);
    capped.makeCurrent();
    BufferProcs* procs = capped.record().bufferProcs;
    EXPECT_EQ(procs->spaceProc(), 100000000);
    BufferID big = nullptr, small = nullptr;
    EXPECT_EQ(procs->allocateProc(100000001, &big), memFullErr) << "beyond the cap";
    ASSERT_EQ(procs->allocateProc(60000000, &small), noErr);
    EXPECT_EQ(procs->spaceProc(), 40000000);
    EXPECT_EQ(procs->allocateProc(40000001, &big), memFullErr) << "beyond what is left";
    procs->freeProc(small);
    EXPECT_EQ(procs->spaceProc(), 100000000);

    host::Host padded(ENTRYPOINT);
    padded.padRowsTo4 = true;
    padded.setImage(picture);
    std::vector<int32_t> rowBytes;
    padded.beforeStore = [&](const Rect16&) { rowBytes.push_back(padded.record().outRowBytes); };
    ASSERT_EQ(padded.call(filterSelectorParameters), noErr);
    testing_support::parametersIn(padded)->dialogPending = 0;
    ASSERT_EQ(padded.runFilter(), noErr);
    ASSERT_FALSE(rowBytes.empty());
    for (int32_t bytes : rowBytes) EXPECT_EQ(bytes, 184);
}

}  // namespace
