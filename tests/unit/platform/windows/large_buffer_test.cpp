// How the large buffer's block is committed, over a fake table of the memory calls: large pages
// only with the lock-memory privilege and a large-page size, small pages when either is
// missing or the large ones cannot be had, and the system's refusal through the error table.
// Whether Windows grants large pages depends on the account and the machine's memory, which
// Wine does not model.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/windows/virtual_memory.hpp"

namespace lunvex::platform {
namespace {

constexpr size_t kLargePage = size_t{2} << 20;

// What the fake answers, and the calls it was asked for.
struct World {
    size_t large_page_minimum = kLargePage;
    bool privilege = true;
    bool large_pages_free = true;
    DWORD refusal = 0;  // last error of a refused small-page allocation; 0: granted
    struct Call {
        SIZE_T size;
        DWORD type;
    };
    std::vector<Call> calls{};
    static inline uint8_t arena[64];
};
World* world = nullptr;

LPVOID WINAPI fake_virtual_alloc(LPVOID, SIZE_T size, DWORD type, DWORD) {
    world->calls.push_back({size, type});
    if ((type & MEM_LARGE_PAGES) != 0 && !world->large_pages_free) {
        ::SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    if ((type & MEM_LARGE_PAGES) == 0 && world->refusal != 0) {
        ::SetLastError(world->refusal);
        return nullptr;
    }
    return World::arena;
}
BOOL WINAPI fake_virtual_free(LPVOID, SIZE_T, DWORD) {
    return TRUE;
}
SIZE_T WINAPI fake_large_page_minimum() {
    return world->large_page_minimum;
}
bool fake_privilege() {
    return world->privilege;
}

constexpr VirtualMemory kFake{&fake_virtual_alloc, &fake_virtual_free, &fake_large_page_minimum,
                              &fake_privilege};

TEST(WindowsLargeBufferBlock, LargePagesOnlyWhenAllowedAndSmallOnesOtherwise) {
    constexpr DWORD kSmall = MEM_RESERVE | MEM_COMMIT;
    constexpr DWORD kLarge = kSmall | MEM_LARGE_PAGES;
    const size_t size = 5 * kLargePage + 17;
    struct Case {
        const char* name;
        World world;
        PageSize pages;
        std::vector<World::Call> calls;
        bool large_pages;
    };
    const Case cases[] = {
        {"granted, rounded up to whole large pages",
         {},
         PageSize::large_where_allowed,
         {{6 * kLargePage, kLarge}},
         true},
        {"no privilege",
         {.privilege = false},
         PageSize::large_where_allowed,
         {{size, kSmall}},
         false},
        {"no large pages on this system",
         {.large_page_minimum = 0},
         PageSize::large_where_allowed,
         {{size, kSmall}},
         false},
        {"large pages too fragmented",
         {.large_pages_free = false},
         PageSize::large_where_allowed,
         {{6 * kLargePage, kLarge}, {size, kSmall}},
         false},
        {"small pages asked for", {}, PageSize::small, {{size, kSmall}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fake = c.world;
        world = &fake;
        CommittedBlock block;
        ASSERT_EQ(commit_block(size, c.pages, kFake, block), 0);
        EXPECT_EQ(block.base, World::arena);
        EXPECT_EQ(block.large_pages, c.large_pages);
        ASSERT_EQ(fake.calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(fake.calls[i].size, c.calls[i].size) << i;
            EXPECT_EQ(fake.calls[i].type, c.calls[i].type) << i;
        }
    }
    world = nullptr;
}

TEST(WindowsLargeBufferBlock, RefusalsBecomeNegatedErrnoAndAnEmptyBlock) {
    const std::pair<DWORD, int> cases[] = {
        {ERROR_NOT_ENOUGH_MEMORY, -12},
        {ERROR_COMMITMENT_LIMIT, -12},  // the paging file cannot grow enough
        {ERROR_INVALID_PARAMETER, -22},
    };
    for (const auto& [refusal, error] : cases) {
        SCOPED_TRACE(refusal);
        World fake{.large_pages_free = false, .refusal = refusal};
        world = &fake;
        CommittedBlock block{World::arena, 1, true};
        EXPECT_EQ(commit_block(kLargePage, PageSize::large_where_allowed, kFake, block), error);
        EXPECT_EQ(block.base, nullptr);
        EXPECT_EQ(block.size, 0u);
        EXPECT_FALSE(block.large_pages);
    }
    world = nullptr;
}

TEST(WindowsLargeBufferTouch, WritesEveryPageUnchangedUntilItsDeadline) {
    std::vector<uint8_t> memory(3 * (size_t{2} << 20) + 100);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> before = memory;
    EXPECT_EQ(touch_pages(memory.data(), memory.size(), 4096, LargeBuffer::Deadline::max()),
              memory.size());
    EXPECT_EQ(memory, before);
    const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(touch_pages(memory.data(), memory.size(), 4096, passed), 0u);
}

}  // namespace
}  // namespace lunvex::platform
