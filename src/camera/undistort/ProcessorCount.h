#pragma once

namespace orbitview {

// The processors this process may run on: its affinity mask (sched_getaffinity), which taskset,
// cgroups' cpusets and batch schedulers narrow, else the machine's count; at least 1. What a
// thread count of 0 means throughout the library.
unsigned processorCount();

}  // namespace orbitview
