#include "virtual_memory.hpp"

#include <atomic>
#include <cerrno>

#include "common/piece_by_piece.hpp"
#include "unique_handle.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {
namespace {

// The clock is read once for each piece, not for each page.
constexpr size_t kTouchPiece = size_t{2} << 20;

// More than the process's address range can hold: VirtualAlloc calls such a size an invalid
// parameter, but what the caller lacks is memory.
bool beyond_address_range(size_t size) {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const auto lowest = reinterpret_cast<uintptr_t>(system.lpMinimumApplicationAddress);
    const auto highest = reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress);
    return size > highest - lowest;
}

bool enable_lock_memory_privilege() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    const UniqueHandle owned(token);
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &wanted.Privileges[0].Luid))
        return false;
    // Without the privilege the call still succeeds, and says so only through the last error.
    if (!::AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr)) return false;
    return ::GetLastError() == ERROR_SUCCESS;
}

constexpr VirtualMemory kSystem{&::VirtualAlloc, &::VirtualFree, &::GetLargePageMinimum,
                                &enable_lock_memory_privilege};

}  // namespace

const VirtualMemory& system_virtual_memory() {
    return kSystem;
}

int commit_block(size_t size, PageSize pages, const VirtualMemory& memory, CommittedBlock& block) {
    block = {};
    if (size == 0 || beyond_address_range(size)) return -ENOMEM;
    if (pages == PageSize::large_where_allowed) {
        const size_t large = memory.get_large_page_minimum();
        if (large != 0 && size <= SIZE_MAX - large && memory.enable_lock_memory_privilege()) {
            const size_t rounded = (size + large - 1) / large * large;
            void* base = memory.virtual_alloc(
                nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
            if (base != nullptr) {
                block = {base, rounded, true};
                return 0;
            }
            // Physical memory too fragmented for this many large pages: small ones serve.
        }
    }
    void* base = memory.virtual_alloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return error_from_windows(::GetLastError());
    block = {base, size, false};
    return 0;
}

size_t touch_pages(uint8_t* data, size_t size, size_t page, LargeBuffer::Deadline deadline) {
    return piece_by_piece(size, kTouchPiece, deadline, [&](size_t at, size_t length) {
        // An atomic or of nothing writes the page without racing a writer that fills it now.
        for (size_t offset = at; offset < at + length; offset += page)
            std::atomic_ref<uint8_t>(data[offset]).fetch_or(0, std::memory_order_relaxed);
        return true;
    });
}

}  // namespace lunvex::platform
