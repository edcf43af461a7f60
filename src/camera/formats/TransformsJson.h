#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbitview {

// The camera model of a frame (its camera_model key, else the top-level one, else OPENCV).
// SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL and RADIAL, perspective models too, read as OPENCV.
// fisheye624 (FISHEYE624) is the sparse model's RAD_TAN_THIN_PRISM_FISHEYE.
enum class TransformsCameraModel { opencv, opencvFisheye, equirectangular, fisheye624 };

// A frame's intrinsics as the file holds them: pixels, with cx, cy in the convention that puts
// the top-left image corner at (0, 0) (as a sparse model does). For opencv, k1, k2, k3 are the
// r^2, r^4, r^6 radial terms, k4 an r^8 term and p1, p2 tangential; for opencvFisheye, k1..k4
// are the fisheye terms and p1, p2 are not used; for fisheye624, k0..k5, p0, p1, s0..s3 are
// the coefficients of RAD_TAN_THIN_PRISM_FISHEYE under the same names, p2 not used; for
// equirectangular only w and h count: fl_x, fl_y, cx, cy are w / (2 pi), h / pi, w / 2,
// h / 2, and no coefficient is used.
struct TransformsIntrinsics {
    double flX = 0.0, flY = 0.0, cx = 0.0, cy = 0.0;
    std::uint64_t w = 0, h = 0;
    double k1 = 0.0, k2 = 0.0, k3 = 0.0, k4 = 0.0, p1 = 0.0, p2 = 0.0;
    double k0 = 0.0, k5 = 0.0, p0 = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;

    bool operator==(const TransformsIntrinsics&) const = default;
};

struct TransformsFrame {
    std::string filePath;
    // Camera-to-world, row-major 4x4, last row 0 0 0 1, in OpenGL's camera axes: the camera
    // looks along its -z, +y up in the image, +x right.
    std::array<double, 16> transformMatrix{};
    // The frame's own keys over the top-level ones.
    TransformsCameraModel cameraModel = TransformsCameraModel::opencv;
    TransformsIntrinsics intrinsics;
    // The key colmap_im_id, where present.
    std::optional<std::uint32_t> colmapImageId;
};

struct TransformsFile {
    std::vector<TransformsFrame> frames;
    // The key applied_transform: a 3x4 row-major world change already applied to every pose.
    std::optional<std::array<double, 12>> appliedTransform;
    // The key ply_file_path: the point cloud's file, relative to the file's folder.
    std::optional<std::string> plyFilePath;
};

// Intrinsics keys (fl_x, fl_y, cx, cy, w, h; the camera model's coefficient keys, zero when
// absent) and camera_model are taken from the frame, else from the top level; fl_x, fl_y, cx,
// cy (except for EQUIRECTANGULAR, which has them from w and h) and w and h must be in one of
// them. A file may mix camera models, one per frame, as a converter of a sparse model with
// several cameras writes it. Errors: invalid JSON (with its line), a missing key or one of the
// wrong type (with the JSON path in the message), an unknown camera_model or one without a
// lens here (OMNIDIRECTIONALSTEREO_L/_R, VR180_L/_R, ORTHOPHOTO), coefficients the frame's
// model does not use but which are not zero (p1, p2 of OPENCV_FISHEYE, p2 of FISHEYE624), a
// transform_matrix that is not 4x4 with last row 0 0 0 1, non-finite numbers, no frames, a
// file_path or ply_file_path that is not a string or holds a NUL character, text whose values
// do not fit in memory, and (reading) a path that is not a regular file. Memory: the parsed
// values, a few tens of bytes for each byte of text at most; no size the file claims.
Result<TransformsFile> parseTransformsJson(std::string_view text, std::string_view file);
Result<TransformsFile> readTransformsJson(const std::filesystem::path& path);

// The intrinsics and camera_model go at the top level when every frame has the same,
// otherwise into each frame, after colmap_im_id: w, h, fl_x, fl_y, cx, cy, the coefficient
// keys, camera_model. camera_model is also written at the top level when every frame has the
// same. Only the coefficient keys of the camera model are written (no p1, p2 for a fisheye,
// none for EQUIRECTANGULAR); k3 and k4 of OPENCV only when not zero.
Result<std::string> transformsJson(const TransformsFile& transforms);
Status writeTransformsJson(const std::filesystem::path& path, const TransformsFile& transforms);

}  // namespace orbitview
