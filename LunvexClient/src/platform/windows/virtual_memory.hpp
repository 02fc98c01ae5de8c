// The memory calls the large buffer makes, behind a table of function pointers: tests hand the
// allocation a fake table, since whether large pages are granted depends on a privilege and on
// the machine's memory, and Wine answers for neither as Windows does.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "../large_buffer.hpp"

namespace lunvex::platform {

struct VirtualMemory {
    decltype(&::VirtualAlloc) virtual_alloc;
    decltype(&::VirtualFree) virtual_free;
    decltype(&::GetLargePageMinimum) get_large_page_minimum;
    // True when the process holds SeLockMemoryPrivilege and has it enabled now.
    bool (*enable_lock_memory_privilege)();
};

// The system's own functions.
const VirtualMemory& system_virtual_memory();

// One committed allocation, as VirtualFree(base, 0, MEM_RELEASE) takes it back.
struct CommittedBlock {
    void* base = nullptr;
    size_t size = 0;
    bool large_pages = false;  // resident from the start: large pages are never paged out
};

// Reserves and commits at least `size` bytes in one allocation: of large pages (the size
// rounded up to their minimum) when `pages` asks for them, the system has them and the
// process may lock memory; of small pages when any of that is missing or the large ones
// cannot be had. 0, or a negated errno value (-ENOMEM when the memory is not there) with
// `block` empty.
int commit_block(size_t size, PageSize pages, const VirtualMemory& memory, CommittedBlock& block);

// Writes to every page of [data, data + size), pages of `page` bytes, without changing a byte,
// until `deadline` has passed. The bytes from data on whose pages were written.
size_t touch_pages(uint8_t* data, size_t size, size_t page, LargeBuffer::Deadline deadline);

}  // namespace lunvex::platform
