/*
 * Drives the plug-in entry through a test host, one selector call at a time, and checks what
 * remains after each call: the return code, the host record and the state block. The first call
 * that succeeds in allocating makes that block and leaves its address in the host's data word,
 * where later calls find it again. Calls on one host therefore build on each other, and their
 * order within a test matters. Counts of live global blocks show whether state and parameters are
 * freed by whoever made them.
 */
#include <cstring>

#include "TestSupport.h"
#include "plugin/PluginState.h"

using namespace testing_support;

namespace {

// The data word holds the address of a handle record, which in turn points to the state. Gives
// null while the word is zero, as before the first call or after a failed allocation. The pointer
// is borrowed and ends with the host's handles.
PluginState* stateBlock(host::Host& host) {
    auto* handle = reinterpret_cast<BlockHandle*>(host.dataWord());
    return handle != nullptr ? static_cast<PluginState*>(handle->block) : nullptr;
}

class EntryTest : public PluginTest {};

TEST_F(EntryTest, SelectorTableGivesTheDocumentedResults) {
    struct Case {
        int16_t selector;
        int16_t expected;
    } cases[] = {
        {filterSelectorAbout, noErr},       {filterSelectorParameters, noErr},
        {filterSelectorPrepare, noErr},     {filterSelectorContinue, noErr},
        {filterSelectorFinish, noErr},      {6, filterBadParameters},
        {-1, filterBadParameters},          {32767, filterBadParameters},
    };
    // One host takes the rows in order, so prepare, continue and finish run in their natural
    // sequence.
    for (const Case& c : cases) EXPECT_EQ(host.call(c.selector), c.expected) << c.selector;
}

TEST_F(EntryTest, AboutAsTheFirstCallMakesTheStateThatLaterCallsReuse) {
    EXPECT_EQ(host.callAbout(), noErr);
    intptr_t word = host.dataWord();
    ASSERT_NE(word, 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<BlockHandle*>(word)->tag, "OTOF", 4), 0);
    EXPECT_EQ(host.call(filterSelectorParameters), noErr);
    EXPECT_EQ(host.dataWord(), word);
    // Still one dialog after the parameters call, so that call opened none of its own.
    ASSERT_EQ(platform::openedDialogs().size(), 1u);
    EXPECT_EQ(platform::openedDialogs()[0], "IDD_ABOUT");
}

TEST_F(EntryTest, FreshStateIsAllZeroAndBadSelectorTouchesOnlyTheRecord) {
    host.call(6);
    PluginState* state = stateBlock(host);
    ASSERT_NE(state, nullptr);
    PluginState expected;
    // Clears padding as well as fields, which matters because the blocks are compared byte for
    // byte.
    std::memset(&expected, 0, sizeof(expected));
    expected.hostRecord = &host.record();
    expected.result = filterBadParameters;
    EXPECT_EQ(std::memcmp(state, &expected, sizeof(expected)), 0);
}

TEST_F(EntryTest, StateOutlivesTheCallAndKeepsTheBufferFlag) {
    prepareParameters();
    ASSERT_EQ(host.runFilter(), noErr);
    PluginState* state = stateBlock(host);
    EXPECT_EQ(state->useHostBuffers, 1);
    EXPECT_EQ(state->buffers.histogram, nullptr);
    EXPECT_EQ(state->buffers.paletteMap, nullptr);
    EXPECT_EQ(state->buffers.palette.R, nullptr);
    // The count stays after the palette pointers are null again, so it does not tell whether a
    // palette exists.
    EXPECT_EQ(state->buffers.palette.count, 256);
}

TEST_F(EntryTest, FailedStateBlockGivesOutOfMemoryAndTheNextCallTriesAgain) {
    // In the second round the record already exists when the block fails, and must be given back.
    for (int failing = 1; failing <= 2; ++failing) {  // the record, then the block
        platform::resetTestState();
        host::Host fresh(ENTRYPOINT);
        int before = platform::liveGlobalBlocks();
        platform::failGlobalAllocation(failing);
        EXPECT_EQ(fresh.call(filterSelectorPrepare), memFullErr);
        EXPECT_EQ(fresh.dataWord(), 0);
        EXPECT_EQ(platform::liveGlobalBlocks(), before) << "nothing kept after a failure";
        EXPECT_TRUE(platform::shownMessageBoxes().empty());
        EXPECT_EQ(fresh.call(filterSelectorPrepare), noErr);
        EXPECT_NE(fresh.dataWord(), 0);
    }
}

TEST_F(EntryTest, PrepareAnnouncesNoBufferSpaceAndContinueEmptiesTheRectangles) {
    // A non-zero start proves that prepare writes the field; the rectangles below are filled for
    // the same reason.
    host.record().bufferSpace = 1234;
    host.call(filterSelectorPrepare);
    EXPECT_EQ(host.record().bufferSpace, 0);
    host.record().inRect = {1, 2, 3, 4};
    host.record().outRect = {5, 6, 7, 8};
    EXPECT_EQ(host.call(filterSelectorContinue), noErr);
    const Rect16 empty{0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&host.record().inRect, &empty, sizeof(empty)), 0);
    EXPECT_EQ(std::memcmp(&host.record().outRect, &empty, sizeof(empty)), 0);
}

TEST_F(EntryTest, AHostThatGoesFreesTheStateAndThePluginsParameterHandle) {
    const int before = platform::liveGlobalBlocks();
    {
        host::Host going(ENTRYPOINT);
        going.setImage(syntheticImage(40, 30));
        ASSERT_EQ(going.call(filterSelectorParameters), noErr);
        parametersIn(going)->dialogPending = 0;
        EXPECT_EQ(going.runFilter(), noErr);
        EXPECT_EQ(platform::liveGlobalBlocks(), before + 4);  // two handle records, two blocks
    }
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
    // A host-made parameter handle stays the host's own.
    host::Host keeping(ENTRYPOINT);
    keeping.setParameterBytes(defaultParameterBytes());
    ASSERT_EQ(keeping.call(filterSelectorPrepare), noErr);
    // Frees the state but spares the parameter handle, because the host made it.
    keeping.releasePluginHandles();
    EXPECT_EQ(keeping.dataWord(), 0);
    EXPECT_NE(keeping.parameterHandle(), nullptr);
    EXPECT_EQ(keeping.parameterBytes(), defaultParameterBytes());
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
}

TEST_F(EntryTest, NativeModuleExportsTheEntryAndRunsThroughIt) {
    std::string error;
    // Kept loaded for the whole process: the state it makes lives as long as the module.
    static host::PluginModule* module = host::PluginModule::load(ZELVO_MODULE_PATH, &error).release();
    ASSERT_NE(module, nullptr) << error;
    host::Host loaded(module->entry());
    loaded.pluginMemory = module->globalMemory();
    loaded.setImage(syntheticImage(16, 16));
    EXPECT_EQ(loaded.call(filterSelectorParameters), noErr);
    EXPECT_EQ(loaded.call(7), filterBadParameters);
}

}  // namespace
