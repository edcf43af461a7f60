// The files of a fuzz input: the input split at separator lines, each part written as one file
// into a scratch folder of the process's own, so that the readers of files and folders run on
// what the fuzzer makes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orbitview::fuzz {

// The line between two files of an input.
inline constexpr std::string_view fileSeparator = "\n--8<--\n";

// The parts between separators, at most `count`: the last keeps the rest, separators included.
std::vector<std::string_view> splitFiles(std::string_view bytes, std::size_t count);

// An empty folder of that name in the process's scratch folder, emptied anew on every call. The
// scratch folder is made once under $TMPDIR (else /tmp) and removed at exit.
std::filesystem::path freshFolder(std::string_view name);

// Writes the bytes as the file, replacing it; traps when it cannot.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// The bytes of a file; traps when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Traps, which libFuzzer reports as a crash with the input.
inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace orbitview::fuzz
