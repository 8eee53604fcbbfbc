/*
 * Checks where the plug-in's working memory comes from and where it goes back to: the host's
 * buffer procs when the state asks for them, global memory otherwise or when the host refuses. A
 * fixture binds a fresh state to a test host; the tests switch useHostBuffers, cap or fail the
 * host's space, and read the host's events and the count of live global blocks to see which side
 * served a request. A release must follow the buffer's own origin, and a failed request must
 * return null and leave no live buffer behind. The last test covers the tagged block handles,
 * which take two global allocations.
 */
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"

using namespace testing_support;

namespace {

class MemoryTest : public PluginTest {
protected:
    void SetUp() override {
        // The base sets up first, before the state is bound to its host; GoogleTest builds a new
        // fixture for each test, so no state carries over.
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
        // The call stands between the new offer and the check, which reads the procs from the
        // host's record.
        host.call(filterSelectorPrepare);
        EXPECT_EQ(hostBuffersUsable(host.record().bufferProcs), c.usable) << int(c.offer);
    }
}

TEST_F(MemoryTest, HostPathKeepsTheIdentifierInFrontAndHandsItBack) {
    state.useHostBuffers = 1;
    auto* buffer = static_cast<uint8_t*>(allocateClearedBuffer(&state, 10));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(host.bufferEvents.size(), 2u);
    // The 10 bytes asked for become 26 at the host where pointers take 8 bytes, and 18 where they
    // take 4.
    const host::BufferEvent allocation = host.bufferEvents[0];
    EXPECT_EQ(allocation.kind, host::BufferEvent::allocate);
    // The origin word and the identifier, two pointer-sized words.
    EXPECT_EQ(allocation.size, int32_t(10 + 2 * sizeof(BufferID)));
    BufferID stored;
    // The identifier is the word right before the data, so it can be found again from the data
    // pointer.
    std::memcpy(&stored, buffer - sizeof(BufferID), sizeof(BufferID));
    EXPECT_EQ(stored, allocation.identifier);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0) << i;
    releaseBuffer(&state, buffer);
    ASSERT_EQ(host.bufferEvents.size(), 4u);
    // The unlock must come before the free, and both must name the identifier that the allocation
    // gave.
    EXPECT_EQ(host.bufferEvents[2].kind, host::BufferEvent::unlock);
    EXPECT_EQ(host.bufferEvents[2].identifier, allocation.identifier);
    EXPECT_EQ(host.bufferEvents[3].kind, host::BufferEvent::free);
    EXPECT_EQ(host.bufferEvents[3].identifier, allocation.identifier);
    EXPECT_EQ(host.liveHostBuffers(), 0);
}

TEST_F(MemoryTest, ZeroSizeHostAllocationAsksForTheIdentifierOnly) {
    state.useHostBuffers = 1;
    // Zero is a valid size: the answer is a real pointer behind a full header, and it is released
    // like any other buffer.
    void* buffer = allocateBuffer(&state, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(host.bufferEvents[0].size, int32_t(2 * sizeof(BufferID)));
    releaseBuffer(&state, buffer);
    EXPECT_EQ(host.liveHostBuffers(), 0);
}

TEST_F(MemoryTest, FailuresReturnNothingAndLeaveNothingBehind) {
    state.useHostBuffers = 1;
    // Refused by the host and by global memory.
    host.failAllocationAtCall = 1;
    // A host refusal alone would not give null, because global memory is tried next; both have to
    // fail.
    platform::failGlobalAllocation(1);
    EXPECT_EQ(allocateClearedBuffer(&state, 16), nullptr);
    // Disarmed, so that the nulls below come from the sizes and not from a refusal set up here.
    host.failAllocationAtCall = 0;
    // Sizes whose arithmetic leaves 32 bits (or, with the header, any size).
    EXPECT_EQ(allocateClearedArray(&state, 0x10000, 0x10000), nullptr);
    // With a header of 16 bytes this size would wrap to 15 in 32 bits, a tiny block for a huge
    // request.
    EXPECT_EQ(allocateClearedBuffer(&state, 0xFFFFFFFF), nullptr);
    state.useHostBuffers = 0;
    // 2^30 entries of 12 bytes are 3 * 2^32 bytes, whose low 32 bits are 0: a 32-bit product would
    // look like an empty request.
    EXPECT_EQ(allocateClearedArray(&state, 0x40000000, 12), nullptr);
    platform::failGlobalAllocation(1);
    EXPECT_EQ(allocateClearedBuffer(&state, 16), nullptr);
    EXPECT_EQ(host.liveHostBuffers(), 0);
    releaseBuffer(&state, nullptr);
    state.useHostBuffers = 1;
    releaseBuffer(&state, nullptr);
    EXPECT_TRUE(host.bufferEvents.empty() || host.bufferEvents.back().kind != host::BufferEvent::free);
}

// A host that limits its buffer space refuses the large buffers of a run:
// they come from global memory, the others from the host, and each goes back
// where it came from whatever the order of release.
TEST_F(MemoryTest, BuffersTheHostRefusesComeFromGlobalMemoryAndGoBackThere) {
    state.useHostBuffers = 1;
    // With 16-byte headers: 1016 bytes leave 3080, 5016 are refused, 2016 leave 1064, another 2016
    // are refused, and the last 16 fit. This holds only while all the buffers stay live, so none
    // is released inside the first loop.
    host.bufferSpaceLimit = 4096;
    const int globalBefore = platform::liveGlobalBlocks();
    struct Case {
        uint32_t size;
        bool cleared;
        bool fromHost;
        const char* why;
    } cases[] = {
        {1000, true, true, "fits the host's space"},
        {5000, true, false, "beyond the host's whole space"},
        {2000, false, true, "fits what is left; not cleared, as the host's"},
        {2000, false, false, "beyond what is left: global memory, cleared all the same"},
        {0, true, true, "a header alone still fits"},
    };
    std::vector<uint8_t*> buffers;
    int hostBuffers = 0, globalBuffers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const size_t eventsBefore = host.bufferEvents.size();
        // Refused calls count here too, while the event list grows only for granted ones.
        const int callsBefore = host.allocationCalls();
        const int blocksBefore = platform::liveGlobalBlocks();
        auto* buffer = static_cast<uint8_t*>(c.cleared ? allocateClearedBuffer(&state, c.size)
                                                       : allocateBuffer(&state, c.size));
        ASSERT_NE(buffer, nullptr);
        hostBuffers += c.fromHost;
        globalBuffers += !c.fromHost;
        EXPECT_EQ(host.liveHostBuffers(), hostBuffers);
        EXPECT_EQ(platform::liveGlobalBlocks(), blocksBefore + (c.fromHost ? 0 : 1));
        // The host is always asked first; a refusal leaves no buffer there.
        EXPECT_EQ(host.allocationCalls(), callsBefore + 1);
        EXPECT_EQ(host.bufferEvents.size(), eventsBefore + (c.fromHost ? 2u : 0u));
        if (c.cleared || !c.fromHost) {
            for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(buffer[i], 0) << i;
        }
        // Filling the whole size would damage a neighbour or its header if the block were too
        // short, and the releases below would then go wrong.
        std::memset(buffer, 0x5A, c.size);  // all of it is ours to write
        buffers.push_back(buffer);
    }
    // Released in an order that alternates the paths.
    for (size_t i : {1u, 0u, 3u, 2u, 4u}) {
        // useHostBuffers is still 1 here, so a global block finds its way back by its own origin
        // and not by the state.
        const bool fromHost = cases[i].fromHost;
        const size_t eventsBefore = host.bufferEvents.size();
        const int blocksBefore = platform::liveGlobalBlocks();
        releaseBuffer(&state, buffers[i]);
        EXPECT_EQ(host.bufferEvents.size(), eventsBefore + (fromHost ? 2u : 0u)) << i;
        EXPECT_EQ(platform::liveGlobalBlocks(), blocksBefore - (fromHost ? 0 : 1)) << i;
    }
    EXPECT_EQ(host.liveHostBuffers(), 0);
    EXPECT_EQ(platform::liveGlobalBlocks(), globalBefore);
    EXPECT_EQ(hostBuffers, 3);
    EXPECT_EQ(globalBuffers, 2);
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
    // The handle and its block are two allocations; when the second fails, the first must be given
    // back, so the count stays put.
    platform::failGlobalAllocation(2);
    EXPECT_EQ(newBlockHandle(38), nullptr);
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
    // The block goes first, since its address is read out of the handle.
    GlobalFree(GlobalHandle(handle->block));  // as the host does with the handles it keeps
    GlobalFree(GlobalHandle(handle));
}

}  // namespace
