/*
 * Gives tests a folder of their own, helpers that read or replace a whole file, and a comparison
 * of two sparse models. A ScratchFolder keeps its folder only while the object lives, so files
 * written there must be read back before it goes out of scope. expectSameModel rests on sameBits,
 * so it suits lossless round trips, not conversions that recompute poses.
 */
#pragma once

#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orbitview::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
  public:
    // The process id keeps test processes running at once apart; within one process, two live
    // objects of the same name would share one folder.
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("orbitview_formats_" + name + "_" + std::to_string(::getpid()))) {
        // Clears what an earlier process with the same id may have left if it ended before its
        // destructor ran.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string fileBytes(const std::filesystem::path& path) {
    // Binary mode, so line endings arrive unchanged. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void putFile(const std::filesystem::path& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes can be read once the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself.
inline bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every field the same, doubles bit for bit.
inline void expectSameModel(const ColmapModel& a, const ColmapModel& b) {
    // Asserted because the loop indexes both lists; a failed ASSERT leaves this function only, and
    // the calling test goes on.
    ASSERT_EQ(a.cameras.size(), b.cameras.size());
    for (std::size_t i = 0; i < a.cameras.size(); ++i) {
        const ColmapCamera &x = a.cameras[i], &y = b.cameras[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.model, y.model);
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.height, y.height);
        ASSERT_EQ(x.params.size(), y.params.size());
        for (std::size_t k = 0; k < x.params.size(); ++k)
            EXPECT_TRUE(sameBits(x.params[k], y.params[k]));
    }
    ASSERT_EQ(a.images.size(), b.images.size());
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const ColmapImage &x = a.images[i], &y = b.images[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.cameraId, y.cameraId);
        EXPECT_EQ(x.name, y.name);
        const double px[] = {x.rotation.w,    x.rotation.x,    x.rotation.y,   x.rotation.z,
                             x.translation.x, x.translation.y, x.translation.z};
        const double py[] = {y.rotation.w,    y.rotation.x,    y.rotation.y,   y.rotation.z,
                             y.translation.x, y.translation.y, y.translation.z};
        for (int k = 0; k < 7; ++k) EXPECT_TRUE(sameBits(px[k], py[k])) << "image " << x.id;
        EXPECT_EQ(x.point3DIds, y.point3DIds);
        ASSERT_EQ(x.points2D.size(), y.points2D.size());
        for (std::size_t k = 0; k < x.points2D.size(); ++k) {
            EXPECT_TRUE(sameBits(x.points2D[k], y.points2D[k]));
        }
    }
    const ColmapPoints3D &p = a.points, &q = b.points;
    EXPECT_EQ(p.ids, q.ids);
    EXPECT_EQ(p.rgb, q.rgb);
    EXPECT_EQ(p.trackStarts, q.trackStarts);
    EXPECT_EQ(p.trackImageIds, q.trackImageIds);
    EXPECT_EQ(p.trackPoint2D, q.trackPoint2D);
    ASSERT_EQ(p.xyz.size(), q.xyz.size());
    for (std::size_t k = 0; k < p.xyz.size(); ++k) EXPECT_TRUE(sameBits(p.xyz[k], q.xyz[k]));
    ASSERT_EQ(p.errors.size(), q.errors.size());
    for (std::size_t k = 0; k < p.errors.size(); ++k)
        EXPECT_TRUE(sameBits(p.errors[k], q.errors[k]));
}

}  // namespace orbitview::testing
