#include "thread.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "thread_priority.hpp"
#include "wide_text.hpp"

namespace lunvex::platform {

namespace {

using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription came with Windows 10 1607; looked up so that older systems still run.
SetThreadDescriptionCall set_thread_description() {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // Through a generic function pointer, which GCC accepts as a cast between function types.
    const auto found =
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription"));
    return reinterpret_cast<SetThreadDescriptionCall>(found);
}

}  // namespace

int thread_priority_for_steps(int steps) {
    const int raised = steps == INT_MIN ? INT_MAX : -steps;
    return std::clamp(raised, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
}

void name_current_thread(const char* name) {
    static const SetThreadDescriptionCall set = set_thread_description();
    if (set == nullptr || name == nullptr) return;
    if (const auto wide = wide_text(name)) set(::GetCurrentThread(), wide->c_str());
}

void set_current_thread_priority_steps(int steps) {
    ::SetThreadPriority(::GetCurrentThread(), thread_priority_for_steps(steps));
}

void pin_current_thread(int processor) {
    // One affinity mask covers a processor group of 64; SetThreadAffinityMask refuses a
    // processor the process may not use.
    if (processor < 0 || processor >= 64) return;
    ::SetThreadAffinityMask(::GetCurrentThread(), DWORD_PTR{1} << processor);
}

}  // namespace lunvex::platform
