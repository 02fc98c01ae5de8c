// The process's threads from a snapshot of the system's (Wine keeps it), its handles and its
// working set. Wine counts no handles (GetProcessHandleCount gives 0), so a comparison of
// descriptors holds only on Windows.
#include "process_figures.hpp"

// clang-format off
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

namespace lunvex::test {
namespace {

int thread_count() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = ::GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

}  // namespace

ProcessFigures process_figures() {
    ProcessFigures figures;
    DWORD handles = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &handles)) {
        figures.descriptors = static_cast<int>(handles);
    }
    figures.threads = thread_count();
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
        figures.resident_kib = static_cast<int64_t>(memory.WorkingSetSize / 1024);
    }
    return figures;
}

}  // namespace lunvex::test
