// The large buffer as every system gives it (this file also runs under Wine): one zero-filled
// block, every page of it usable, made resident within a time budget without a byte changed,
// and a refusal that leaves nothing held.
#include "platform/large_buffer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/common/piece_by_piece.hpp"

namespace lunvex::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPage = 4096;

// The byte that the test leaves at the start of page `index`.
uint8_t mark_of(size_t index) {
    return static_cast<uint8_t>(index * 7 + 1);
}

TEST(LargeBuffer, EveryPageIsZeroWritableAndKeptWhileMadeResident) {
    // Odd sizes end inside a page; 256 MB is the order of the frame ring's allocation.
    for (const size_t size : {size_t{1}, size_t{3 * kPage + 5}, size_t{256} << 20}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer;
        ASSERT_EQ(buffer.allocate(size), 0);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 65536, 0u);
        uint8_t* data = buffer.data();
        EXPECT_EQ(data[size - 1], 0);
        // Half the pages written before, so that the residency step meets pages in use.
        size_t zero_pages = 0;
        for (size_t at = 0, index = 0; at < size; at += kPage, ++index) {
            zero_pages += data[at] == 0;
            if (index % 2 == 0) data[at] = mark_of(index);
        }
        EXPECT_EQ(zero_pages, (size + kPage - 1) / kPage);
        EXPECT_EQ(buffer.make_resident(), size);
        size_t kept = 0;
        for (size_t at = 0, index = 0; at < size; at += kPage, ++index) {
            const uint8_t expected = index % 2 == 0 ? mark_of(index) : 0;
            kept += data[at] == expected;
            data[at] = static_cast<uint8_t>(~expected);
            kept += data[at] == static_cast<uint8_t>(~expected);
        }
        EXPECT_EQ(kept, 2 * ((size + kPage - 1) / kPage));
        data[size - 1] = 0x5A;
        EXPECT_EQ(data[size - 1], 0x5A);
        buffer.release();
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.make_resident(), 0u);
    }
}

TEST(LargeBuffer, ResidencyStopsAtItsDeadlineAndResumesLater) {
    LargeBuffer buffer;
    ASSERT_EQ(buffer.allocate(size_t{64} << 20), 0);
    const auto start = Clock::now();
    EXPECT_EQ(buffer.make_resident(start - std::chrono::seconds(1)), 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(buffer.make_resident(Clock::now() + std::chrono::seconds(60)), buffer.size());
    // Once all is resident, a passed deadline changes nothing.
    EXPECT_EQ(buffer.make_resident(start), buffer.size());
}

TEST(LargeBuffer, SizesThatCannotBeHadGiveNoMemoryAndHoldNothing) {
    for (const size_t size :
         {size_t{0}, SIZE_MAX, SIZE_MAX / 2, size_t{1} << 50, size_t{1} << 46}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer;
        ASSERT_EQ(buffer.allocate(kPage), 0);  // a failed allocation also lets this one go
        EXPECT_EQ(buffer.allocate(size), -12);
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(buffer.make_resident(), 0u);
    }
}

TEST(PieceByPiece, CoversTheSizeInOrderUntilAStepFailsOrTheDeadlinePasses) {
    struct Case {
        size_t size;
        size_t piece;
        int failing_step;  // -1: none
        bool deadline_passed;
        std::vector<std::pair<size_t, size_t>> steps;
        size_t done;
    };
    const Case cases[] = {
        {10, 4, -1, false, {{0, 4}, {4, 4}, {8, 2}}, 10},
        {8, 4, -1, false, {{0, 4}, {4, 4}}, 8},
        {3, 4, -1, false, {{0, 3}}, 3},
        {0, 4, -1, false, {}, 0},
        {10, 4, 1, false, {{0, 4}, {4, 4}}, 4},
        {10, 4, 0, false, {{0, 4}}, 0},
        {10, 4, -1, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " by " << c.piece << ", failing step "
                                          << c.failing_step << ", late " << c.deadline_passed);
        std::vector<std::pair<size_t, size_t>> steps;
        const auto deadline = c.deadline_passed ? Clock::now() - std::chrono::seconds(1)
                                                : LargeBuffer::Deadline::max();
        const size_t done = piece_by_piece(c.size, c.piece, deadline, [&](size_t at, size_t n) {
            steps.emplace_back(at, n);
            return static_cast<int>(steps.size()) - 1 != c.failing_step;
        });
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(done, c.done);
    }
}

}  // namespace
}  // namespace lunvex::platform
