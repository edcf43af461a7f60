// Lens cameras against OpenCV, one core each: forward projection of world points through
// OpenCV's distortion and fisheye models (cv::projectPoints, cv::fisheye::projectPoints), and
// the inverse from pixels to normalised points (cv::undistortPoints,
// cv::fisheye::undistortPoints) given as many iterations as get them as close as they come.
// Each case reports the largest pixel residual of its inverse as the counter residual_px.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchmarkSize.h"

namespace orbitview::bench {

namespace {

// Sets the library's lens cameras beside OpenCV in three kinds of case: forward projection, the
// inverse for points in view, and the inverse for pixels spread over a whole image. Matching cases
// draw their input from the same seed and angle limit, so both sides work on the same points.
// Inputs are prepared before the timed loop and residuals are taken after it, with the library's
// forward model for either side's results. A further pair times bare AVX-512 divisions and square
// roots as a floor for the forward cases. registerBenchmarks ties the names to the functions.
const PinholeIntrinsics intrinsics{800.0, 790.0, 639.5, 479.5, 0.0};
const Vec3 rotationVector(0.1, -0.2, 0.05);
const Vec3 translation(0.3, -0.1, 0.5);
// A strong but ordinary lens: rational radial terms and a little tangential distortion.
const std::vector<double> distortionCoefficients = {-0.28,  0.07, 0.0008, -0.0005,
                                                    -0.004, 0.02, 0.01,   0.001};
// The four coefficients k1 to k4 of OpenCV's fisheye polynomial, passed unchanged to both sides.
const std::vector<double> fisheyeCoefficients = {0.05, -0.01, 0.002, -0.0005};

// Built from the same constants that the OpenCV cases pass to cv::projectPoints and
// cv::undistortPoints, so both describe one lens. A value changed here alone would make the two
// measure different things.
DistortedPinhole distortedCamera() {
    return DistortedPinhole(Pinhole{intrinsics, rotationFromRodrigues(rotationVector), translation},
                            Distortion::fromOpenCV(distortionCoefficients), 1280, 960);
}

FisheyeCamera fisheyeCamera() {
    // The shorter focal length keeps the wide field in the image. At 1.4 radians the polynomial
    // gives thetaD of about 1.494, and 300 * 1.494 is about 448 pixels, within the 479.5 from the
    // centre to the top edge. The OpenCV cases must therefore take their matrix from this camera
    // and not from intrinsics.
    const PinholeIntrinsics k{300.0, 300.0, 639.5, 479.5, 0.0};
    return FisheyeCamera(Pinhole{k, rotationFromRodrigues(rotationVector), translation},
                         Fisheye::fromOpenCV(fisheyeCoefficients), 1280, 960);
}

// The row-major camera matrix that OpenCV expects, with the skew in the first row.
cv::Matx33d kOf(const PinholeIntrinsics& k) {
    return cv::Matx33d(k.fx, k.skew, k.cx, 0, k.fy, k.cy, 0, 0, 1);
}

// World points the camera sees inside its image, up to maxAngle from the optical axis.
template <class LensCameraT>
std::vector<Vec3> pointsInView(const LensCameraT& camera, std::size_t count, double maxAngle) {
    // The seed is the count, so each call with the same camera, count and angle returns the same
    // points. The separate benchmark functions rely on this to share their input.
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Pinhole& p = camera.pinhole();
    std::vector<Vec3> points;
    // Runs until exactly count points are found, which lets callers size their buffers by count.
    // The camera must see some of the directions within maxAngle, or the loop does not end.
    while (points.size() < count) {
        // The square root makes the density even over a disc whose radius is the angle; without it
        // the points would crowd around the axis.
        const double theta = maxAngle * std::sqrt(unit(random));
        const double phi = 2.0 * std::numbers::pi * unit(random);
        const double d = 1.0 + 10.0 * unit(random);
        const Vec3 c(d * std::sin(theta) * std::cos(phi), d * std::sin(theta) * std::sin(phi),
                     d * std::cos(theta));
        // The inverse of the pose: c = R * world + t gives world = R^T * (c - t).
        const Vec3 world = p.rotation.transposed() * (c - p.translation);
        const ImagePoint image = camera.project(world);
        // The pixel is tested as well as inView, and a NaN coordinate fails these comparisons, so
        // such a point is rejected.
        if (camera.inView(world) && image.x >= 0 && image.x <= camera.width() && image.y >= 0 &&
            image.y <= camera.height()) {
            points.push_back(world);
        }
    }
    return points;
}

// Keeps double precision, so OpenCV computes on the same values as the library.
std::vector<cv::Point3d> cvPoints(const std::vector<Vec3>& points) {
    std::vector<cv::Point3d> out;
    for (const Vec3& p : points) out.emplace_back(p.x, p.y, p.z);
    return out;
}

// Reports throughput in points per second, which lets cases of different sizes be compared.
void countPoints(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
}

template <class LensCameraT>
void projectOrbitview(benchmark::State& state, const LensCameraT& camera, double maxAngle) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3> points = pointsInView(camera, count, maxAngle);
    std::vector<double> x(count), y(count);
    for (auto _ : state) {
        // Just x and y get storage; the other two outputs stay empty.
        camera.project(points, ImagePoints{x, y, {}, {}});
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

void distortedOrbitview(benchmark::State& state) {
    // The limit of 0.6 radians, about 34 degrees, has to match the one in distortedOpenCv and
    // distortedBound for the three to use the same points.
    projectOrbitview(state, distortedCamera(), 0.6);
}

void fisheyeOrbitview(benchmark::State& state) { projectOrbitview(state, fisheyeCamera(), 1.4); }

void distortedOpenCv(benchmark::State& state) {
    // Holds OpenCV to one thread, so that its time compares with one core of the library.
    cv::setNumThreads(1);
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<cv::Point3d> points = cvPoints(pointsInView(distortedCamera(), count, 0.6));
    std::vector<cv::Point2d> image;
    // The Rodrigues vector goes to OpenCV as it is, while the library's camera was built from the
    // matrix made of it.
    const cv::Vec3d r(rotationVector.x, rotationVector.y, rotationVector.z);
    const cv::Vec3d t(translation.x, translation.y, translation.z);
    for (auto _ : state) {
        // The first pass allocates image, and later passes reuse it because the size does not
        // change.
        cv::projectPoints(points, r, t, kOf(intrinsics), distortionCoefficients, image);
        benchmark::DoNotOptimize(image.data());
    }
    countPoints(state, count);
}

void fisheyeOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const FisheyeCamera camera = fisheyeCamera();
    const std::vector<cv::Point3d> points = cvPoints(pointsInView(camera, count, 1.4));
    std::vector<cv::Point2d> image;
    const cv::Vec3d r(rotationVector.x, rotationVector.y, rotationVector.z);
    const cv::Vec3d t(translation.x, translation.y, translation.z);
    for (auto _ : state) {
        // The matrix comes from the camera because the fisheye has a focal length of its own, 300.
        // Unlike cv::projectPoints, the fisheye function takes its output as the second argument.
        cv::fisheye::projectPoints(points, image, r, t, kOf(camera.pinhole().intrinsics),
                                   fisheyeCoefficients);
        benchmark::DoNotOptimize(image.data());
    }
    countPoints(state, count);
}

// The pixels of points in view, and the largest distance in pixels between each pixel and the
// projection of a normalised point found for it.
template <class LensCameraT>
std::vector<cv::Point2d> pixelsOf(const LensCameraT& camera, std::size_t count, double maxAngle) {
    std::vector<cv::Point2d> pixels;
    // Projects one point at a time, outside the timed loops, to make the input of the inverse
    // cases.
    for (const Vec3& p : pointsInView(camera, count, maxAngle)) {
        const ImagePoint image = camera.project(p);
        pixels.emplace_back(image.x, image.y);
    }
    return pixels;
}

template <class LensCameraT>
double largestResidual(const LensCameraT& camera, const std::vector<cv::Point2d>& pixels,
                       const std::vector<cv::Point2d>& normalised) {
    const Pinhole& p = camera.pinhole();
    double largest = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The normalised point is lifted to z = 1 in the camera frame and taken to the world,
        // because camera.project starts from world points. The pose then cancels up to rounding,
        // and what remains is the error of the inverse.
        const Vec3 c(normalised[i].x, normalised[i].y, 1.0);
        const ImagePoint back = camera.project(p.rotation.transposed() * (c - p.translation));
        const double residual = std::hypot(back.x - pixels[i].x, back.y - pixels[i].y);
        // std::max would drop a NaN, so a residual that is not finite is turned into infinity,
        // which no later value can lower.
        largest = std::isfinite(residual) ? std::max(largest, residual) : INFINITY;
    }
    return largest;
}

template <class LensCameraT>
void undistortOrbitview(benchmark::State& state, const LensCameraT& camera, double maxAngle) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<cv::Point2d> pixels = pixelsOf(camera, count, maxAngle);
    std::vector<double> x, y;
    // The batch inverse takes the coordinates as two separate arrays, so the pixels are split
    // before the timing starts.
    for (const cv::Point2d& p : pixels) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    std::vector<UndistortedPoint> out(count);
    for (auto _ : state) {
        camera.undistort(x, y, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::vector<cv::Point2d> found;
    // The valid flag is not consulted here, so the residual covers the results of all the pixels.
    for (const UndistortedPoint& u : out) found.emplace_back(u.x, u.y);
    state.counters["residual_px"] = largestResidual(camera, pixels, found);
    countPoints(state, count);
}

void distortedUndistortOrbitview(benchmark::State& state) {
    undistortOrbitview(state, distortedCamera(), 0.6);
}

void fisheyeUndistortOrbitview(benchmark::State& state) {
    undistortOrbitview(state, fisheyeCamera(), 1.4);
}

// OpenCV's pixels are ours less half a pixel.
std::vector<cv::Point2d> openCvPixels(std::vector<cv::Point2d> pixels) {
    for (cv::Point2d& p : pixels) p -= cv::Point2d(0.5, 0.5);
    return pixels;
}

template <int iterations>
void distortedUndistortOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const DistortedPinhole camera = distortedCamera();
    const std::vector<cv::Point2d> pixels = pixelsOf(camera, count, 0.6);
    const std::vector<cv::Point2d> theirs = openCvPixels(pixels);
    std::vector<cv::Point2d> out;
    // With COUNT alone there is no stop at a small error, so the given number of iterations is the
    // work being timed, and the 0.0 has no effect.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT, iterations, 0.0);
    for (auto _ : state) {
        // The template argument 0 stands for OpenCV's default criteria, reached by leaving the
        // argument out. As a compile-time constant the test costs nothing in the loop.
        if (iterations == 0) {
            cv::undistortPoints(theirs, out, kOf(intrinsics), distortionCoefficients);
        } else {
            cv::undistortPoints(theirs, out, kOf(intrinsics), distortionCoefficients, cv::noArray(),
                                cv::noArray(), criteria);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["residual_px"] = largestResidual(camera, pixels, out);
    countPoints(state, count);
}

template <int iterations>
void fisheyeUndistortOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const FisheyeCamera camera = fisheyeCamera();
    const std::vector<cv::Point2d> pixels = pixelsOf(camera, count, 1.4);
    const std::vector<cv::Point2d> theirs = openCvPixels(pixels);
    std::vector<cv::Point2d> out;
    // Taken from the camera for its focal length of 300, and built once before the loop.
    const cv::Matx33d k = kOf(camera.pinhole().intrinsics);
    for (auto _ : state) {
        if (iterations == 0) {
            cv::fisheye::undistortPoints(theirs, out, k, fisheyeCoefficients);
        } else {
            // The two empty arrays are the rectification and the new camera matrix. Without them
            // the output stays in normalised coordinates, the form largestResidual expects.
            cv::fisheye::undistortPoints(
                theirs, out, k, fisheyeCoefficients, cv::noArray(), cv::noArray(),
                cv::TermCriteria(cv::TermCriteria::COUNT, iterations, 0.0));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["residual_px"] = largestResidual(camera, pixels, out);
    countPoints(state, count);
}

// The lens inverses over a whole image: 200,000 pixels drawn evenly over 1280 x 960, through
// the lens alone (Distortion::undistort, Fisheye::undistort of the normalised points, the
// normalisation included) against cv::undistortPoints and cv::fisheye::undistortPoints. The
// counter residual_px is the largest pixel residual, by the lens's own distort, over the
// points the lens reports valid, for either; invalid counts those it does not.
constexpr std::size_t imagePixels = 200000;
// A corner pixel lies about 799 pixels from the centre, a thetaD of 799 / 400, or about 2.0. An
// angle of 90 degrees gives about 1.62 with the coefficients below, so the corners have no point
// on the plane z = 1. Results over the whole image therefore need the valid flags.
const PinholeIntrinsics imageFisheyeK{400.0, 400.0, 639.5, 479.5, 0.0};
const std::vector<double> imageFisheyeCoefficients = {0.04, -0.015, 0.004, -0.001};

std::vector<cv::Point2d> pixelsOverImage() {
    // A fixed seed gives each of the image cases the same pixels, whichever lens or library it
    // times.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> x(0.0, 1280.0), y(0.0, 960.0);
    std::vector<cv::Point2d> pixels(imagePixels);
    for (cv::Point2d& p : pixels) p = cv::Point2d(x(random), y(random));
    return pixels;
}

// One lens in the two forms needed: the library's object, and the raw coefficients for OpenCV.
// Both must describe the same lens, since imageResidual judges OpenCV's results with the library's
// object.
template <class Lens>
struct ImageInverse {
    Lens lens;
    PinholeIntrinsics k;
    std::vector<double> coefficients;
};

ImageInverse<Fisheye> fisheyeImage() {
    return {Fisheye::fromOpenCV(imageFisheyeCoefficients), imageFisheyeK, imageFisheyeCoefficients};
}

ImageInverse<Distortion> distortionImage() {
    // Uses the lens and intrinsics of the distortedCamera cases, but over the whole image and
    // without a pose.
    return {Distortion::fromOpenCV(distortionCoefficients), intrinsics, distortionCoefficients};
}

NormalisedPoint normalisedPixel(const PinholeIntrinsics& k, cv::Point2d p) {
    // y comes first because the skew term of x needs it; together they invert u = fx * x + skew *
    // y + cx. With imageFisheyeK the pixel (1039.5, 479.5) becomes (400 / 400, 0) = (1, 0).
    const double y = (p.y - k.cy) / k.fy;
    return {(p.x - k.cx - k.skew * y) / k.fx, y};
}

// The largest pixel residual of the results at the points where `valid` holds.
template <class Lens>
double imageResidual(const ImageInverse<Lens>& c, const std::vector<cv::Point2d>& pixels,
                     const std::vector<cv::Point2d>& found, const std::vector<bool>& valid) {
    double largest = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Pixels without a valid inverse are left out, as their results say nothing about
        // accuracy.
        if (!valid[i]) continue;
        const NormalisedPoint target = normalisedPixel(c.k, pixels[i]);
        const NormalisedPoint back = c.lens.distort({found[i].x, found[i].y});
        // The difference is taken between distorted normalised points, and fx and fy scale it to
        // pixels. The skew can be left out because both sets of intrinsics have a skew of 0.
        const double r = std::hypot(c.k.fx * (back.x - target.x), c.k.fy * (back.y - target.y));
        // As in largestResidual, a NaN or infinite residual makes the final figure infinite.
        largest = std::isfinite(r) ? std::max(largest, r) : INFINITY;
    }
    return largest;
}

// OpenCV's output carries no flag per point here, so the library's inverse decides which pixels
// count for OpenCV as well. It runs one point at a time, outside the timing.
template <class Lens>
std::vector<bool> validOf(const ImageInverse<Lens>& c, const std::vector<cv::Point2d>& pixels) {
    std::vector<bool> valid;
    for (const cv::Point2d& p : pixels)
        valid.push_back(c.lens.undistort(normalisedPixel(c.k, p)).valid);
    return valid;
}

template <class Lens>
void imageInverseOrbitview(benchmark::State& state, const ImageInverse<Lens>& c) {
    const std::vector<cv::Point2d> pixels = pixelsOverImage();
    std::vector<NormalisedPoint> in(pixels.size());
    std::vector<UndistortedPoint> out(pixels.size());
    for (auto _ : state) {
        // Inside the timed loop on purpose: cv::undistortPoints starts from pixels too, so its
        // time includes the same normalisation.
        for (std::size_t i = 0; i < pixels.size(); ++i) in[i] = normalisedPixel(c.k, pixels[i]);
        c.lens.undistort(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::vector<cv::Point2d> found;
    std::vector<bool> valid;
    std::size_t invalid = 0;
    for (const UndistortedPoint& u : out) {
        found.emplace_back(u.x, u.y);
        valid.push_back(u.valid);
        // Counts the pixels that imageResidual leaves out, so a small residual can be read beside
        // how many pixels it does not cover.
        invalid += u.valid ? 0 : 1;
    }
    state.counters["residual_px"] = imageResidual(c, pixels, found, valid);
    state.counters["invalid"] = static_cast<double>(invalid);
    countPoints(state, pixels.size());
}

template <class Lens, int iterations>
void imageInverseOpenCv(benchmark::State& state, const ImageInverse<Lens>& c) {
    cv::setNumThreads(1);
    const std::vector<cv::Point2d> pixels = pixelsOverImage();
    const std::vector<cv::Point2d> theirs = openCvPixels(pixels);
    const cv::Matx33d k = kOf(c.k);
    std::vector<cv::Point2d> out;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT, iterations, 0.0);
    for (auto _ : state) {
        // The lens type picks the OpenCV function at compile time. Any type other than Fisheye
        // takes the second branch, so a third lens type would need a branch of its own.
        if constexpr (std::is_same_v<Lens, Fisheye>) {
            if (iterations == 0) {
                cv::fisheye::undistortPoints(theirs, out, k, c.coefficients);
            } else {
                cv::fisheye::undistortPoints(theirs, out, k, c.coefficients, cv::noArray(),
                                             cv::noArray(), criteria);
            }
        } else {
            if (iterations == 0) {
                cv::undistortPoints(theirs, out, k, c.coefficients);
            } else {
                cv::undistortPoints(theirs, out, k, c.coefficients, cv::noArray(), cv::noArray(),
                                    criteria);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Judged on the pixels that the library's own inverse finds valid, which gives both sides the
    // same set of points.
    state.counters["residual_px"] = imageResidual(c, pixels, out, validOf(c, pixels));
    countPoints(state, pixels.size());
}

// This and the next three wrappers fix the lens, and for OpenCV the iterations, to get plain
// functions of a State, the form addImage registers.
void fisheyeImageOrbitview(benchmark::State& state) {
    imageInverseOrbitview(state, fisheyeImage());
}
template <int iterations>
void fisheyeImageOpenCv(benchmark::State& state) {
    imageInverseOpenCv<Fisheye, iterations>(state, fisheyeImage());
}
void distortionImageOrbitview(benchmark::State& state) {
    imageInverseOrbitview(state, distortionImage());
}
template <int iterations>
void distortionImageOpenCv(benchmark::State& state) {
    imageInverseOpenCv<Distortion, iterations>(state, distortionImage());
}

// The bound of the forward batch: only the divisions and square roots whose bits the lens
// fixes, eight lanes at a time over the camera-frame points of the same world points. The
// distorted camera divides x / z, y / z and the rational factor's numerator by its
// denominator; the fisheye takes r = sqrt(x^2 + y^2) and divides in atan2 and thetaD / r.
template <class LensCameraT>
std::vector<double> cameraCoordinates(const LensCameraT& camera, std::size_t count,
                                      double maxAngle) {
    const Pinhole& p = camera.pinhole();
    // Three arrays in one block: x in the first count values, then y, then z. With a count of
    // 1000, point 3 has its x at 3, its y at 1003 and its z at 2003.
    std::vector<double> xyz(3 * count);
    const std::vector<Vec3> points = pointsInView(camera, count, maxAngle);
    for (std::size_t i = 0; i < count; ++i) {
        // Applied here, before the timing, so the bound is free of the cost of the pose.
        const Vec3 c = p.rotation * points[i] + p.translation;
        xyz[i] = c.x;
        xyz[count + i] = c.y;
        xyz[2 * count + i] = c.z;
    }
    return xyz;
}

// The camera-frame coordinates come in three arrays, with no transform: less than the batch
// loads and computes besides its divisions.
__attribute__((target("avx512f"))) void divisionBound(const double* xyz, double* x, double* y,
                                                      std::size_t count, bool fisheye) {
    // Whole groups of eight only; a remainder would be left uncomputed. The registered counts
    // leave none: 1000 is 125 * 8 and 100000 is 12500 * 8.
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        const __m512d px = _mm512_loadu_pd(xyz + i);
        const __m512d py = _mm512_loadu_pd(xyz + count + i);
        const __m512d pz = _mm512_loadu_pd(xyz + 2 * count + i);
        __m512d a, b;
        if (fisheye) {
            const __m512d s = _mm512_add_pd(_mm512_mul_pd(px, px), _mm512_mul_pd(py, py));
            // A mask of 0xff selects all eight lanes, so this is a plain square root.
            const __m512d r = _mm512_mask_sqrt_pd(s, 0xff, s);
            a = _mm512_div_pd(r, pz);
            // Takes the quotient just computed as its input, so this division has to wait for the
            // first. The fisheye bound is one square root and two divisions per group.
            b = _mm512_div_pd(a, r);
        } else {
            a = _mm512_div_pd(px, pz);
            b = _mm512_div_pd(py, pz);
            // The third division stands for the rational factor. Its operands use the first two
            // quotients, so it cannot start before them; the value itself has no meaning as a
            // projection.
            b = _mm512_div_pd(_mm512_add_pd(a, b), _mm512_add_pd(b, pz));
        }
        _mm512_storeu_pd(x + i, a);
        _mm512_storeu_pd(y + i, b);
    }
}

template <class LensCameraT>
void forwardBound(benchmark::State& state, const LensCameraT& camera, double maxAngle,
                  bool fisheye) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<double> xyz = cameraCoordinates(camera, count, maxAngle);
    std::vector<double> x(count), y(count);
    // divisionBound is compiled for AVX-512 whatever the flags of the rest of the build, so
    // calling it on a processor without it would stop on an illegal instruction. The test must
    // come before the loop.
    if (!__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("no AVX-512");
        return;
    }
    for (auto _ : state) {
        divisionBound(xyz.data(), x.data(), y.data(), count, fisheye);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

// The angles match those of the library's forward cases, so each bound covers the same points as
// the case it limits.
void distortedBound(benchmark::State& state) { forwardBound(state, distortedCamera(), 0.6, false); }
void fisheyeBound(benchmark::State& state) { forwardBound(state, fisheyeCamera(), 1.4, true); }

}  // namespace

// Groups LensProjection and FisheyeProjection compare forward projection; LensInverse and
// FisheyeInverse the inverse, OpenCV at its default criteria ("opencv-default") and with 20
// iterations ("opencv-20"), as close as its iteration comes on these lenses.
void registerBenchmarks() {
    const std::vector<std::int64_t> counts = {1000, 100000};
    // Takes a plain function pointer, which is why the variants with an iteration count are
    // separate template instances.
    const auto add = [&](const std::string& name, void (*function)(benchmark::State&)) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), function);
        for (std::int64_t count : counts) {
            // A limit of 0 keeps both sizes, and a limit of 5000 keeps 1000 and drops 100000.
            if (pointsLimit() == 0 || static_cast<std::size_t>(count) <= pointsLimit()) {
                b->Arg(count);
            }
        }
        b->Unit(benchmark::kMicrosecond);
    };
    add("LensProjection/orbitview", distortedOrbitview);
    add("LensProjection/opencv", distortedOpenCv);
    add("LensProjection/bound", distortedBound);
    add("FisheyeProjection/orbitview", fisheyeOrbitview);
    add("FisheyeProjection/opencv", fisheyeOpenCv);
    add("FisheyeProjection/bound", fisheyeBound);
    add("LensInverse/orbitview", distortedUndistortOrbitview);
    // The template argument is the number of iterations, with 0 for OpenCV's default criteria.
    add("LensInverse/opencv-default", distortedUndistortOpenCv<0>);
    add("LensInverse/opencv-20", distortedUndistortOpenCv<20>);
    add("FisheyeInverse/orbitview", fisheyeUndistortOrbitview);
    add("FisheyeInverse/opencv-default", fisheyeUndistortOpenCv<0>);
    add("FisheyeInverse/opencv-20", fisheyeUndistortOpenCv<20>);
    // No argument is given because these cases do not read state.range: they use imagePixels
    // points, whatever pointsLimit() says.
    const auto addImage = [&](const std::string& name, void (*function)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
    };
    addImage("FisheyeImageInverse/orbitview", fisheyeImageOrbitview);
    addImage("FisheyeImageInverse/opencv-20", fisheyeImageOpenCv<20>);
    addImage("FisheyeImageInverse/opencv-default", fisheyeImageOpenCv<0>);
    addImage("LensImageInverse/orbitview", distortionImageOrbitview);
    addImage("LensImageInverse/opencv-20", distortionImageOpenCv<20>);
    addImage("LensImageInverse/opencv-default", distortionImageOpenCv<0>);
}

}  // namespace orbitview::bench
