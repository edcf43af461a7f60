/*
 * Gives the image tests their files and pictures: a fresh folder per name, raw bytes to and from
 * disk, and a computed texture that can also be encoded in memory. Nothing is random, so a texture
 * made twice with the same arguments is identical and can serve as its own reference.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace orbitview::test {

namespace fs = std::filesystem;

inline fs::path scratchFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_image_" + name);
    // Clears what an earlier run left behind. A second call with the same name deletes the first
    // caller's files, so each test needs its own name.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline void putBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture with detail in every channel, so that a cut or a flipped byte shows.
inline cv::Mat texture(int width, int height, int channels) {
    // OpenCV takes rows before columns. At x = 2, y = 3, c = 1 the sample is 14 + 39 + 61 + 6 =
    // 120; larger sums wrap at 256.
    cv::Mat m(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<std::uint8_t>(y)[x * channels + c] =
                    static_cast<std::uint8_t>((x * 7 + y * 13 + c * 61 + (x * y) % 17) & 255);
    return m;
}

// The file's bytes as OpenCV encodes the picture (".png" or ".jpg").
inline std::vector<std::uint8_t> encoded(const std::string& extension, const cv::Mat& m) {
    std::vector<std::uint8_t> bytes;
    cv::imencode(extension, m, bytes);
    return bytes;
}

}  // namespace orbitview::test
