// What only Linux shows of the large buffer: its start on a huge page, so that transparent huge
// pages can back all of it, and the kernel's own count of the pages made resident.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "platform/large_buffer.hpp"

namespace lunvex::platform {
namespace {

constexpr size_t kPage = 4096;

size_t resident_pages(const uint8_t* data, size_t size) {
    std::vector<unsigned char> states((size + kPage - 1) / kPage);
    if (::mincore(const_cast<uint8_t*>(data), size, states.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (const unsigned char state : states) resident += state & 1;
    return resident;
}

TEST(LargeBufferLinux, StartsOnAHugePageAndEveryPageIsResidentAfterwards) {
    for (const PageSize pages : {PageSize::large_where_allowed, PageSize::small}) {
        SCOPED_TRACE(static_cast<int>(pages));
        const size_t size = (size_t{32} << 20) + 3 * kPage;
        LargeBuffer buffer;
        ASSERT_EQ(buffer.allocate(size, pages), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % (size_t{2} << 20), 0u);
        EXPECT_EQ(resident_pages(buffer.data(), size), 0u);
        EXPECT_EQ(buffer.make_resident(), size);
        EXPECT_EQ(resident_pages(buffer.data(), size), size / kPage);
    }
}

}  // namespace
}  // namespace lunvex::platform
