// Paths that exist but are no file to read whole: a folder, a device that never ends, a pipe
// that has no writer. Each reader refuses them before opening them, with one clear error.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/formats/TransformsJson.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FormatsTestSupport.h"

namespace orbitview {
namespace {

namespace fs = std::filesystem;

struct NotAFile {
    const char* name;
    // Makes the path in the folder.
    std::function<fs::path(const fs::path&)> make;
    const char* fault;
};

std::ostream& operator<<(std::ostream& out, const NotAFile& c) { return out << c.name; }

const NotAFile notFiles[] = {
    {"folder",
     [](const fs::path& f) {
         fs::create_directory(f / "cloud.ply");
         return f / "cloud.ply";
     },
     "not a regular file: a folder"},
    {"dev_zero", [](const fs::path&) { return fs::path("/dev/zero"); },
     "not a regular file: a character device"},
    {"link_to_dev_zero",
     [](const fs::path& f) {
         fs::create_symlink("/dev/zero", f / "cloud.ply");
         return f / "cloud.ply";
     },
     "not a regular file: a character device"},
    {"pipe",
     [](const fs::path& f) {
         const fs::path pipe = f / "cloud.ply";
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         return pipe;
     },
     "not a regular file: a FIFO"},
};

class NotARegularFile : public ::testing::TestWithParam<NotAFile> {};

TEST_P(NotARegularFile, EachReaderRefusesIt) {
    const testing::ScratchFolder folder(std::string("not_a_file_") + GetParam().name);
    const fs::path path = GetParam().make(folder.path());
    const std::function<FormatError()> readers[] = {
        [&] { return readPly(path).error(); },
        [&] { return readTransformsJson(path).error(); },
    };
    for (const auto& read : readers) {
        const FormatError error = read();
        EXPECT_EQ(error.file, path.string());
        EXPECT_TRUE(error.fileSystem);
        EXPECT_NE(error.message.find(GetParam().fault), std::string::npos) << error.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, NotARegularFile, ::testing::ValuesIn(notFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview
