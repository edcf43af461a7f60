#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <algorithm>
#include <limits>
#include <string>

#include "detail/Files.h"

namespace orbitview {

namespace {

using Model = ColmapCameraModel;

std::string cameraName(const ColmapCamera& camera) {
    return "camera " + std::to_string(camera.id) + " (" +
           std::string(colmapModelName(camera.model)) + ")";
}

FormatError fault(std::string message) { return detail::errorInFile("", std::move(message)); }

bool fitsInt32(std::uint64_t size) {
    return size <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// The focal lengths and principal point, given how many focal lengths the model has.
void setPinhole(CameraIntrinsics& out, const std::vector<double>& p, bool oneFocal) {
    const std::size_t c = oneFocal ? 1 : 2;
    out.pinhole = {p[0], oneFocal ? p[0] : p[1], p[c] - halfPixel, p[c + 1] - halfPixel, 0.0};
}

bool isSimple(Model model) {
    return model == Model::simplePinhole || model == Model::simpleRadial || model == Model::radial;
}

std::array<double, 14> coefficientsOf(const DistortionCoefficients& d) {
    return {d.k1, d.k2, d.p1, d.p2, d.k3, d.k4, d.k5, d.k6, d.s1, d.s2, d.s3, d.s4, d.tauX, d.tauY};
}

// The lens of the intrinsics as the coefficients of both kinds, those of the other kind zero:
// an opencv lens without distortion is no lens.
std::array<double, 18> lensOf(const CameraIntrinsics& k) {
    std::array<double, 18> lens{};
    if (k.lens == LensKind::opencv) {
        const auto d = coefficientsOf(k.distortion);
        std::copy(d.begin(), d.end(), lens.begin());
    }
    if (k.lens == LensKind::fisheye)
        std::copy(k.fisheye.begin(), k.fisheye.end(), lens.begin() + 14);
    return lens;
}

}  // namespace

Result<CameraIntrinsics> intrinsicsFromColmap(const ColmapCamera& camera) {
    const int count = colmapParamCount(camera.model);
    if (count < 0 || camera.params.size() != static_cast<std::size_t>(count)) {
        return fault(cameraName(camera) + ": wrong number of parameters");
    }
    if (!fitsInt32(camera.width) || !fitsInt32(camera.height)) {
        return fault(cameraName(camera) + ": the image size does not fit in 32 bits");
    }
    CameraIntrinsics out;
    out.width = static_cast<std::int32_t>(camera.width);
    out.height = static_cast<std::int32_t>(camera.height);
    const std::vector<double>& p = camera.params;
    DistortionCoefficients& d = out.distortion;
    switch (camera.model) {
        case Model::simplePinhole:
        case Model::pinhole:
            setPinhole(out, p, camera.model == Model::simplePinhole);
            return out;
        case Model::simpleRadial:
        case Model::radial:
            setPinhole(out, p, true);
            out.lens = LensKind::opencv;
            d.k1 = p[3];
            if (camera.model == Model::radial) d.k2 = p[4];
            return out;
        case Model::opencv:
        case Model::fullOpencv:
            setPinhole(out, p, false);
            out.lens = LensKind::opencv;
            d.k1 = p[4], d.k2 = p[5], d.p1 = p[6], d.p2 = p[7];
            if (camera.model == Model::fullOpencv) {
                d.k3 = p[8], d.k4 = p[9], d.k5 = p[10], d.k6 = p[11];
            }
            return out;
        case Model::opencvFisheye:
            setPinhole(out, p, false);
            out.lens = LensKind::fisheye;
            out.fisheye = {p[4], p[5], p[6], p[7]};
            return out;
        default:
            return fault(cameraName(camera) +
                         ": this camera model has no lens in orbitview; the supported models are "
                         "SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL, RADIAL, OPENCV, FULL_OPENCV "
                         "and OPENCV_FISHEYE");
    }
}

Result<ColmapCamera> colmapFromIntrinsics(std::uint32_t id, const CameraIntrinsics& intrinsics,
                                          ColmapCameraModel model) {
    ColmapCamera camera;
    camera.id = id;
    camera.model = model;
    const std::string name = cameraName(camera);
    if (colmapParamCount(model) < 0) return fault(name + ": unknown camera model");
    if (intrinsics.width < 0 || intrinsics.height < 0) return fault(name + ": negative size");
    camera.width = static_cast<std::uint64_t>(intrinsics.width);
    camera.height = static_cast<std::uint64_t>(intrinsics.height);
    const PinholeIntrinsics& k = intrinsics.pinhole;
    const double cx = k.cx + halfPixel, cy = k.cy + halfPixel;
    const DistortionCoefficients& d = intrinsics.distortion;
    const bool fisheyeModel = model == Model::opencvFisheye;
    if (k.skew != 0.0) return fault(name + ": the model has no skew");
    if (isSimple(model) && k.fx != k.fy) return fault(name + ": the model has one focal length");
    if (fisheyeModel != (intrinsics.lens == LensKind::fisheye)) {
        return fault(name + (fisheyeModel ? ": the model needs a fisheye lens"
                                          : ": the model cannot hold a fisheye lens"));
    }
    switch (model) {
        case Model::simplePinhole:
            camera.params = {k.fx, cx, cy};
            break;
        case Model::pinhole:
            camera.params = {k.fx, k.fy, cx, cy};
            break;
        case Model::simpleRadial:
            camera.params = {k.fx, cx, cy, d.k1};
            break;
        case Model::radial:
            camera.params = {k.fx, cx, cy, d.k1, d.k2};
            break;
        case Model::opencv:
            camera.params = {k.fx, k.fy, cx, cy, d.k1, d.k2, d.p1, d.p2};
            break;
        case Model::fullOpencv:
            camera.params = {k.fx, k.fy, cx, cy, d.k1, d.k2, d.p1, d.p2, d.k3, d.k4, d.k5, d.k6};
            break;
        case Model::opencvFisheye: {
            const auto& f = intrinsics.fisheye;
            camera.params = {k.fx, k.fy, cx, cy, f[0], f[1], f[2], f[3]};
            return camera;
        }
        default:
            return fault(name + ": this camera model has no lens in orbitview");
    }
    // What the model keeps must give back the same lens.
    auto back = intrinsicsFromColmap(camera);
    if (!back) return back.error();
    if (lensOf(back.value()) != lensOf(intrinsics)) {
        return fault(name + ": the model lacks some of the distortion coefficients");
    }
    return camera;
}

std::optional<ColmapCameraModel> smallestColmapModel(const CameraIntrinsics& intrinsics) {
    if (intrinsics.pinhole.skew != 0.0) return std::nullopt;
    if (intrinsics.lens == LensKind::fisheye) return Model::opencvFisheye;
    const DistortionCoefficients d =
        intrinsics.lens == LensKind::opencv ? intrinsics.distortion : DistortionCoefficients{};
    if (d.s1 != 0.0 || d.s2 != 0.0 || d.s3 != 0.0 || d.s4 != 0.0 || d.tauX != 0.0 ||
        d.tauY != 0.0) {
        return std::nullopt;
    }
    const bool oneFocal = intrinsics.pinhole.fx == intrinsics.pinhole.fy;
    if (d.k3 != 0.0 || d.k4 != 0.0 || d.k5 != 0.0 || d.k6 != 0.0) return Model::fullOpencv;
    if (d.p1 != 0.0 || d.p2 != 0.0 || (!oneFocal && (d.k1 != 0.0 || d.k2 != 0.0))) {
        return Model::opencv;
    }
    if (d.k2 != 0.0) return Model::radial;
    if (d.k1 != 0.0) return Model::simpleRadial;
    return oneFocal ? Model::simplePinhole : Model::pinhole;
}

Pinhole colmapImagePinhole(const ColmapImage& image, const CameraIntrinsics& intrinsics) {
    return Pinhole{intrinsics.pinhole, rotationFromQuaternion(image.rotation), image.translation};
}

}  // namespace orbitview
