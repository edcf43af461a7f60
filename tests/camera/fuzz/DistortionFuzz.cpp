// Feeds arbitrary distortion coefficients, pixels and intrinsics, NaN and infinities included,
// to the distortion and the fisheye lens and the cameras over them, and traps when a result
// reported valid does not map back to its input or lies outside the valid region or where the
// Jacobian's determinant is not positive, when an invalid result carries a point, or when the
// sanitizers see undefined behaviour.
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using orbitview::DistortedPinhole;
using orbitview::Distortion;
using orbitview::NormalisedPoint;
using orbitview::UndistortedPoint;

// Reads doubles from the fuzzer's bytes: a selector byte picks a value that breaks arithmetic
// often, a value of lens-like size, or the next eight raw bytes.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    std::uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

    double real() {
        static constexpr double specials[] = {0.0,
                                              -0.0,
                                              1.0,
                                              -1.0,
                                              0.5,
                                              -0.5,
                                              3.0,
                                              1e-300,
                                              1e300,
                                              std::numeric_limits<double>::denorm_min(),
                                              std::numeric_limits<double>::max(),
                                              -std::numeric_limits<double>::max(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::signaling_NaN()};
        const std::uint8_t selector = byte();
        if (selector < 0x40) return specials[selector % std::size(specials)];
        if (selector < 0xc0) {
            // Sixteen bits spread over -1..1, scaled by a power of two from 2^-8 to 2^7.
            const auto high = static_cast<std::int16_t>((byte() << 8) | byte());
            return std::ldexp(high / 32768.0, (selector & 0x0f) - 8);
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        return std::bit_cast<double>(bits);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkUndistorted(const Distortion& distortion, NormalisedPoint distorted,
                      const UndistortedPoint& u) {
    if (!u.valid) {
        require(std::isnan(u.x) && std::isnan(u.y));
        return;
    }
    require(std::isfinite(u.x) && std::isfinite(u.y));
    require(distortion.withinValidRadius({u.x, u.y}));
    require(distortion.jacobian({u.x, u.y}).determinant() > 0.0);
    const NormalisedPoint back = distortion.distort({u.x, u.y});
    require(std::hypot(back.x - distorted.x, back.y - distorted.y) <=
            distortion.inverseResidualBound({u.x, u.y}, distorted));
}

// The pixel of a valid undistorted point comes back to within what the residual becomes
// through K, plus the rounding of K's affine map.
void checkPixel(const DistortedPinhole& camera, double x, double y) {
    const UndistortedPoint u = camera.undistort(x, y);
    if (!u.valid) return;
    const orbitview::PinholeIntrinsics& k = camera.pinhole().intrinsics;
    const NormalisedPoint d = camera.distortion().distort({u.x, u.y});
    const double residual = camera.distortion().inverseResidualBound({u.x, u.y}, d);
    const double backX = ((k.fx * d.x + k.skew * d.y) + k.cx) + 0.5;
    const double backY = (k.fy * d.y + k.cy) + 0.5;
    const double eps = std::numeric_limits<double>::epsilon();
    const double size = std::fabs(x) + std::fabs(y) + std::fabs(k.cx) + std::fabs(k.cy) + 1.0 +
                        std::fabs(k.fx * d.x) + std::fabs(k.skew * d.y) + std::fabs(k.fy * d.y);
    const double gain = std::fabs(k.fx) + std::fabs(k.fy) + std::fabs(k.skew);
    const double tolerance = 1e-9 + 16.0 * eps * size + 2.0 * residual * gain;
    require(std::fabs(backX - x) <= tolerance && std::fabs(backY - y) <= tolerance);
}

bool finite(const orbitview::Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void checkRay(const DistortedPinhole& camera, double x, double y) {
    const orbitview::PixelRay r = camera.unproject(x, y);
    if (r.valid) {
        require(camera.undistort(x, y).valid && finite(r.ray.origin) && finite(r.ray.direction));
    } else {
        require(std::isnan(r.ray.origin.x) && std::isnan(r.ray.direction.z));
    }
}

}  // namespace

// A valid fisheye inverse lies within the valid angle and projects back onto the point; an
// invalid one carries NaN.
void checkFisheye(const orbitview::Fisheye& lens, const orbitview::FisheyeCamera& camera, double x,
                  double y) {
    const orbitview::LensDirection d = lens.unproject({x, y});
    if (d.valid) {
        const NormalisedPoint back = lens.project(d.direction);
        // Within the tolerance, or, where the lens's own rounding is more (steep towards 180
        // degrees), within that bound, scaled first as the lens scales it.
        const double theta = std::atan2(std::hypot(d.direction.x, d.direction.y), d.direction.z);
        const double bound = lens.inverseResidualBound(theta, std::hypot(x, y));
        const double scaled = std::hypot((back.x - x) / bound, (back.y - y) / bound);
        if (!(scaled <= 1.0 + 1e-6) || !lens.inView(d.direction)) __builtin_trap();
    } else if (!std::isnan(d.direction.x)) {
        __builtin_trap();
    }
    const UndistortedPoint u = lens.undistort({x, y});
    if (u.valid != (u.x == u.x)) __builtin_trap();
    // Whether the camera sees a point of its own ray rests on the rounding of R and t, which
    // the fuzzer makes arbitrary: only the ray's own promise is checked.
    const orbitview::PixelRay ray = camera.unproject(x, y);
    if (ray.valid != orbitview::isFinite(ray.ray.direction)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    static constexpr std::size_t counts[] = {0, 4, 5, 8, 12, 14};
    const std::uint8_t countSelector = in.byte();
    const std::size_t count =
        countSelector < 0xf0 ? counts[countSelector % std::size(counts)] : countSelector - 0xf0;
    std::vector<double> coefficients(count);
    for (double& c : coefficients) c = in.real();
    const Distortion distortion = Distortion::fromOpenCV(coefficients);

    const orbitview::PinholeIntrinsics k{in.real(), in.real(), in.real(), in.real(), in.real()};
    const orbitview::Vec3 rotation{in.real(), in.real(), in.real()};
    const orbitview::Pinhole pinhole{k, orbitview::rotationFromRodrigues(rotation),
                                     orbitview::Vec3{in.real(), in.real(), in.real()}};
    const DistortedPinhole camera(pinhole, distortion, 640, 480);
    // The fisheye lens from the first four of the same coefficients.
    double f[4] = {};
    for (std::size_t i = 0; i < 4 && i < count; ++i) f[i] = coefficients[i];
    const orbitview::Fisheye fisheye(orbitview::FisheyeCoefficients{f[0], f[1], f[2], f[3]});
    const orbitview::FisheyeCamera fisheyeCamera(pinhole, fisheye, 640, 480);

    for (int step = 0; step < 16 && !in.empty(); ++step) {
        const double x = in.real(), y = in.real();
        const UndistortedPoint u = distortion.undistort({x, y});
        checkUndistorted(distortion, {x, y}, u);
        checkPixel(camera, x, y);
        checkRay(camera, x, y);
        const orbitview::DistortionJacobian j = distortion.jacobian({x, y});
        const orbitview::ImagePoint p = camera.project(orbitview::Vec3(x, y, j.xx));
        (void)p;
        checkFisheye(fisheye, fisheyeCamera, x, y);
        const orbitview::ImagePoint q = fisheyeCamera.project(orbitview::Vec3(x, y, j.xx));
        (void)q;
    }
    return 0;
}
