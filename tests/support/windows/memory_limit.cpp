// Windows bounds a process's committed memory through a job it belongs to. Wine accepts the
// job's limit but does not enforce it (measured with Wine 8: 2 GiB committed under a 1 GiB
// limit), and counts no private usage in GetProcessMemoryInfo, so the memory in use is summed
// from the committed private regions themselves.
#include "memory_limit.hpp"

#include <windows.h>
#include <winioctl.h>

namespace lunvex::test {

uint64_t memory_in_use() {
    uint64_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr;
         ::VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize > 0;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
    }
    return committed;
}

namespace {

bool set_job_limit(HANDLE job, uint64_t bytes) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = bytes > 0 ? JOB_OBJECT_LIMIT_PROCESS_MEMORY : 0;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit,
                                     sizeof limit) != 0;
}

}  // namespace

MemoryLimit::MemoryLimit(uint64_t bytes) {
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return;
    job_ = reinterpret_cast<intptr_t>(job);
    applied_ = set_job_limit(job, bytes) && ::AssignProcessToJobObject(job, ::GetCurrentProcess());
}

// A process cannot leave its job: the limit is lifted instead.
MemoryLimit::~MemoryLimit() {
    if (job_ == 0) return;
    const auto job = reinterpret_cast<HANDLE>(job_);
    if (applied_) set_job_limit(job, 0);
    ::CloseHandle(job);
}

// Windows allocates a file's whole length on disk unless it is marked sparse first.
bool make_sparse_file(const char* path, uint64_t size) {
    const HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return sized;
}

}  // namespace lunvex::test
