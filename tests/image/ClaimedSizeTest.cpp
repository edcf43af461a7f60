#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ImageFixtures.h"
#include "PngChunks.h"

namespace orbitview::test {
namespace {

// A file's header may claim an image just under the limits that it does not hold: a reader
// that made the whole buffer from the header would touch up to 1 GiB for a file of 200 bytes.
// Each file is read by a real process under an address-space limit, its peak resident memory
// then held far below what the claim needs. The process is forked from this one, whose own
// resident memory (some 15 MB) it counts from the start.
constexpr rlim_t addressLimit = rlim_t{3000000} * 1024;  // ulimit -v 3000000
constexpr long maxResidentKiB = 100 * 1024;

struct Probed {
    int status = -1;  // the exit status, or -1 when it did not exit
    long maxResidentKiB = 0;
    std::string output;
};

Probed probe(const fs::path& path, rlim_t limitBytes = addressLimit) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (ORBITVIEW_ADDRESS_LIMIT) {
            const rlimit limit{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execl(ORBITVIEW_IMAGE_READ_PROBE, ORBITVIEW_IMAGE_READ_PROBE, path.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    Probed probed;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        probed.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    probed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    probed.maxResidentKiB = usage.ru_maxrss;
    return probed;
}

// OpenCV's JPEG of a small picture, its frame header then made to say width by height.
std::vector<std::uint8_t> jpegClaiming(std::uint16_t width, std::uint16_t height, int channels,
                                       bool progressive) {
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", texture(16, 16, channels), jpeg,
                 {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0});
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

// libpng's writer at its strongest compression on a black interlaced image: as near the most
// pixels a file's bytes can really hold as a PNG comes.
void writeBlackInterlacedPng(const fs::path& path, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

struct Claim {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;
    int status;           // the probe's: 0 an error, 1 read
    const char* message;  // a part of what it prints
};

fs::path placed(const fs::path& folder, const char* name, const std::vector<std::uint8_t>& bytes) {
    putBytes(folder / name, bytes);
    return folder / name;
}

const std::vector<Claim> claims = {
    // 16000 by 16000 RGB (768 MB) in some 200 bytes: three black rows, then the data ends.
    {"png_claiming_16000_square",
     [](const fs::path& f) { return placed(f, "a.png", pngHoldingRows(16000, 16000, 3, false)); },
     0, "not a readable PNG: Not enough image data"},
    {"interlaced_png_claiming_16000_square",
     [](const fs::path& f) { return placed(f, "a.png", pngHoldingRows(16000, 16000, 3, true)); }, 0,
     "an interlaced PNG that claims 16000 by 16000 pixels, more than its "},
    {"grey_jpeg_claiming_16000_square",
     [](const fs::path& f) { return placed(f, "a.jpg", jpegClaiming(16000, 16000, 1, false)); }, 0,
     "not a readable JPEG: Corrupt JPEG data: premature end of data segment"},
    {"rgb_jpeg_claiming_16000_square",
     [](const fs::path& f) { return placed(f, "a.jpg", jpegClaiming(16000, 16000, 3, false)); }, 0,
     "not a readable JPEG: Corrupt JPEG data: premature end of data segment"},
    // libjpeg sets aside address space for a progressive image's coefficients at its start, as
    // the limit above allows, but touches it only as scans arrive.
    {"progressive_jpeg_claiming_16000_square",
     [](const fs::path& f) { return placed(f, "a.jpg", jpegClaiming(16000, 16000, 3, true)); }, 0,
     "not a readable JPEG: Corrupt JPEG data: premature end of data segment"},
    // The bound is no tighter than real files: libpng's most compressed interlaced image reads,
    // though it holds some 1023 bytes of filtered rows for each of its bytes.
    {"black_interlaced_png_from_libpng",
     [](const fs::path& f) {
         writeBlackInterlacedPng(f / "a.png", 3000, 2000);
         return f / "a.png";
     },
     1, "read 3000 by 2000"},
};

class ClaimedSize : public ::testing::TestWithParam<Claim> {};

TEST_P(ClaimedSize, MemoryGrowsWithWhatTheFileHolds) {
    const fs::path path = GetParam().make(scratchFolder(GetParam().name));
    const Probed probed = probe(path);
    EXPECT_EQ(probed.status, GetParam().status) << probed.output;
    EXPECT_NE(probed.output.find(GetParam().message), std::string::npos) << probed.output;
    if (GetParam().status == 0) {
        EXPECT_EQ(probed.output.rfind(path.string() + ": ", 0), 0u) << probed.output;
        EXPECT_EQ(probed.output.find('\n'), probed.output.size() - 1) << probed.output;
    }
    EXPECT_LT(probed.maxResidentKiB, maxResidentKiB) << "KiB at most, reading " << path;
}

INSTANTIATE_TEST_SUITE_P(Files, ClaimedSize, ::testing::ValuesIn(claims),
                         [](const auto& info) { return std::string(info.param.name); });

// An image that really holds more pixels than the process may have: the reader says so, naming
// the file, where the allocation of its rows fails (a 10000 by 10000 black PNG, 300 MB of
// pixels, read in 150 MB of address space).
TEST(ImageMemory, AnImageLargerThanTheMemoryLeftIsTheFilesOneError) {
    if (!ORBITVIEW_ADDRESS_LIMIT) GTEST_SKIP() << "the sanitizers need more address space";
    const fs::path path = scratchFolder("larger_than_memory") / "black.png";
    ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat::zeros(10000, 10000, CV_8UC3),
                            {cv::IMWRITE_PNG_COMPRESSION, 9}));
    const Probed probed = probe(path, rlim_t{150000} * 1024);
    EXPECT_EQ(probed.status, 0) << probed.output;
    EXPECT_EQ(probed.output, path.string() + ": not enough memory to read the file\n");
}

}  // namespace
}  // namespace orbitview::test
