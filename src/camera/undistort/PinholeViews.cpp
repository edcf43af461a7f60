/*
 * Replaces one camera by several square pinhole views that share its centre, and moves image
 * points into them. pinholeViews checks the options, then gives every view the same focal length,
 * size and centre, so views differ only in rotation. viewsHolding takes such a list and tries the
 * views in order, so the list's order decides which view gets a point that several could take.
 */
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/PinholeViews.h>
#include <orbitview/camera/undistort/detail/UndistortedBorder.h>

#include <cmath>
#include <limits>

namespace orbitview {

namespace {

// The rotation takes source camera axes to face axes: for "right", the source ray (1, 0, 0)
// becomes (0, 0, 1), straight ahead.
struct Face {
    const char* name;
    Matrix3 rotation;
};

// x right, y down, z forward in both frames; each face looks along its row 2.
constexpr Face cubeFaces[] = {
    {"front", Matrix3::identity()},
    {"right", {0.0, 0.0, -1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0}},
    {"left", {0.0, 0.0, 1.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0}},
    {"down", {1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0}},
    {"up", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0}},
    {"back", {-1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -1.0}},
};

bool isRotation(const Matrix3& r) {
    const Matrix3 p = r * r.transposed();
    const Matrix3 one = Matrix3::identity();
    // Written as a negated <= so that a NaN entry fails too.
    for (int i = 0; i < 9; ++i)
        if (!(std::abs(p[i] - one[i]) <= 1e-9)) return false;
    // Orthonormal rows also fit a reflection such as diag(1, 1, -1); its triple product is -1, so
    // the sign rules it out.
    return r.row(0).cross(r.row(1)).dot(r.row(2)) > 0.0;
}

}  // namespace

std::string pinholeViewsOptionsFault(const PinholeViewsOptions& options) {
    if (options.rotations.empty() && options.faces != 5 && options.faces != 6)
        return "faces: expected 5 or 6, got " + std::to_string(options.faces);
    for (std::size_t i = 0; i < options.rotations.size(); ++i)
        if (!isRotation(options.rotations[i]))
            return "rotations: number " + std::to_string(i) + " is not a proper rotation";
    if (options.size != 0 && (options.size < 4 || options.size > (1 << 20)))
        return "size: expected 0 (from the focal length) or 4 to 1048576 pixels";
    return {};
}

std::vector<PinholeView> pinholeViews(const AnyCamera& source, const PinholeViewsOptions& options) {
    if (!pinholeViewsOptionsFault(options).empty()) return {};
    const Pinhole pose = detail::pinholeOf(source);
    const double f = 0.5 * (pose.intrinsics.fx + pose.intrinsics.fy);
    // Refuses NaN as well, and keeps the size computed below within 32 bits.
    if (!(f > 0.0 && f < double(1 << 19))) return {};
    const std::int32_t size =
        options.size > 0 ? options.size : 2 * static_cast<std::int32_t>(std::ceil(f)) + 2;
    // Half the side exceeds the focal length by at least a pixel, which puts the edges past 45
    // degrees: side 512 gives focal 255 against a half side of 256.
    const double focal = options.size > 0 ? 0.5 * size - 1.0 : f;
    const double centre = 0.5 * size - halfPixel;
    std::vector<PinholeView> views;
    // With x_camera = R X + t, the view sees r R X + r t, so turning both parts leaves the centre
    // where it was.
    auto add = [&](std::string name, const Matrix3& r) {
        views.push_back(
            {std::move(name), r,
             Pinhole{{focal, focal, centre, centre, 0.0}, r * pose.rotation, r * pose.translation},
             size});
    };
    if (options.rotations.empty()) {
        for (int i = 0; i < options.faces; ++i) add(cubeFaces[i].name, cubeFaces[i].rotation);
    } else {
        for (std::size_t i = 0; i < options.rotations.size(); ++i)
            add("view" + std::to_string(i + 1), options.rotations[i]);
    }
    return views;
}

std::vector<int> viewsHolding(const AnyCamera& source, std::span<const PinholeView> views,
                              std::span<const double> points, std::span<double> moved,
                              unsigned threads) {
    const std::size_t n = std::min(points.size(), moved.size()) / 2;
    std::vector<int> held(n, -1);
    std::fill(moved.begin(), moved.begin() + 2 * n, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> at(2 * n);
    for (std::size_t v = 0; v < views.size(); ++v) {
        const AnyCamera view(cameraFromPinhole(views[v].pinhole, views[v].size, views[v].size));
        transferPoints(source, view, points.first(2 * n), at, threads);
        for (std::size_t i = 0; i < n; ++i) {
            // An earlier view keeps its point; a later one fills only those still at -1.
            if (held[i] >= 0 || std::isnan(at[2 * i]) || std::isnan(at[2 * i + 1])) continue;
            held[i] = static_cast<int>(v);
            moved[2 * i] = at[2 * i];
            moved[2 * i + 1] = at[2 * i + 1];
        }
    }
    return held;
}

}  // namespace orbitview
