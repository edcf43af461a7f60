// Model folders whose files are not what their names or counts say: huge sparse files, counts
// that fit the size but not the records, devices, FIFOs and folders by a file's name. Each
// must end in one error naming the file and the fault, using memory only for what is parsed.
// Rows read in-process, or by a reading program judged by its exit status: one that could
// hang (a FIFO) under a watchdog, one about memory under a 3 GB address-space limit too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "FormatsTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORBITVIEW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBITVIEW_TEST_ASAN 1
#endif
#endif

namespace orbitview {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

constexpr std::uint64_t gib = std::uint64_t(1) << 30;

// A model of no cameras, images or points: each file is its count of zero.
void emptyModel(const fs::path& folder) {
    for (const char* name : {"cameras.bin", "images.bin", "points3D.bin"}) {
        testing::putFile(folder / name, std::string(8, '\0'));
    }
}

// A file of `size` bytes that takes no disk: zeros but for a first count field.
void sparseFile(const fs::path& path, std::uint64_t size, std::uint64_t count = 0) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ASSERT_EQ(::pwrite(fd, &count, sizeof count, 0), 8);
    ::close(fd);
}

// A model folder with `file` replaced by a sparse file; the folder is the one to read.
std::function<fs::path(const fs::path&)> sparseIn(const char* file, std::uint64_t size,
                                                  std::uint64_t count = 0) {
    return [=](const fs::path& folder) {
        emptyModel(folder);
        sparseFile(folder / file, size, count);
        return folder;
    };
}

// A text model whose `file` is a header line then zeros up to `size` bytes.
std::function<fs::path(const fs::path&)> textThenZeros(const char* file, std::string header,
                                                       std::uint64_t size) {
    return [=](const fs::path& folder) {
        for (const char* name : {"cameras.txt", "images.txt", "points3D.txt"}) {
            testing::putFile(folder / name, "# none\n");
        }
        const fs::path path = folder / file;
        testing::putFile(path, header);
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << std::strerror(errno);
        return folder;
    };
}

// The model folder with cameras.bin (or another file) made by `make` instead.
std::function<fs::path(const fs::path&)> replaced(const char* file,
                                                  std::function<void(const fs::path&)> make) {
    return [=](const fs::path& folder) {
        emptyModel(folder);
        fs::remove(folder / file);
        make(folder / file);
        return folder;
    };
}

enum class Run { here, probe, limitedProbe };

struct ModelFileCase {
    const char* name;
    std::function<fs::path(const fs::path&)> make;  // in a fresh folder; gives what to read
    const char* file;      // the path the error names, in the folder (empty: the folder)
    const char* fragment;  // what the error says
    bool fileSystem;       // a fault of the file system, not of the content
    Run run;
};

void PrintTo(const ModelFileCase& c, std::ostream* os) { *os << c.name; }

const ModelFileCase modelFileCases[] = {
    {"points_100_gib_sparse", sparseIn("points3D.bin", 100 * gib), "points3D.bin",
     "byte 8: 107374182392 bytes after the last record", false, Run::here},
    {"points_100_gib_sparse_limited", sparseIn("points3D.bin", 100 * gib), "points3D.bin",
     "cannot map its 107374182400 bytes into memory", true, Run::limitedProbe},
    {"points_2_gib_zeros_limited", sparseIn("points3D.bin", 2 * gib), "points3D.bin",
     "byte 8: 2147483640 bytes after the last record", false, Run::limitedProbe},
    // One point of zeros with no track, then zeros the rest of the file could hold as tracks.
    {"points_one_then_zeros_limited", sparseIn("points3D.bin", 2 * gib, 1), "points3D.bin",
     "byte 59: 2147483589 bytes after the last record", false, Run::limitedProbe},
    // As many points of zeros as the size holds, valid ones: 2 GB of them do not fit beside
    // the mapped 2 GB, and running out of memory is an error, not an escaping exception.
    {"points_count_of_the_size_limited", sparseIn("points3D.bin", 2 * gib, (2 * gib - 8) / 51),
     "points3D.bin", "points3D.bin: not enough memory to read the file", true, Run::limitedProbe},
    // Counts the size allows, of records that zeros do not make: reading stops at the first.
    {"cameras_count_of_the_size_limited", sparseIn("cameras.bin", 2 * gib, 2 * gib / 24 - 1),
     "cameras.bin", "byte 56: camera id 0 appears twice", false, Run::limitedProbe},
    {"images_count_of_the_size_limited", sparseIn("images.bin", 2 * gib, 2 * gib / 74),
     "images.bin", "byte 12: image 0: the quaternion is zero", false, Run::limitedProbe},
    {"rigs_count_of_the_size_limited", sparseIn("rigs.bin", 2 * gib, 2 * gib / 8 - 1), "rigs.bin",
     "byte 16: rig id 0 appears twice", false, Run::limitedProbe},
    // A text header's count is a comment: it sizes nothing.
    {"points_text_claims_a_trillion_limited",
     textThenZeros("points3D.txt", "# Number of points: 1000000000000, mean track length: 9\n",
                   2 * gib),
     "points3D.txt", "points3D.txt:2: a point line needs id", false, Run::limitedProbe},
    // Limited: a reader that read devices to their end would fill the memory.
    {"cameras_is_dev_zero_limited",
     replaced("cameras.bin", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }),
     "cameras.bin", "not a regular file: a character device", true, Run::limitedProbe},
    {"cameras_is_a_fifo",
     replaced("cameras.bin",
              [](const fs::path& p) {
                  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno);
              }),
     "cameras.bin", "not a regular file: a FIFO", true, Run::probe},
    {"cameras_is_a_folder",
     replaced("cameras.bin", [](const fs::path& p) { fs::create_directory(p); }), "cameras.bin",
     "not a regular file: a folder", true, Run::here},
    {"cameras_is_a_dangling_link",
     replaced("cameras.bin", [](const fs::path& p) { fs::create_symlink("nowhere.bin", p); }),
     "cameras.bin", "cannot open: No such file or directory", true, Run::here},
    {"rigs_is_a_fifo",
     replaced("rigs.bin",
              [](const fs::path& p) {
                  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno);
              }),
     "rigs.bin", "not a regular file: a FIFO", true, Run::probe},
    {"missing_folder", [](const fs::path& folder) { return folder / "absent"; }, "absent",
     "the folder does not exist", true, Run::here},
    {"folder_is_a_file",
     [](const fs::path& folder) {
         emptyModel(folder);
         return folder / "cameras.bin";
     },
     "cameras.bin", "not a folder: a file", true, Run::here},
    {"folder_holds_two_of_three",
     [](const fs::path& folder) {
         emptyModel(folder);
         fs::remove(folder / "points3D.bin");
         return folder;
     },
     "points3D.bin", "missing: the folder holds the other files of a model but not this one", true,
     Run::here},
};

// The output and exit status of the probe reading `folder`, ended by a watchdog if it waits
// (a minute, far beyond any reading here), under a 3 GB address-space limit if asked.
struct ProbeEnd {
    std::string output;
    int status = 0;
};

ProbeEnd runProbe(const fs::path& folder, bool limited) {
    int out[2];
    if (::pipe(out) != 0) return {"pipe failed", -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const rlimit limit{3000000ull * 1024, 3000000ull * 1024};
        if (limited) ::setrlimit(RLIMIT_AS, &limit);
        ::alarm(60);
        ::execl(ORBITVIEW_READ_PROBE, ORBITVIEW_READ_PROBE, folder.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    ProbeEnd end;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) end.output.append(buffer, got);
    ::close(out[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

class ModelFileTable : public ::testing::TestWithParam<ModelFileCase> {};

TEST_P(ModelFileTable, OneErrorNamingTheFileAndTheFault) {
    const ModelFileCase& c = GetParam();
    ScratchFolder scratch(std::string("modelfile_") + c.name);
    const fs::path target = c.make(scratch.path());
    const std::string named = (c.file[0] ? scratch.path() / c.file : scratch.path()).string();
    if (c.run != Run::here) {
#ifdef ORBITVIEW_TEST_ASAN
        if (c.run == Run::limitedProbe) {
            GTEST_SKIP() << "AddressSanitizer reserves more address space than the 3 GB limit";
        }
#endif
        const ProbeEnd end = runProbe(target, c.run == Run::limitedProbe);
        ASSERT_TRUE(WIFEXITED(end.status)) << "the reader died of signal " << WTERMSIG(end.status);
        EXPECT_EQ(WEXITSTATUS(end.status), 1) << end.output;
        EXPECT_NE(end.output.find(named), std::string::npos) << end.output;
        EXPECT_NE(end.output.find(c.fragment), std::string::npos) << end.output;
        return;
    }
    const auto model = readColmapModel(target);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().file, named);
    EXPECT_NE(model.error().describe().find(c.fragment), std::string::npos)
        << model.error().describe();
    EXPECT_EQ(model.error().fileSystem, c.fileSystem);
}

INSTANTIATE_TEST_SUITE_P(Folders, ModelFileTable, ::testing::ValuesIn(modelFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every folder above but for its one bad file is a model that reads.
TEST(ModelFileTable, TheEmptyModelReads) {
    ScratchFolder scratch("modelfile_empty");
    emptyModel(scratch.path());
    EXPECT_TRUE(readColmapModel(scratch.path()).ok());
}

// A folder that cannot be listed, which only a user other than root meets.
TEST(ModelFileTable, UnreadableFolderSaysPermissionDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, whom permissions do not deny: an unreadable folder "
                        "cannot be made";
    }
    ScratchFolder scratch("modelfile_unreadable");
    emptyModel(scratch.path());
    fs::permissions(scratch.path(), fs::perms::none);
    const auto model = readColmapModel(scratch.path());
    fs::permissions(scratch.path(), fs::perms::owner_all);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error().file, scratch.path().string());
    EXPECT_NE(model.error().message.find("Permission denied"), std::string::npos)
        << model.error().describe();
}

}  // namespace
}  // namespace orbitview
