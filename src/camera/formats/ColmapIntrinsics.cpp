/*
 * Converts camera records of a sparse model to the library's intrinsics and back, and builds
 * cameras that project from those intrinsics. intrinsicsFromColmap unpacks the flat parameter
 * vector by model family into the pinhole and one of the lens fields. colmapFromIntrinsics packs
 * them again, then runs its result back through intrinsicsFromColmap and compares, so a
 * coefficient that the model would drop becomes an error. smallestColmapModel picks a model with
 * exact comparisons, and lensCameraOf turns intrinsics and a pose into a camera. The principal
 * point moves by halfPixel on the way in and back on the way out, so the two directions must
 * change together.
 */
#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <algorithm>
#include <limits>
#include <numbers>
#include <string>

#include "detail/Files.h"

namespace orbitview {

namespace {

using Model = ColmapCameraModel;

// Also called for a model outside the enumeration, to name it in the error, so colmapModelName has
// to cope with one.
std::string cameraName(const ColmapCamera& camera) {
    return "camera " + std::to_string(camera.id) + " (" +
           std::string(colmapModelName(camera.model)) + ")";
}

// The file name is empty because these conversions work on records in memory.
FormatError fault(std::string message) { return detail::errorInFile("", std::move(message)); }

// Compared as unsigned 64-bit values, before any narrowing: 2147483647 passes, 2147483648 does
// not.
bool fitsInt32(std::uint64_t size) {
    return size <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

// Models with one focal length f = fx = fy: their parameters start f, cx, cy.
bool isSimple(Model model) {
    // This list also fixes the parameter layout: intrinsicsFromColmap reads cx at index 1 for
    // these models and at index 2 for the others. A one-focal model left out of it would have its
    // cx read as fy.
    switch (model) {
        case Model::simplePinhole:
        case Model::simpleRadial:
        case Model::radial:
        case Model::simpleRadialFisheye:
        case Model::radialFisheye:
        case Model::simpleFisheye:
        case Model::simpleDivision:
            return true;
        default:
            return false;
    }
}

// The first two have no distortion parameters, yet they belong here: holds lets them take an
// opencv lens, which passes when its coefficients are zero.
bool isPerspective(Model model) {
    switch (model) {
        case Model::simplePinhole:
        case Model::pinhole:
        case Model::simpleRadial:
        case Model::radial:
        case Model::opencv:
        case Model::fullOpencv:
            return true;
        default:
            return false;
    }
}

// simpleFisheye and fisheye carry no coefficients but still need the fisheye lens kind, with its
// four terms zero; a plain pinhole is a different projection.
bool isFisheye(Model model) {
    switch (model) {
        case Model::opencvFisheye:
        case Model::simpleRadialFisheye:
        case Model::radialFisheye:
        case Model::simpleFisheye:
        case Model::fisheye:
            return true;
        default:
            return false;
    }
}

// The lens of the models that are neither perspective nor OpenCV's fisheye.
LensKind ownLens(Model model) {
    // Perspective and fisheye models end in the default. lensParametersOf relies on that for the
    // models without lens parameters, which then copy nothing.
    switch (model) {
        case Model::fov:
            return LensKind::fov;
        case Model::thinPrismFisheye:
            return LensKind::thinPrismFisheye;
        case Model::radTanThinPrismFisheye:
            return LensKind::radTanThinPrismFisheye;
        case Model::simpleDivision:
        case Model::division:
            return LensKind::division;
        case Model::eucm:
            return LensKind::eucm;
        case Model::equirectangular:
            return LensKind::equirectangular;
        default:
            return LensKind::none;
    }
}

// Compares kinds, not coefficients: OPENCV accepts an opencv lens with k3 set here, and the round
// trip in colmapFromIntrinsics refuses it later.
bool holds(Model model, LensKind lens) {
    if (isPerspective(model)) return lens == LensKind::none || lens == LensKind::opencv;
    if (isFisheye(model)) return lens == LensKind::fisheye;
    return lens == ownLens(model);
}

// The pinhole of an equirectangular panorama of w by h pixels: longitude -pi..pi across the
// width, latitude -pi/2..pi/2 down the height, the centre of the panorama on the optical axis.
PinholeIntrinsics panoramaPinhole(double w, double h) {
    constexpr double pi = std::numbers::pi;
    // For 2000 by 1000 pixels, fx = 2000 / (2 pi) and fy = 1000 / pi are both about 318.31 pixels
    // per radian, and the centre is (1000 - halfPixel, 500 - halfPixel).
    return {w / (2.0 * pi), h / pi, w / 2.0 - halfPixel, h / 2.0 - halfPixel, 0.0};
}

std::array<double, 14> coefficientsOf(const DistortionCoefficients& d) {
    return {d.k1, d.k2, d.p1, d.p2, d.k3, d.k4, d.k5, d.k6, d.s1, d.s2, d.s3, d.s4, d.tauX, d.tauY};
}

// Everything that makes the lens, with what its kind does not use zero: an opencv lens without
// distortion is no lens.
struct LensState {
    // The lens kind as a number, with opencv counted as none, so that a PINHOLE camera matches an
    // opencv lens whose coefficients are zero.
    int family = 0;
    std::array<double, 14> distortion{};
    std::array<double, 4> fisheye{};
    std::array<double, 12> parameters{};

    // Exact comparison of doubles without tolerance: a NaN coefficient is unequal even to itself,
    // so colmapFromIntrinsics refuses it.
    bool operator==(const LensState&) const = default;
};

LensState lensOf(const CameraIntrinsics& k) {
    LensState out;
    // Values left in fields that the lens kind does not use are not copied, so they cannot make
    // two equal lenses differ.
    out.family =
        k.lens == LensKind::opencv ? static_cast<int>(LensKind::none) : static_cast<int>(k.lens);
    if (k.lens == LensKind::opencv) out.distortion = coefficientsOf(k.distortion);
    if (k.lens == LensKind::fisheye) out.fisheye = k.fisheye;
    std::copy_n(k.lensParameters.begin(), lensParameterCount(k.lens), out.parameters.begin());
    return out;
}

// The parameters of the model after the pinhole's, from the intrinsics.
std::vector<double> lensParametersOf(Model model, const CameraIntrinsics& k) {
    // Drops without a word what the model has no place for; colmapFromIntrinsics notices the loss
    // afterwards. The order must mirror the one in which intrinsicsFromColmap reads q.
    const DistortionCoefficients& d = k.distortion;
    const auto& f = k.fisheye;
    const auto& p = k.lensParameters;
    switch (model) {
        case Model::simpleRadial:
            return {d.k1};
        case Model::radial:
            return {d.k1, d.k2};
        case Model::opencv:
            return {d.k1, d.k2, d.p1, d.p2};
        case Model::fullOpencv:
            return {d.k1, d.k2, d.p1, d.p2, d.k3, d.k4, d.k5, d.k6};
        case Model::opencvFisheye:
            return {f[0], f[1], f[2], f[3]};
        case Model::simpleRadialFisheye:
            return {f[0]};
        case Model::radialFisheye:
            return {f[0], f[1]};
        default:
            // Serves the models with a lens of their own, and with an empty result those that have
            // no lens parameters.
            return std::vector<double>(p.begin(), p.begin() + lensParameterCount(ownLens(model)));
    }
}

}  // namespace

Result<CameraIntrinsics> intrinsicsFromColmap(const ColmapCamera& camera) {
    // The count has to be checked before anything else reads params, since the indexing below is
    // unchecked. A negative count marks an unknown model and is caught before the cast to an
    // unsigned type.
    const int count = colmapParamCount(camera.model);
    if (count < 0) return fault(cameraName(camera) + ": unknown camera model");
    if (camera.params.size() != static_cast<std::size_t>(count)) {
        return fault(cameraName(camera) + ": wrong number of parameters");
    }
    if (!fitsInt32(camera.width) || !fitsInt32(camera.height)) {
        return fault(cameraName(camera) + ": the image size does not fit in 32 bits");
    }
    CameraIntrinsics out;
    out.width = static_cast<std::int32_t>(camera.width);
    out.height = static_cast<std::int32_t>(camera.height);
    const std::vector<double>& p = camera.params;
    // The two parameters here are the panorama's w and h, not a focal length and a centre. They
    // are kept in lensParameters as well, so that colmapFromIntrinsics can write them back
    // unchanged.
    if (camera.model == Model::equirectangular) {
        out.lens = LensKind::equirectangular;
        out.pinhole = panoramaPinhole(p[0], p[1]);
        out.lensParameters[0] = p[0], out.lensParameters[1] = p[1];
        return out;
    }
    const bool oneFocal = isSimple(camera.model);
    // Index of cx. RADIAL holds f, cx, cy, k1, k2, so c = 1 and the lens starts at index 3; OPENCV
    // holds fx, fy, cx, cy, k1 and so on, so c = 2 and the lens starts at index 4.
    const std::size_t c = oneFocal ? 1 : 2;
    out.pinhole = {p[0], oneFocal ? p[0] : p[1], p[c] - halfPixel, p[c + 1] - halfPixel, 0.0};
    // The lens's parameters, after f, cx, cy or fx, fy, cx, cy.
    const std::vector<double> q(p.begin() + static_cast<std::ptrdiff_t>(c + 2), p.end());
    DistortionCoefficients& d = out.distortion;
    switch (camera.model) {
        case Model::simplePinhole:
        case Model::pinhole:
            return out;
        case Model::simpleRadial:
        case Model::radial:
        case Model::opencv:
        case Model::fullOpencv:
            out.lens = LensKind::opencv;
            // q has 1, 2, 4 or 8 values for these four models, so each size test below admits the
            // next group as a whole; coefficients that are absent keep their defaults.
            d.k1 = q[0];
            if (q.size() > 1) d.k2 = q[1];
            if (q.size() > 2) d.p1 = q[2], d.p2 = q[3];
            if (q.size() > 4) d.k3 = q[4], d.k4 = q[5], d.k5 = q[6], d.k6 = q[7];
            return out;
        case Model::opencvFisheye:
        case Model::simpleRadialFisheye:
        case Model::radialFisheye:
        case Model::simpleFisheye:
        case Model::fisheye:
            // The equidistant models are OpenCV's fisheye with the terms they lack zero.
            out.lens = LensKind::fisheye;
            std::copy(q.begin(), q.end(), out.fisheye.begin());
            return out;
        default:
            // Models with a lens of their own store its parameters in the order that
            // lensParameters uses, so they are copied as they stand.
            out.lens = ownLens(camera.model);
            std::copy(q.begin(), q.end(), out.lensParameters.begin());
            return out;
    }
}

Result<ColmapCamera> colmapFromIntrinsics(std::uint32_t id, const CameraIntrinsics& intrinsics,
                                          ColmapCameraModel model) {
    ColmapCamera camera;
    camera.id = id;
    camera.model = model;
    // Taken once id and model are set, since the name is built from both.
    const std::string name = cameraName(camera);
    if (colmapParamCount(model) < 0) return fault(name + ": unknown camera model");
    // A negative size would turn into a huge unsigned one in the casts below.
    if (intrinsics.width < 0 || intrinsics.height < 0) return fault(name + ": negative size");
    camera.width = static_cast<std::uint64_t>(intrinsics.width);
    camera.height = static_cast<std::uint64_t>(intrinsics.height);
    const PinholeIntrinsics& k = intrinsics.pinhole;
    const double cx = k.cx + halfPixel, cy = k.cy + halfPixel;
    if (k.skew != 0.0) return fault(name + ": the model has no skew");
    // Exact comparison: fx = 500 and fy = 500.0001 are refused rather than averaged.
    if (isSimple(model) && k.fx != k.fy) return fault(name + ": the model has one focal length");
    if (!holds(model, intrinsics.lens)) {
        // The fisheye cases come first to give a clearer message; the last return names the lens
        // kind for the other mismatches.
        if (isFisheye(model)) return fault(name + ": the model needs a fisheye lens");
        if (intrinsics.lens == LensKind::fisheye && isPerspective(model)) {
            return fault(name + ": the model cannot hold a fisheye lens");
        }
        return fault(name + ": the model cannot hold the " + lensKindName(intrinsics.lens) +
                     " lens");
    }
    if (model == Model::equirectangular) {
        const auto& p = intrinsics.lensParameters;
        camera.params = {p[0], p[1]};
    } else {
        camera.params = isSimple(model) ? std::vector<double>{k.fx, cx, cy}
                                        : std::vector<double>{k.fx, k.fy, cx, cy};
        const std::vector<double> lens = lensParametersOf(model, intrinsics);
        camera.params.insert(camera.params.end(), lens.begin(), lens.end());
    }
    // What the model keeps must give back the same lens.
    auto back = intrinsicsFromColmap(camera);
    if (!back) return back.error();
    if (lensOf(back.value()) != lensOf(intrinsics)) {
        return fault(name + ": the model lacks some of the distortion coefficients");
    }
    // lensOf does not look at the pinhole. The other models store focal lengths and centre
    // themselves, but here they follow from w and h, so a pinhole that differs would be lost.
    const PinholeIntrinsics& b = back.value().pinhole;
    if (model == Model::equirectangular &&
        (b.fx != k.fx || b.fy != k.fy || b.cx != k.cx || b.cy != k.cy)) {
        return fault(name + ": the pinhole is not the panorama's of width w and height h");
    }
    return camera;
}

std::optional<ColmapCameraModel> smallestColmapModel(const CameraIntrinsics& intrinsics) {
    if (intrinsics.pinhole.skew != 0.0) return std::nullopt;
    const bool oneFocal = intrinsics.pinhole.fx == intrinsics.pinhole.fy;
    switch (intrinsics.lens) {
        case LensKind::none:
        // Both leave the switch for the perspective choice at the end, which treats no lens as an
        // opencv lens of zeros.
        case LensKind::opencv:
            break;
        case LensKind::fisheye: {
            // The fewest parameters; of two with as many, the older model (SIMPLE_FISHEYE and
            // FISHEYE are younger than the others).
            const auto& f = intrinsics.fisheye;
            // The other fisheye models have no third or fourth term.
            if (f[2] != 0.0 || f[3] != 0.0) return Model::opencvFisheye;
            if (!oneFocal) {
                // With two focal lengths the choice is between no terms and four: fx = 500, fy =
                // 501 and a first term of 0.1 need OPENCV_FISHEYE.
                return f[0] == 0.0 && f[1] == 0.0 ? Model::fisheye : Model::opencvFisheye;
            }
            // The second term is tested before the first, because RADIAL_FISHEYE is needed even
            // when the first is zero.
            if (f[1] != 0.0) return Model::radialFisheye;
            return f[0] != 0.0 ? Model::simpleRadialFisheye : Model::simpleFisheye;
        }
        case LensKind::fov:
            return Model::fov;
        case LensKind::thinPrismFisheye:
            return Model::thinPrismFisheye;
        case LensKind::radTanThinPrismFisheye:
            return Model::radTanThinPrismFisheye;
        case LensKind::division:
            return oneFocal ? Model::simpleDivision : Model::division;
        case LensKind::eucm:
            return Model::eucm;
        case LensKind::equirectangular: {
            const auto& p = intrinsics.lensParameters;
            const PinholeIntrinsics k = panoramaPinhole(p[0], p[1]);
            const PinholeIntrinsics& given = intrinsics.pinhole;
            // The same exact test as in colmapFromIntrinsics, so that a model returned here is not
            // refused there for its pinhole.
            if (k.fx != given.fx || k.fy != given.fy || k.cx != given.cx || k.cy != given.cy) {
                return std::nullopt;
            }
            return Model::equirectangular;
        }
    }
    // Without a lens the distortion fields are ignored, whatever they hold.
    const DistortionCoefficients d =
        intrinsics.lens == LensKind::opencv ? intrinsics.distortion : DistortionCoefficients{};
    // None of the perspective models has a place for the thin prism or tilt terms.
    if (d.s1 != 0.0 || d.s2 != 0.0 || d.s3 != 0.0 || d.s4 != 0.0 || d.tauX != 0.0 ||
        d.tauY != 0.0) {
        return std::nullopt;
    }
    if (d.k3 != 0.0 || d.k4 != 0.0 || d.k5 != 0.0 || d.k6 != 0.0) return Model::fullOpencv;
    // SIMPLE_RADIAL and RADIAL have one focal length, so fx = 500, fy = 501 with k1 = 0.1 needs
    // OPENCV, its other three coefficients zero. Past this test, a nonzero k1 or k2 implies fx ==
    // fy.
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

namespace {

// The camera of a lens whose parameters are the first N of lensParameters.
template <class Lens>
AnyCamera lensCamera(const Pinhole& pinhole, const CameraIntrinsics& k) {
    // The count comes from the lens type at compile time, so lensParameters must hold at least
    // that many values, in the order of parameterNames.
    constexpr std::size_t n = Lens::parameterNames.size();
    std::array<double, n> parameters{};
    std::copy_n(k.lensParameters.begin(), n, parameters.begin());
    return LensCamera<Lens>(pinhole, Lens(parameters), k.width, k.height);
}

}  // namespace

Result<AnyCamera> colmapImageCamera(const ColmapImage& image, const CameraIntrinsics& k) {
    return lensCameraOf(colmapImagePinhole(image, k), k);
}

Result<AnyCamera> lensCameraOf(const Pinhole& pinhole, const CameraIntrinsics& k) {
    // There is no default label; a kind without a case leaves the switch and gets the error at the
    // end.
    switch (k.lens) {
        case LensKind::none:
        case LensKind::opencv:
            return AnyCamera(
                DistortedPinhole(pinhole, Distortion(k.distortion), k.width, k.height));
        case LensKind::fisheye:
            return AnyCamera(
                FisheyeCamera(pinhole, Fisheye::fromOpenCV(k.fisheye), k.width, k.height));
        case LensKind::fov:
            return lensCamera<Fov>(pinhole, k);
        case LensKind::thinPrismFisheye:
            return lensCamera<ThinPrismFisheye>(pinhole, k);
        case LensKind::radTanThinPrismFisheye:
            return lensCamera<RadTanThinPrismFisheye>(pinhole, k);
        case LensKind::division:
            return lensCamera<Division>(pinhole, k);
        case LensKind::eucm:
            return lensCamera<Eucm>(pinhole, k);
        case LensKind::equirectangular:
            return lensCamera<Equirectangular>(pinhole, k);
    }
    return fault(std::string("the library has no camera for the ") + lensKindName(k.lens) +
                 " lens");
}

}  // namespace orbitview
