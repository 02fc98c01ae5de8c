// Lock annotations that clang's -Wthread-safety checks, and the mutex, scoped lock and condition
// variable that carry them. libstdc++'s std::mutex is not annotated, so a member guarded by one
// could be touched without the lock and no compiler would notice; with these types it is a
// build error under clang. Elsewhere the annotations expand to nothing and the types are thin
// wrappers over their std counterparts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Chosen by the include path, one per system: LUNVEX_CONSTINIT_MUTEX.
#include "native_handles.hpp"

#if defined(__clang__)
#define LUNVEX_TSA(attribute) __attribute__((attribute))
#else
#define LUNVEX_TSA(attribute)
#endif

#define LUNVEX_CAPABILITY(name) LUNVEX_TSA(capability(name))
#define LUNVEX_SCOPED_CAPABILITY LUNVEX_TSA(scoped_lockable)
#define LUNVEX_GUARDED_BY(lock) LUNVEX_TSA(guarded_by(lock))
#define LUNVEX_PT_GUARDED_BY(lock) LUNVEX_TSA(pt_guarded_by(lock))
#define LUNVEX_ACQUIRED_AFTER(...) LUNVEX_TSA(acquired_after(__VA_ARGS__))
#define LUNVEX_REQUIRES(...) LUNVEX_TSA(requires_capability(__VA_ARGS__))
#define LUNVEX_ACQUIRE(...) LUNVEX_TSA(acquire_capability(__VA_ARGS__))
#define LUNVEX_RELEASE(...) LUNVEX_TSA(release_capability(__VA_ARGS__))
#define LUNVEX_TRY_ACQUIRE(...) LUNVEX_TSA(try_acquire_capability(__VA_ARGS__))
#define LUNVEX_EXCLUDES(...) LUNVEX_TSA(locks_excluded(__VA_ARGS__))
#define LUNVEX_RETURN_CAPABILITY(lock) LUNVEX_TSA(lock_returned(lock))
#define LUNVEX_NO_THREAD_SAFETY_ANALYSIS LUNVEX_TSA(no_thread_safety_analysis)

namespace lunvex::platform {

class LUNVEX_CAPABILITY("mutex") Mutex {
public:
    // constexpr wherever std::mutex is (Linux); mingw's is not (LUNVEX_CONSTINIT_MUTEX).
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() LUNVEX_ACQUIRE() { mutex_.lock(); }
    void unlock() LUNVEX_RELEASE() { mutex_.unlock(); }
    bool try_lock() LUNVEX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds the mutex for its scope. It may be released and taken again inside the scope (around a
// call that must run unlocked) and is what ConditionVariable waits with.
class LUNVEX_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) LUNVEX_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() LUNVEX_RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() LUNVEX_ACQUIRE() { lock_.lock(); }
    void unlock() LUNVEX_RELEASE() { lock_.unlock(); }

private:
    friend class ConditionVariable;
    std::unique_lock<std::mutex> lock_;
};

// std::condition_variable over a MutexLock, so that waiting keeps std::condition_variable's
// cost (std::condition_variable_any adds a lock and an allocation of its own). The analysis
// cannot see into a predicate: write it as a lambda annotated LUNVEX_REQUIRES(the mutex).
class ConditionVariable {
public:
    void notify_one() noexcept { condition_.notify_one(); }
    void notify_all() noexcept { condition_.notify_all(); }

    void wait(MutexLock& lock) { condition_.wait(lock.lock_); }
    template <typename Predicate>
    void wait(MutexLock& lock, Predicate ready) {
        condition_.wait(lock.lock_, ready);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(MutexLock& lock, const std::chrono::duration<Rep, Period>& duration,
                  Predicate ready) {
        return condition_.wait_for(lock.lock_, duration, ready);
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool wait_until(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                    Predicate ready) {
        return condition_.wait_until(lock.lock_, deadline, ready);
    }
    template <typename Clock, typename Duration>
    std::cv_status wait_until(MutexLock& lock,
                              const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition_.wait_until(lock.lock_, deadline);
    }

private:
    std::condition_variable condition_;
};

}  // namespace lunvex::platform
