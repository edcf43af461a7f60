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

// The lens of every frame of a transforms.json file (its top-level camera_model key).
enum class TransformsCameraModel { opencv, opencvFisheye };

// A frame's intrinsics as the file holds them: pixels, with cx, cy in the convention that puts
// the top-left image corner at (0, 0) (as a sparse model does). For opencv, k1, k2, k3 are the
// r^2, r^4, r^6 radial terms, k4 an r^8 term and p1, p2 tangential; for opencvFisheye, k1..k4
// are the fisheye terms and p1, p2 are not used.
struct TransformsIntrinsics {
    double flX = 0.0, flY = 0.0, cx = 0.0, cy = 0.0;
    std::uint64_t w = 0, h = 0;
    double k1 = 0.0, k2 = 0.0, k3 = 0.0, k4 = 0.0, p1 = 0.0, p2 = 0.0;

    bool operator==(const TransformsIntrinsics&) const = default;
};

struct TransformsFrame {
    std::string filePath;
    // Camera-to-world, row-major 4x4, last row 0 0 0 1, in OpenGL's camera axes: the camera
    // looks along its -z, +y up in the image, +x right.
    std::array<double, 16> transformMatrix{};
    // The frame's own keys over the top-level ones.
    TransformsIntrinsics intrinsics;
    // The key colmap_im_id, where present.
    std::optional<std::uint32_t> colmapImageId;
};

struct TransformsFile {
    TransformsCameraModel cameraModel = TransformsCameraModel::opencv;
    std::vector<TransformsFrame> frames;
    // The key applied_transform: a 3x4 row-major world change already applied to every pose.
    std::optional<std::array<double, 12>> appliedTransform;
};

// Intrinsics keys (fl_x, fl_y, cx, cy, w, h; k1..k4, p1, p2, zero when absent) are taken from
// the frame, else from the top level; fl_x, fl_y, cx, cy, w and h must be in one of them.
// Errors: invalid JSON (with its line), a missing key or one of the wrong type (with the
// JSON path in the message), a camera_model other than OPENCV and OPENCV_FISHEYE, a
// transform_matrix that is not 4x4 with last row 0 0 0 1, non-finite numbers, no frames.
Result<TransformsFile> parseTransformsJson(std::string_view text, std::string_view file);
Result<TransformsFile> readTransformsJson(const std::filesystem::path& path);

// The intrinsics go at the top level when every frame has the same, otherwise into each
// frame. Only the distortion keys of the camera model are written (no p1, p2 for a fisheye);
// k3 and k4 of opencv only when not zero.
Result<std::string> transformsJson(const TransformsFile& transforms);
Status writeTransformsJson(const std::filesystem::path& path, const TransformsFile& transforms);

}  // namespace orbitview
