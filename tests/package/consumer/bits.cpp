// Prints the bits of a fixed, seeded workload of the geometry and camera
// operations. Every build of it, whatever the compiler and its flags, must
// print exactly the same text.
#include <orbitview/orbitview.h>

#include <bit>
#include <cstdint>
#include <cstdio>

using orbitview::Camera;
using orbitview::OrbitFrame;
using orbitview::Vec3;

namespace {

std::uint64_t rngState = 0x0123456789abcdefULL;

// splitmix64: the same sequence everywhere, unlike the standard distributions.
std::uint64_t nextRandom() {
    std::uint64_t z = (rngState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(nextRandom() >> 11) * 0x1p-53);
}

// Argument order is unspecified, so each draw is its own statement.
Vec3 randomVec3() {
    const double x = uniform(-10, 10);
    const double y = uniform(-10, 10);
    const double z = uniform(-10, 10);
    return Vec3(x, y, z);
}

// FNV-1a over the bit patterns of every value fed to it.
struct BitHash {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    void add(double d) {
        value ^= std::bit_cast<std::uint64_t>(d);
        value *= 0x100000001b3ULL;
    }
    void add(const Vec3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
};

unsigned long long bits(double d) { return std::bit_cast<std::uint64_t>(d); }

}  // namespace

int main() {
    // x * x rounds away 2^-60; a fused multiply-add would keep it.
    volatile double fromMemory = 1 + 0x1p-30;
    const double x = fromMemory;
    std::printf("contraction %016llx\n", bits(Vec3(x, 1, 0).dot(Vec3(x, -(1 + 0x1p-29), 0))));

    BitHash vectors;
    for (int i = 0; i < 10000; ++i) {
        const Vec3 a = randomVec3();
        const Vec3 b = randomVec3();
        vectors.add(a.normalized());
        vectors.add(a.cross(b));
        vectors.add(a.dot(b));
        vectors.add(a.distance(b));
        vectors.add(a / b.x);
    }
    std::printf("vectors %016llx\n", static_cast<unsigned long long>(vectors.value));

    OrbitFrame frame;
    for (int i = 0; i < 100000; ++i) {
        const double a = uniform(-0.05, 0.05);
        const double b = uniform(-0.05, 0.05);
        frame.rotate(a, b);
    }
    BitHash axes;
    axes.add(frame.right());
    axes.add(frame.up());
    axes.add(frame.back());
    std::printf("rotate %016llx\n", static_cast<unsigned long long>(axes.value));

    BitHash cameras;
    for (int i = 0; i < 1000; ++i) {
        const Vec3 eye = randomVec3();
        const Vec3 lookAt = randomVec3();
        const Vec3 up = randomVec3();
        Camera camera(eye, lookAt, up);
        camera.setFieldOfView(640, 480, uniform(10, 120));
        double gl[16];
        camera.toGLProjection(gl, 0.5, 500);
        for (double e : gl) cameras.add(e);
        for (int side = 0; side < 4; ++side) {
            const auto plane = camera.borderPlane(side);
            cameras.add(plane.normal);
            cameras.add(plane.d);
        }
    }
    std::printf("camera %016llx\n", static_cast<unsigned long long>(cameras.value));

    // The lens cameras, one point at a time and in a batch, the fisheye past 90 degrees.
    using namespace orbitview;
    const PinholeIntrinsics k{600.0, 590.0, 320.5, 240.5, 1.5};
    const Pinhole pose{k, rotationFromRodrigues(Vec3(0.1, -0.2, 0.3)), Vec3(0.3, -0.1, 0.5)};
    const double distortion[] = {-0.28, 0.07,  0.0008, -0.0005, -0.004, 0.02, 0.01,
                                 0.001, 0.002, -0.001, 0.001,   0.0005, 0.05, -0.03};
    const double fisheye[] = {0.05, -0.01, 0.002, -0.0005};
    const DistortedPinhole distorted(pose, Distortion::fromOpenCV(distortion), 640, 480);
    const FisheyeCamera wide(pose, Fisheye::fromOpenCV(fisheye), 640, 480);
    Vec3 points[1000];
    for (Vec3& p : points) p = randomVec3();
    double imageX[1000], imageY[1000];
    BitHash lenses;
    for (const Vec3& p : points) {
        const ImagePoint a = distorted.project(p);
        const ImagePoint b = wide.project(p);
        lenses.add(Vec3(a.x, a.y, b.x));
        lenses.add(b.y);
    }
    distorted.project(points, ImagePoints{imageX, imageY, {}, {}});
    for (int i = 0; i < 1000; ++i) lenses.add(Vec3(imageX[i], imageY[i], 0.0));
    wide.project(points, ImagePoints{imageX, imageY, {}, {}});
    for (int i = 0; i < 1000; ++i) lenses.add(Vec3(imageX[i], imageY[i], 0.0));
    std::printf("lenses %016llx\n", static_cast<unsigned long long>(lenses.value));
    return 0;
}
