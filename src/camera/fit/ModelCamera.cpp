/*
 * Builds lens cameras from a model's flat parameter list, and finds how a model's parameters map
 * to a camera's own. modelCamera converts the list to intrinsics and joins them to a pose.
 * modelParameterMap treats that conversion as an affine function and probes it, once at zero and
 * once at each unit vector, to read off the offset and the matrix.
 */
#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <vector>

namespace orbitview {

Result<AnyCamera> modelCamera(ColmapCameraModel model, std::span<const double> params,
                              const Pinhole& pose, std::int32_t width, std::int32_t height) {
    ColmapCamera camera;
    camera.model = model;
    // A negative size becomes 0, as the unsigned cast would otherwise wrap -1 to 2^64 - 1.
    camera.width = static_cast<std::uint64_t>(width < 0 ? 0 : width);
    camera.height = static_cast<std::uint64_t>(height < 0 ? 0 : height);
    camera.params.assign(params.begin(), params.end());
    auto intrinsics = intrinsicsFromColmap(camera);
    if (!intrinsics) return intrinsics.error();
    // Only the rotation and translation come from pose; its intrinsics are ignored.
    const Pinhole pinhole{intrinsics.value().pinhole, pose.rotation, pose.translation};
    return lensCameraOf(pinhole, intrinsics.value());
}

namespace {

// The camera parameters of the model's parameters, at an identity pose (they do not depend on it).
bool cameraParametersOf(ColmapCameraModel model, std::span<const double> params,
                        std::span<double> out, int& count) {
    const Pinhole pose{{1.0, 1.0, 0.0, 0.0, 0.0}, Matrix3::identity(), Vec3{0.0, 0.0, 0.0}};
    auto camera = modelCamera(model, params, pose, 1, 1);
    if (!camera) return false;
    count = parameterCount(camera.value());
    cameraParameters(camera.value(), out);
    return true;
}

}  // namespace

ModelParameterMap modelParameterMap(ColmapCameraModel model) {
    ModelParameterMap map{};
    const int n = colmapParamCount(model);
    if (n < 0 || n > maxModelParameters) return map;
    std::vector<double> params(static_cast<std::size_t>(n), 0.0);
    if (!cameraParametersOf(model, params, map.offset, map.cameraCount)) return map;
    for (int j = 0; j < n; ++j) {
        double column[maxCameraParameters] = {};
        params.assign(params.size(), 0.0);
        params[static_cast<std::size_t>(j)] = 1.0;
        int count = 0;
        if (!cameraParametersOf(model, params, column, count)) return map;
        // Column j is the change from the all-zero result when parameter j alone is 1: a slot
        // going from 0 to 1 gives 1, an unaffected one gives 0. This describes the model fully
        // only while the conversion is affine.
        for (int i = 0; i < map.cameraCount; ++i) map.matrix[i][j] = column[i] - map.offset[i];
    }
    map.modelCount = n;
    // Set last, so a map abandoned halfway stays invalid even though its offset may be filled.
    map.valid = true;
    return map;
}

}  // namespace orbitview
