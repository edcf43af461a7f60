/*
 * Checks that a PLY point cloud's values are placed by property name, whatever order the header
 * declares them in. The same two coloured vertices are written out as ASCII and little-endian
 * binary files held in memory, with the properties rearranged, mixed in width or interrupted by a
 * list. A parameterized test parses each one and compares it with a single pair of expected
 * arrays, so every new file must encode those same two vertices.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/formats/PlyPointCloud.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orbitview {
namespace {

// The little-endian bytes of values, one after another, as a binary PLY record holds them.
class Bytes {
  public:
    // The argument's type alone sets how many bytes are written: 1.5f appends 4 and 1.5 appends 8,
    // so it must match the property's type in the header. The bytes are copied in host order,
    // which is little-endian only on a little-endian machine.
    template <typename T>
    Bytes& put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes_.append(raw, sizeof(T));
        return *this;
    }
    const std::string& str() const { return bytes_; }

  private:
    std::string bytes_;
};

// The vertex count is fixed at 2, so the body appended after the header must hold exactly two
// records.
std::string header(const char* format, const char* vertexProperties) {
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex 2\n" + vertexProperties +
           "end_header\n";
}

// Two vertices, (1.5, -2, 3) coloured (200, 100, 50) and (0.25, 4, -8) coloured (255, 128, 0):
// colours at and above 128, in files whose properties come in other orders than x, y, z,
// red, green, blue.
const std::vector<double> expectedXyz = {1.5, -2, 3, 0.25, 4, -8};
const std::vector<std::uint8_t> expectedRgb = {200, 100, 50, 255, 128, 0};

struct PlyFile {
    // Also becomes the test's name suffix, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::string bytes;
};

// Prints the name alone, keeping raw binary bytes out of the test output.
void PrintTo(const PlyFile& c, std::ostream* os) { *os << c.name; }

const char* const coloursFirst =
    "property uchar red\nproperty uchar green\nproperty uchar blue\n"
    "property float x\nproperty float y\nproperty float z\n";
const char* const shuffled =
    "property uchar blue\nproperty float z\nproperty uchar red\nproperty double x\n"
    "property uchar green\nproperty float y\n";

std::vector<PlyFile> plyFiles() {
    std::vector<PlyFile> files;
    files.push_back({"ascii_xyz_first",
                     header("ascii",
                            "property float x\nproperty float y\nproperty float z\n"
                            "property uchar red\nproperty uchar green\nproperty uchar blue\n") +
                         "1.5 -2 3 200 100 50\n0.25 4 -8 255 128 0\n"});
    files.push_back({"ascii_colours_first",
                     header("ascii", coloursFirst) + "200 100 50 1.5 -2 3\n255 128 0 0.25 4 -8\n"});
    files.push_back({"ascii_shuffled",
                     header("ascii", shuffled) + "50 3 200 1.5 100 -2\n0 -8 255 0.25 128 4\n"});
    Bytes first;
    first.put<std::uint8_t>(200).put<std::uint8_t>(100).put<std::uint8_t>(50);
    first.put(1.5f).put(-2.0f).put(3.0f);
    first.put<std::uint8_t>(255).put<std::uint8_t>(128).put<std::uint8_t>(0);
    first.put(0.25f).put(4.0f).put(-8.0f);
    files.push_back(
        {"binary_colours_first", header("binary_little_endian", coloursFirst) + first.str()});
    Bytes mixed;
    // x is a double here, hence 1.5 without the f. A record takes 1 + 4 + 1 + 8 + 1 + 4 = 19
    // bytes, which leaves z at offset 1 and x at offset 6, both unaligned.
    mixed.put<std::uint8_t>(50).put(3.0f).put<std::uint8_t>(200).put(1.5);
    mixed.put<std::uint8_t>(100).put(-2.0f);
    mixed.put<std::uint8_t>(0).put(-8.0f).put<std::uint8_t>(255).put(0.25);
    mixed.put<std::uint8_t>(128).put(4.0f);
    files.push_back({"binary_shuffled", header("binary_little_endian", shuffled) + mixed.str()});
    // A list in the vertex element takes the reader's record-at-a-time path.
    Bytes listed;
    for (int v = 0; v < 2; ++v) {
        listed.put<std::uint8_t>(expectedRgb[3 * v + 2]);
        // The list is its count, 2, then two ints, 9 bytes that must be stepped over to reach z.
        listed.put<std::uint8_t>(2).put<std::int32_t>(7).put<std::int32_t>(-1);
        listed.put(static_cast<float>(expectedXyz[3 * v + 2]));
        listed.put<std::uint8_t>(expectedRgb[3 * v]).put(expectedXyz[3 * v]);
        listed.put<std::uint8_t>(expectedRgb[3 * v + 1]);
        listed.put(static_cast<float>(expectedXyz[3 * v + 1]));
    }
    files.push_back({"binary_shuffled_with_a_list",
                     header("binary_little_endian",
                            "property uchar blue\nproperty list uchar int tags\nproperty float z\n"
                            "property uchar red\nproperty double x\nproperty uchar green\n"
                            "property float y\n") +
                         listed.str()});
    return files;
}

class PlyPropertyOrder : public ::testing::TestWithParam<PlyFile> {};

// Each value goes where its property's name says, and every colour byte is read unsigned.
TEST_P(PlyPropertyOrder, CoordinatesAndColoursGoByName) {
    const auto cloud = parsePly(GetParam().bytes, "cloud.ply");
    ASSERT_TRUE(cloud) << cloud.error().describe();
    EXPECT_EQ(cloud.value().xyz, expectedXyz);
    // Widened to int so that a mismatch prints as numbers, not characters.
    const std::vector<int> rgb(cloud.value().rgb.begin(), cloud.value().rgb.end());
    EXPECT_EQ(rgb, std::vector<int>(expectedRgb.begin(), expectedRgb.end()));
}

INSTANTIATE_TEST_SUITE_P(Files, PlyPropertyOrder, ::testing::ValuesIn(plyFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview
