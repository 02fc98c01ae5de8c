#include "thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lunvex::platform {

void name_current_thread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

void set_current_thread_priority_steps(int steps) {
    // On Linux a nice value belongs to the thread (its task id), not to the whole process.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, steps);
}

void pin_current_thread(int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<size_t>(processor), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace lunvex::platform
