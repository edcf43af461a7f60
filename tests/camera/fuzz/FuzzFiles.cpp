/*
 * Cuts one fuzz input into the contents of several files, and writes and reads files whole as raw
 * bytes. Folders sit under one temporary directory per process, created on the first request and
 * removed at normal exit. Writing creates no folder, so the folder must come first.
 */
#include "FuzzFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orbitview::fuzz {

namespace fs = std::filesystem;

namespace {

// mkdtemp's name has a fixed length, so that no path that a reader sees varies in length
// from one process to the next.
class ScratchFolder {
  public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbitview-fuzz-XXXXXX";
        // mkdtemp replaces the Xs in place, so path_ is set only afterwards.
        require(::mkdtemp(name.data()) != nullptr);
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

// The last part keeps any further separators: count 2 cuts only at the first. Empty input gives
// one empty part. The views point into the caller's bytes.
std::vector<std::string_view> splitFiles(std::string_view bytes, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t at = bytes.find(fileSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(bytes.substr(0, at));
        bytes.remove_prefix(at + fileSeparator.size());
    }
    parts.push_back(bytes);
    return parts;
}

fs::path freshFolder(std::string_view name) {
    static const ScratchFolder scratch;
    const fs::path folder = scratch.path() / name;
    std::error_code error;
    // A missing folder is no error; a repeated name loses its earlier contents.
    fs::remove_all(folder, error);
    require(!error);
    require(fs::create_directory(folder, error) && !error);
    return folder;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so the check also sees a late write failure.
    out.close();
    require(static_cast<bool>(out));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    require(static_cast<bool>(in));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orbitview::fuzz
