/*
 * Builds files that are cut short, corrupted, oversized in their claims or not images at all, and
 * checks how readImageFile refuses them. Each row of the table pairs a function that makes the
 * file with a part of the error expected for it. The damage starts from a sound encoded picture,
 * from a PNG made to a claimed size, or from plain bytes, folders and devices. The parameterised
 * test makes the file in a scratch folder, reads it with stderr captured, then compares the error.
 */
#include <gtest/gtest.h>
#include <orbitview/image/ImageFile.h>
#include <sys/stat.h>

#include <functional>

#include "ImageFixtures.h"
#include "PngChunks.h"

namespace orbitview::test {
namespace {

// One row of the table. The file is made by a function, so nothing touches the disk until the
// row's own test runs.
struct DamagedFile {
    const char* name;
    // Puts the file into the folder and returns its path.
    std::function<fs::path(const fs::path& folder)> make;
    const char* message;  // a part of the one error
};

std::vector<std::uint8_t> openCvPng() { return encoded(".png", texture(64, 48, 3)); }
std::vector<std::uint8_t> openCvJpeg() { return encoded(".jpg", texture(64, 48, 3)); }

fs::path put(const fs::path& folder, const char* name, const std::vector<std::uint8_t>& bytes) {
    putBytes(folder / name, bytes);
    return folder / name;
}

// Takes the bytes by value, so the cut is made on a copy; an odd size rounds down.
std::vector<std::uint8_t> firstHalf(std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// A tEXt chunk right after IHDR whose CRC is off by one bit: libpng only warns about an
// ancillary chunk's CRC and goes on.
std::vector<std::uint8_t> badTextChunk() {
    std::vector<std::uint8_t> png = openCvPng();
    const std::string text = "Comment";
    std::vector<std::uint8_t> chunk = pngChunk("tEXt", {text.begin(), text.end()});
    chunk.back() ^= 1;
    // Past the 8 bytes of signature and the 25 of IHDR: 4 of length, 4 of type, 13 of data and 4
    // of CRC.
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

std::vector<std::uint8_t> idatCrcFlipped() {
    std::vector<std::uint8_t> png = openCvPng();
    const std::size_t at = chunkAt(png, "IDAT");
    // The length is big-endian. The first byte is widened before its shift, since 128 or more
    // shifted by 24 does not fit an int.
    const std::uint32_t length =
        (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    // The data starts 8 bytes after the chunk does and the CRC follows it, so this is the CRC's
    // last byte; the compressed data stays intact.
    png[at + 8 + length + 3] ^= 0x80;
    return png;
}

// The frame header (SOF0) says 65000 by 65000.
std::vector<std::uint8_t> jpegClaimingHuge() {
    std::vector<std::uint8_t> jpeg = openCvJpeg();
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // 0xFDE8 is 65000. The height is at i + 5 and i + 6, the width at i + 7 and i + 8,
            // after the marker, the segment's length and the sample precision. Each side is within
            // 65535, so it is the total of 4225000000 pixels that exceeds the limit.
            jpeg[i + 5] = jpeg[i + 7] = 0xFD;
            jpeg[i + 6] = jpeg[i + 8] = 0xE8;
            break;
        }
    return jpeg;
}

const std::vector<DamagedFile> damagedFiles = {
    {"png_cut_in_half", [](const fs::path& f) { return put(f, "a.png", firstHalf(openCvPng())); },
     "not a readable PNG"},
    {"jpeg_cut_in_half", [](const fs::path& f) { return put(f, "a.jpg", firstHalf(openCvJpeg())); },
     "Premature end of JPEG file"},
    {"png_idat_crc_flipped", [](const fs::path& f) { return put(f, "a.png", idatCrcFlipped()); },
     "CRC error"},
    {"png_ancillary_crc_flipped", [](const fs::path& f) { return put(f, "a.png", badTextChunk()); },
     "CRC error"},
    {"garbage_after_png_signature",
     [](const fs::path& f) {
         std::vector<std::uint8_t> bytes = pngSignature;
         // A fixed pattern, reduced modulo 256 by the cast, so every run reads the same bytes.
         for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
         return put(f, "a.png", bytes);
     },
     "not a readable PNG"},
    {"png_header_claiming_60000_square",
     [](const fs::path& f) { return put(f, "a.png", pngHeaderAndCutData(60000, 60000)); },
     "the image is 60000 by 60000 pixels, more than the 65535 a side and 268435456 in all"},
    {"jpeg_header_claiming_65000_square",
     [](const fs::path& f) { return put(f, "a.jpg", jpegClaimingHuge()); },
     "the image is 65000 by 65000 pixels, more than"},
    {"png_header_claiming_no_pixels",
     [](const fs::path& f) { return put(f, "a.png", pngHeaderAndCutData(0, 10)); },
     "not a readable PNG"},
    {"empty_file", [](const fs::path& f) { return put(f, "a.png", {}); },
     "an empty file, not an image"},
    {"text_file",
     [](const fs::path& f) {
         // The name ends in .jpg, yet the error expected speaks of neither format: the content
         // decides, not the extension.
         return put(f, "a.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
     },
     "neither a PNG nor a JPEG file"},
    {"folder",
     [](const fs::path& f) {
         fs::create_directories(f / "a.png");
         return f / "a.png";
     },
     "a folder, not an image file"},
    {"dev_zero", [](const fs::path&) { return fs::path("/dev/zero"); },
     "not a regular file (a device, pipe or socket)"},
    {"fifo",  // opened without waiting for a writer that never comes
     [](const fs::path& f) {
         ::mkfifo((f / "a.png").c_str(), 0600);
         return f / "a.png";
     },
     "not a regular file (a device, pipe or socket)"},
    {"missing", [](const fs::path& f) { return f / "a.png"; },
     "cannot open: No such file or directory"},
};

class DamagedImage : public ::testing::TestWithParam<DamagedFile> {};

// One error naming the file and the fault; libpng and libjpeg print nothing of their own.
TEST_P(DamagedImage, IsOneErrorNamingTheFileAndNothingOnStderr) {
    const fs::path path = GetParam().make(scratchFolder(GetParam().name));
    ::testing::internal::CaptureStderr();
    const Result<Image8> read = readImageFile(path);
    // Ends the capture before the ASSERT below, which may leave the test early.
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().file, path.string());
    EXPECT_NE(read.error().message.find(GetParam().message), std::string::npos)
        << read.error().message;
    EXPECT_EQ(read.error().describe().find('\n'), std::string::npos);
    EXPECT_EQ(stderrText, "");
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, DamagedImage, ::testing::ValuesIn(damagedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
