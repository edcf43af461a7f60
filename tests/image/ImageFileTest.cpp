/*
 * Checks the library's image reading and writing against OpenCV and libpng, which act as
 * references. The two parameterized suites run over tables whose entries hold a function that
 * writes the file into a scratch folder when the test runs. The test then reads that file with
 * readImageFile and compares pixels with openCvRead, or compares the error text when the size is
 * not the camera's. The write tests go the other way: the library writes, and OpenCV's decoding or
 * libpng's own bytes are the measure.
 */
#include <gtest/gtest.h>
#include <orbitview/image/ImageFile.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>

#include "ImageFixtures.h"
#include "PngChunks.h"

namespace orbitview::test {
namespace {

// OpenCV's decoding of the file, in our channel order (RGB, RGBA).
cv::Mat openCvRead(const fs::path& path) {
    // IMREAD_UNCHANGED keeps alpha, grey and 16-bit samples as the file has them; the default flag
    // would turn them all into 8-bit BGR and hide differences.
    cv::Mat m = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    if (m.depth() == CV_16U) {  // the high byte
        cv::Mat high(m.size(), CV_8UC(m.channels()));
        // One flat index runs over all samples, which needs rows without padding between them; a
        // matrix fresh from imread or from its constructor is continuous.
        for (std::size_t i = 0; i < m.total() * m.channels(); ++i)
            high.data[i] = static_cast<std::uint8_t>(m.ptr<std::uint16_t>()[i] >> 8);
        m = high;
    }
    if (m.channels() == 3) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    if (m.channels() == 4) cv::cvtColor(m, m, cv::COLOR_BGRA2RGBA);
    return m;
}

std::vector<std::uint8_t> pixelsOf(const cv::Mat& m) {
    // A view into a larger matrix has gaps between its rows, and the flat copy below would take
    // them in. Cloning packs the rows; a continuous matrix is only shared, not copied.
    const cv::Mat c = m.isContinuous() ? m : m.clone();
    return {c.data, c.data + c.total() * c.elemSize()};
}

// libpng's own writer, which OpenCV cannot be asked for: a palette image, interlaced.
void writePalettePng(const fs::path& path, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back here, so this must be
    // set before the first call that can fail.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    // Index 5 is the colour (80, 210, 25). The three channels follow different formulas, so
    // swapped channels or a wrong index change the pixels.
    for (int i = 0; i < 16; ++i)
        palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                      static_cast<png_byte>(i * i)};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    // Seven passes for Adam7. Each pass is handed every full row, and libpng picks out the pixels
    // that belong to it, so the rows must be the same in each pass.
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(width);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            // The remainder keeps each index inside the 16 palette entries: x = 2, y = 3 gives 21
            // % 16 = 5.
            for (int x = 0; x < width; ++x) row[x] = static_cast<png_byte>((x * 3 + y * 5) % 16);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

struct Decoded {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;
    // What readImageFile must report, which need not be what the file stores: the palette image
    // holds one index per pixel but reads as 3 channels.
    int channels;
};

// The extension in the name chooses OpenCV's encoder. OpenCV takes the channels as BGR, so channel
// 0 of the texture becomes the file's blue; the tests compare with a decoding of the same file, so
// this does not matter.
fs::path written(const fs::path& folder, const char* name, const cv::Mat& m) {
    cv::imwrite((folder / name).string(), m);
    return folder / name;
}

// 33 by 17 is one more than a multiple of 8 each way, so the JPEGs end in partly filled blocks.
const std::vector<Decoded> decoded = {
    {"png_rgb", [](const fs::path& f) { return written(f, "a.png", texture(33, 17, 3)); }, 3},
    {"png_rgba", [](const fs::path& f) { return written(f, "a.png", texture(33, 17, 4)); }, 4},
    {"png_grey", [](const fs::path& f) { return written(f, "a.png", texture(33, 17, 1)); }, 1},
    {"png_16_bit_rgb",
     [](const fs::path& f) {
         cv::Mat m;
         // The offset of 3 tells the high byte from a division by 257: a sample of 253 becomes
         // 65024, whose high byte is 254, while 65024 / 257 rounds to 253. Values past 65535
         // saturate.
         texture(33, 17, 3).convertTo(m, CV_16U, 257.0, 3.0);
         return written(f, "a.png", m);
     },
     3},
    {"png_palette_interlaced",
     [](const fs::path& f) {
         writePalettePng(f / "a.png", 19, 11);
         return f / "a.png";
     },
     3},
    {"jpeg_rgb", [](const fs::path& f) { return written(f, "a.jpg", texture(33, 17, 3)); }, 3},
    {"jpeg_grey", [](const fs::path& f) { return written(f, "a.jpeg", texture(33, 17, 1)); }, 1},
};

class DecodedImage : public ::testing::TestWithParam<Decoded> {};

// The pixels OpenCV reads from the same file, bit for bit.
TEST_P(DecodedImage, IsWhatOpenCvReads) {
    const fs::path path = GetParam().make(scratchFolder(GetParam().name));
    const Result<Image8> read = readImageFile(path);
    // Stops here on failure, since value() is only meaningful after a successful read. The
    // streamed text, and with it error(), is evaluated only when the assertion fails.
    ASSERT_TRUE(read) << read.error().describe();
    const cv::Mat expected = openCvRead(path);
    EXPECT_EQ(read.value().width, expected.cols);
    EXPECT_EQ(read.value().height, expected.rows);
    EXPECT_EQ(read.value().channels, GetParam().channels);
    EXPECT_EQ(read.value().pixels, pixelsOf(expected));
}

// The case's name becomes part of the test's name and also names its scratch folder, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, DecodedImage, ::testing::ValuesIn(decoded),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;
    ImageSize expected;
    const char* message;  // empty: read
};

// The mismatches differ in kind: both sides, the height alone, and the sides swapped, where the
// pixel count of 768 agrees and only comparing width with width finds the error.
const std::vector<SizeCase> sizeCases = {
    {"png_other_size",
     [](const fs::path& f) { return written(f, "a.png", texture(32, 24, 3)); },
     {64, 48},
     "the image is 32 by 24 pixels, its camera 64 by 48"},
    {"jpeg_other_size",
     [](const fs::path& f) { return written(f, "a.jpg", texture(32, 24, 3)); },
     {32, 48},
     "the image is 32 by 24 pixels, its camera 32 by 48"},
    {"transposed",
     [](const fs::path& f) { return written(f, "a.png", texture(24, 32, 1)); },
     {32, 24},
     "the image is 24 by 32 pixels, its camera 32 by 24"},
    // The pixel data ends as soon as it starts: the size is refused before any is read.
    {"header_alone_other_size",
     [](const fs::path& f) {
         putBytes(f / "a.png", pngHeaderAndCutData(32, 24));
         return f / "a.png";
     },
     {64, 48},
     "the image is 32 by 24 pixels, its camera 64 by 48"},
    {"same_size",
     [](const fs::path& f) { return written(f, "a.jpg", texture(32, 24, 3)); },
     {32, 24},
     ""},
};

class ExpectedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExpectedSize, AnotherSizeIsAnErrorNamingBoth) {
    const fs::path path = GetParam().make(scratchFolder(GetParam().name));
    const Result<Image8> read = readImageFile(path, GetParam().expected);
    if (std::string(GetParam().message).empty()) {
        EXPECT_TRUE(read) << read.error().describe();
        return;
    }
    ASSERT_FALSE(read);
    // The whole text is compared, so a failure for any other reason, such as cut pixel data, does
    // not pass as a size error.
    EXPECT_EQ(read.error().describe(), path.string() + ": " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Files, ExpectedSize, ::testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A screenshot's PNG is the bytes libpng's own simplified writer makes of the same RGB pixels.
TEST(WritePng, MarkedSrgbIsTheBytesOfLibpngsSimplifiedWriter) {
    const fs::path folder = scratchFolder("srgb");
    const cv::Mat rgb = texture(301, 203, 3);
    const Image8 image{301, 203, 3, pixelsOf(rgb)};
    // The name has no image extension: writePngFile writes PNG whatever the file is called, while
    // writeImageFile goes by the extension.
    ASSERT_TRUE(writePngFile(folder / "shot.data", image, {.srgb = true}));
    png_image png;
    // libpng requires the control structure to be zeroed before its version and the picture's
    // fields are set.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 301;
    png.height = 203;
    png.format = PNG_FORMAT_RGB;
    std::size_t size = 0;
    // This call only measures: it stores the needed byte count in size. The row stride of 0 means
    // tightly packed rows, as pixelsOf gives them.
    ASSERT_TRUE(png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> expected(size);
    ASSERT_TRUE(png_image_write_to_memory(&png, expected.data(), &size, 0, image.pixels.data(), 0,
                                          nullptr));
    expected.resize(size);
    EXPECT_EQ(bytesOf(folder / "shot.data"), expected);
}

// What is written, OpenCV reads back as the same pixels (PNG), or a JPEG of the same size.
TEST(WriteImage, PngHoldsThePixelsForEveryChannelCount) {
    const fs::path folder = scratchFolder("write");
    for (int channels = 1; channels <= 4; ++channels) {
        const cv::Mat m = texture(29, 13, channels);
        const Image8 image{29, 13, channels, pixelsOf(m)};
        // The upper-case extension also checks that letter case does not matter when the format is
        // chosen.
        const fs::path path = folder / (std::to_string(channels) + "_channels.PNG");
        ASSERT_TRUE(writeImageFile(path, image));
        // OpenCV reads grey and alpha as RGBA.
        std::vector<std::uint8_t> expected;
        // Runs for two channels only. The first pixel, grey 0 and alpha 61, becomes 0, 0, 0, 61;
        // for other counts expected stays empty and image.pixels is compared instead.
        for (std::size_t i = 0; channels == 2 && i < image.pixels.size(); i += 2)
            expected.insert(expected.end(), {image.pixels[i], image.pixels[i], image.pixels[i],
                                             image.pixels[i + 1]});
        EXPECT_EQ(pixelsOf(openCvRead(path)), channels == 2 ? expected : image.pixels) << channels;
    }
    const Image8 rgb{29, 13, 3, pixelsOf(texture(29, 13, 3))};
    ASSERT_TRUE(writeImageFile(folder / "a.jpeg", rgb));
    // JPEG is lossy, so only the size can be compared exactly.
    EXPECT_EQ(openCvRead(folder / "a.jpeg").size(), cv::Size(29, 13));
    // JPEG has no place for alpha here, so four channels must be refused rather than written
    // without it.
    const Status rgba =
        writeImageFile(folder / "b.jpg", Image8{29, 13, 4, pixelsOf(texture(29, 13, 4))});
    ASSERT_FALSE(rgba);
    EXPECT_EQ(rgba.error().describe(),
              (folder / "b.jpg").string() + ": JPEG holds grey or RGB images only");
    const Status tiff = writeImageFile(folder / "a.tif", rgb);
    ASSERT_FALSE(tiff);
    EXPECT_NE(tiff.error().message.find("only .png, .jpg and .jpeg"), std::string::npos);
}

}  // namespace
}  // namespace orbitview::test
