#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace orbitview::detail {

// Runs work(begin, end) over contiguous parts of 0..count on `threads` threads (the calling
// thread among them) and returns when all are done. A part is never smaller than minPart.
template <class Work>
void runRows(std::size_t count, unsigned threads, std::size_t minPart, const Work& work) {
    std::size_t parts = std::max<std::size_t>(
        1, std::min<std::size_t>(threads, count / std::max<std::size_t>(minPart, 1)));
    if (parts <= 1) {
        work(std::size_t{0}, count);
        return;
    }
    auto begin = [&](std::size_t part) {
        return count / parts * part + std::min(part, count % parts);
    };
    std::vector<std::jthread> others;
    others.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part)
        others.emplace_back([&work, &begin, part] { work(begin(part), begin(part + 1)); });
    work(begin(0), begin(1));
}

}  // namespace orbitview::detail
