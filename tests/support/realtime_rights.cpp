// realtime_rights.cpp: limits and capabilities taken away for the real-time tests.
#include "support/realtime_rights.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

int SetBothLimits(int resource, rlim_t value) {
    const rlimit rl{value, value};
    return setrlimit(resource, &rl) == 0 ? 1 : 0;
}

// Drops `cap` from the calling thread's sets and from the bounding set. 1 when
// neither this thread nor a program it starts can hold it afterwards.
int DropCapability(int cap) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return 0;
    const unsigned word = static_cast<unsigned>(cap) / 32;
    const unsigned mask = ~(1u << (static_cast<unsigned>(cap) % 32));
    data[word].effective &= mask;
    data[word].permitted &= mask;
    data[word].inheritable &= mask;
    if (syscall(SYS_capset, &header, data) != 0) return 0;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
        // Without CAP_SETPCAP the bounding set stays; only root gets it back
        // at the next program start.
        return getuid() != 0 && geteuid() != 0 ? 1 : 0;
    }
    return 1;
}

}  // namespace

int LimitRealtimeRights(rlim_t rtprio) {
    return SetBothLimits(RLIMIT_RTPRIO, rtprio) && DropCapability(CAP_SYS_NICE) ? 1 : 0;
}

int LimitMemoryLockRights(rlim_t bytes) {
    return SetBothLimits(RLIMIT_MEMLOCK, bytes) && DropCapability(CAP_IPC_LOCK) ? 1 : 0;
}

long LockedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmLck:") == 0) return std::stol(line.substr(6)) * 1024;   // the line gives kB
    return -1;
}
