#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// The vertices of a PLY file: three coordinates a point in xyz, and three colour bytes a point
// in rgb when the vertices have red, green and blue (empty otherwise).
struct PlyPointCloud {
    std::vector<double> xyz;
    std::vector<std::uint8_t> rgb;

    std::size_t size() const { return xyz.size() / 3; }
    bool hasColours() const { return !rgb.empty(); }
    bool operator==(const PlyPointCloud&) const = default;
};

// Reads the "vertex" element of an ascii or binary_little_endian PLY file: x, y and z of type
// float or double (float32, float64), and red, green and blue of type uchar (uint8) where all
// three are there. Other properties, list properties and other elements, before or after the
// vertices, are read past. Errors name the header line, or for the data the line (ascii) or
// the byte offset (binary): binary_big_endian, a missing vertex element or coordinate, a
// coordinate or colour of another type, a value that is not a number of its type, non-finite
// coordinates, data that ends early, and anything after the last element.
Result<PlyPointCloud> parsePly(std::string_view bytes, std::string_view file);
Result<PlyPointCloud> readPly(const std::filesystem::path& path);

// A binary_little_endian file of the cloud: x, y, z as double, then red, green, blue as uchar
// when the cloud has colours. An error when rgb is neither empty nor three bytes a point, or
// xyz is not three values a point.
Result<std::string> plyBinary(const PlyPointCloud& cloud);
Status writePly(const std::filesystem::path& path, const PlyPointCloud& cloud);

}  // namespace orbitview
