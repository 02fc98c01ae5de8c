// A move-only owner of a Windows handle that CreateFile gives (INVALID_HANDLE_VALUE when none).
#pragma once

#include <windows.h>

#include <utility>

namespace lunvex::platform {

// Ownership moves through release(), which leaves INVALID_HANDLE_VALUE behind, and ends in
// reset(), where the destructor and move assignment both close what is held. A moved-from object
// is thus empty, and its destructor closes nothing.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        // The member holds the new value before the old handle is closed. Null is skipped too,
        // since some Windows calls mean no handle by it.
        const HANDLE old = std::exchange(handle_, handle);
        if (old != INVALID_HANDLE_VALUE && old != nullptr) ::CloseHandle(old);
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace lunvex::platform
