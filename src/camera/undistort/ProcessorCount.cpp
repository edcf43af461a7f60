#include <orbitview/camera/undistort/ProcessorCount.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace orbitview {

unsigned processorCount() {
    // A mask large enough for any machine's processors, grown while the kernel refuses it.
    for (std::size_t processors = 1024; processors <= (std::size_t{1} << 20); processors *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        std::vector<unsigned long> mask((bytes + sizeof(unsigned long) - 1) /
                                        sizeof(unsigned long));
        auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
        if (sched_getaffinity(0, bytes, set) == 0) return std::max(1, CPU_COUNT_S(bytes, set));
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orbitview
