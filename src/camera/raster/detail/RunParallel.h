#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace orbitview::detail {

// Runs work(0) .. work(count - 1) at once, work(0) on the calling thread, and returns when
// all are done.
template <class Work>
void runParallel(std::size_t count, const Work& work) {
    std::vector<std::jthread> others;
    others.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t part = 1; part < count; ++part)
        others.emplace_back([&work, part] { work(part); });
    if (count > 0) work(0);
}

// The first index of part `part` when `total` items are split into `parts` contiguous parts.
inline std::size_t partBegin(std::size_t total, std::size_t parts, std::size_t part) {
    return total / parts * part + std::min(part, total % parts);
}

}  // namespace orbitview::detail
