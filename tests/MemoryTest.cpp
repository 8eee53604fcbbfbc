#include <cstring>

#include "TestSupport.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"

using namespace testing_support;

namespace {

class MemoryTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        bindState(host, &state);
    }
    PluginState state;
};

TEST_F(MemoryTest, HostBuffersAreUsableOnlyForACompleteVersion2) {
    struct Case {
        host::BufferProcsOffer offer;
        bool usable;
    } cases[] = {
        {host::BufferProcsOffer::version2, true},     {host::BufferProcsOffer::version2Eight, true},
        {host::BufferProcsOffer::none, false},        {host::BufferProcsOffer::version1, false},
        {host::BufferProcsOffer::version3, false},    {host::BufferProcsOffer::fourProcs, false},
        {host::BufferProcsOffer::noSpaceProc, false}, {host::BufferProcsOffer::zeroVersion, false},
    };
    for (const Case& c : cases) {
        host.bufferProcs = c.offer;
        host.call(filterSelectorPrepare);
        EXPECT_EQ(hostBuffersUsable(host.record().bufferProcs), c.usable) << int(c.offer);
    }
}

TEST_F(MemoryTest, HostPathKeepsTheIdentifierInFrontAndHandsItBack) {
    state.useHostBuffers = 1;
    auto* buffer = static_cast<uint8_t*>(allocateClearedBuffer(&state, 10));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(host.bufferEvents.size(), 2u);
    const host::BufferEvent allocation = host.bufferEvents[0];
    EXPECT_EQ(allocation.kind, host::BufferEvent::allocate);
    EXPECT_EQ(allocation.size, int32_t(10 + sizeof(BufferID)));
    BufferID stored;
    std::memcpy(&stored, buffer - sizeof(BufferID), sizeof(BufferID));
    EXPECT_EQ(stored, allocation.identifier);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0) << i;
    releaseBuffer(&state, buffer);
    ASSERT_EQ(host.bufferEvents.size(), 4u);
    EXPECT_EQ(host.bufferEvents[2].kind, host::BufferEvent::unlock);
    EXPECT_EQ(host.bufferEvents[2].identifier, allocation.identifier);
    EXPECT_EQ(host.bufferEvents[3].kind, host::BufferEvent::free);
    EXPECT_EQ(host.bufferEvents[3].identifier, allocation.identifier);
    EXPECT_EQ(host.liveHostBuffers(), 0);
}

TEST_F(MemoryTest, ZeroSizeHostAllocationAsksForTheIdentifierOnly) {
    state.useHostBuffers = 1;
    void* buffer = allocateBuffer(&state, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(host.bufferEvents[0].size, int32_t(sizeof(BufferID)));
    releaseBuffer(&state, buffer);
    EXPECT_EQ(host.liveHostBuffers(), 0);
}

TEST_F(MemoryTest, FailuresReturnNothingAndLeaveNothingBehind) {
    state.useHostBuffers = 1;
    host.failAllocationAtCall = 1;
    EXPECT_EQ(allocateClearedBuffer(&state, 16), nullptr);
    host.failAllocationAtCall = 0;
    // Sizes whose arithmetic leaves 32 bits (or the host's signed size).
    EXPECT_EQ(allocateClearedArray(&state, 0x10000, 0x10000), nullptr);
    EXPECT_EQ(allocateClearedBuffer(&state, 0x7FFFFFFF), nullptr);
    state.useHostBuffers = 0;
    EXPECT_EQ(allocateClearedArray(&state, 0x40000000, 12), nullptr);
    platform::failGlobalAllocation(1);
    EXPECT_EQ(allocateClearedBuffer(&state, 16), nullptr);
    EXPECT_EQ(host.liveHostBuffers(), 0);
    releaseBuffer(&state, nullptr);
    state.useHostBuffers = 1;
    releaseBuffer(&state, nullptr);
    EXPECT_TRUE(host.bufferEvents.empty() || host.bufferEvents.back().kind != host::BufferEvent::free);
}

TEST_F(MemoryTest, GlobalPathGivesZeroedMemoryAndReleasesIt) {
    int before = platform::liveGlobalBlocks();
    auto* buffer = static_cast<uint8_t*>(allocateBuffer(&state, 64));
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], 0);
    EXPECT_EQ(platform::liveGlobalBlocks(), before + 1);
    releaseBuffer(&state, buffer);
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
    EXPECT_TRUE(host.bufferEvents.empty());
}

TEST_F(MemoryTest, BlockHandleCarriesTheTagAndAZeroedBlock) {
    BlockHandle* handle = newBlockHandle(38);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::memcmp(handle->tag, "OTOF", 4), 0);
    auto* block = static_cast<uint8_t*>(handle->block);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(block[i], 0);
    int before = platform::liveGlobalBlocks();
    platform::failGlobalAllocation(2);
    EXPECT_EQ(newBlockHandle(38), nullptr);
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
    GlobalFree(GlobalHandle(handle->block));  // as the host does with the handles it keeps
    GlobalFree(GlobalHandle(handle));
}

}  // namespace
