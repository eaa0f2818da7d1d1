// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvel {

void lowerCurrentThreadPriority() {
#ifdef __linux__
    // On Linux the nice value belongs to the thread, named by its thread id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 19);
    // ioprio_set(IOPRIO_WHO_PROCESS, this thread, class idle): no glibc wrapper exists.
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
#endif
    // Elsewhere the nice value is the whole process's: the thread is left as it is.
}

} // namespace corvel
