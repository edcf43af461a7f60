#pragma once

#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/jacobian/detail/DualLens.h>
#include <orbitview/camera/jacobian/detail/PoseDerivatives.h>
#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/detail/LensPixels.h>

#include <cmath>
#include <limits>

// The Jacobians of one point, shared by the single-point form and every build of the batch:
// the camera-frame point R X + t as the projection takes it, the lens's forward over dual
// numbers, then K, R and the rotation vector's derivatives by the chain rule.
namespace orbitview::detail {
namespace {

// A lens camera's view for the Jacobians, made once per camera.
template <class Lens>
struct LensJacobianView {
    const LensCamera<Lens>* camera;
    PoseDerivatives pose;
    typename DualLens<Lens>::Terms terms;
};

template <class Lens>
ORBITVIEW_LENS_INLINE LensJacobianView<Lens> jacobianViewOf(const LensCamera<Lens>& camera) {
    return {&camera, poseDerivativesOf(camera.pinhole()), DualLens<Lens>::terms(camera.lens())};
}

// The view of the camera without a lens: its pinhole.
struct CameraJacobianView {
    const Camera* camera;
    PoseDerivatives pose;
    bool central;
};

ORBITVIEW_LENS_INLINE CameraJacobianView jacobianViewOf(const Camera& camera) {
    return {&camera, poseDerivativesOf(toPinhole(camera)), camera.perspective};
}

ORBITVIEW_LENS_INLINE void fillInvalid(PixelJacobians& out, int parameters) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (int row = 0; row < 2; ++row) {
        for (double& d : out.dPoint[row]) d = nan;
        for (double& d : out.dPose[row]) d = nan;
        for (int i = 0; i < maxCameraParameters; ++i)
            out.dParams[row][i] = i < parameters ? nan : 0.0;
    }
    out.parameterCount = parameters;
    out.valid = false;
}

ORBITVIEW_LENS_INLINE Vec3 cameraPointOf(const PoseDerivatives& pose, const Vec3& p) {
    const Matrix3& r = pose.rotation;
    const Vec3& t = pose.translation;
    return Vec3(((r[0] * p.x + r[1] * p.y) + r[2] * p.z) + t.x,
                ((r[3] * p.x + r[4] * p.y) + r[5] * p.z) + t.y,
                ((r[6] * p.x + r[7] * p.y) + r[8] * p.z) + t.z);
}

// The derivatives of the pixel by the world point, the pose and the lens's parameters, from
// those of the distorted point (dx, dy) by the camera-frame point (columns 0..2) and the lens's
// parameters (3 on) through K, R and the rotation vector: of one point (T a double) or of a
// block of points in Isa's lanes.
template <class Isa, int N>
struct ChainedRows {
    using T = typename Isa::V;
    T dPoint[2][3];
    T dPose[2][6];
    T dLens[2][N > 3 ? N - 3 : 1];  // the first N - 3
};

template <int N, class Isa>
ORBITVIEW_LENS_INLINE void chainRows(const PoseDerivatives& pose, const typename Isa::V& wx,
                                     const typename Isa::V& wy, const typename Isa::V& wz,
                                     const Dual<N, Isa>& dx, const Dual<N, Isa>& dy,
                                     ChainedRows<Isa, N>& out) {
    using T = typename Isa::V;
    const PinholeIntrinsics& k = pose.k;
    T rows[2][N];
    for (int i = 0; i < N; ++i) {
        rows[0][i] = k.fx * dx.d[i] + k.skew * dy.d[i];
        rows[1][i] = k.fy * dy.d[i];
    }
    const Matrix3& r = pose.rotation;
    // d x_cam / d r_j = (d R / d r_j) X.
    T u[3][3];
    for (int j = 0; j < 3; ++j) {
        const Matrix3& m = pose.dRotation[j];
        for (int e = 0; e < 3; ++e)
            u[j][e] = (m[3 * e] * wx + m[3 * e + 1] * wy) + m[3 * e + 2] * wz;
    }
    for (int row = 0; row < 2; ++row) {
        const T* c = rows[row];
        for (int j = 0; j < 3; ++j) {
            out.dPoint[row][j] = (c[0] * r[j] + c[1] * r[3 + j]) + c[2] * r[6 + j];
            out.dPose[row][j] = (c[0] * u[j][0] + c[1] * u[j][1]) + c[2] * u[j][2];
            out.dPose[row][3 + j] = c[j];
        }
        for (int i = 3; i < N; ++i) out.dLens[row][i - 3] = c[i];
    }
}

// One point's rows, with the pinhole's columns from the distorted point (xd, yd).
template <int N>
ORBITVIEW_LENS_INLINE void writeRows(const ChainedRows<ScalarMath, N>& rows, double xd, double yd,
                                     PixelJacobians& out) {
    for (int row = 0; row < 2; ++row) {
        for (int j = 0; j < 3; ++j) out.dPoint[row][j] = rows.dPoint[row][j];
        for (int j = 0; j < 6; ++j) out.dPose[row][j] = rows.dPose[row][j];
        for (int i = 3; i < N; ++i) {
            out.dParams[row][pinholeParameterCount + i - 3] = rows.dLens[row][i - 3];
        }
        for (int i = pinholeParameterCount + N - 3; i < maxCameraParameters; ++i) {
            out.dParams[row][i] = 0.0;
        }
    }
    // x = fx xd + skew yd + cx, y = fy yd + cy.
    const double px[pinholeParameterCount] = {xd, 0.0, 1.0, 0.0, yd};
    const double py[pinholeParameterCount] = {0.0, yd, 0.0, 1.0, 0.0};
    for (int i = 0; i < pinholeParameterCount; ++i) {
        out.dParams[0][i] = px[i];
        out.dParams[1][i] = py[i];
    }
    out.parameterCount = pinholeParameterCount + N - 3;
    out.valid = true;
}

template <int N>
ORBITVIEW_LENS_INLINE void finish(const PoseDerivatives& pose, const Vec3& world, double xd,
                                  double yd, const Dual<N>& dx, const Dual<N>& dy,
                                  PixelJacobians& out) {
    ChainedRows<ScalarMath, N> rows;
    chainRows(pose, world.x, world.y, world.z, dx, dy, rows);
    writeRows(rows, xd, yd, out);
}

// The pixel of a point in view from the values of the lens's dual forward (xd, yd) at its
// camera-frame point (moved off the axis where onAxis, with (xd, yd) = 0); depth and zOverW are
// the undistorted camera's.
template <class Lens>
ORBITVIEW_LENS_INLINE void lensPixel(const LensJacobianView<Lens>& view, const Vec3& world,
                                     bool onAxis, double depth, double zOverW, double xd, double yd,
                                     PixelJacobians& out) {
    if (dualValuesProject<Lens> && !onAxis) {
        // The values are the projection's own arithmetic: its pixel, and the undistorted
        // camera's depth and zOverW, as LensCamera::project takes them.
        const PinholeIntrinsics& k = view.pose.k;
        out.pixel.x = canonical<ScalarMath>(((k.fx * xd + k.skew * yd) + k.cx) + halfPixel);
        out.pixel.y = canonical<ScalarMath>((k.fy * yd + k.cy) + halfPixel);
        out.pixel.depth = depth;
        out.pixel.zOverW = zOverW;
    } else {
        out.pixel = view.camera->project(world);
    }
}

template <class Lens>
ORBITVIEW_LENS_INLINE void lensOutOfView(const LensJacobianView<Lens>& view, const Vec3& world,
                                         PixelJacobians& out) {
    out.pixel = view.camera->project(world);
    fillInvalid(out, pinholeParameterCount + dualWidth<Lens> - 3);
}

template <class Lens>
ORBITVIEW_LENS_INLINE void lensJacobians(const LensJacobianView<Lens>& view, const Vec3& world,
                                         PixelJacobians& out) {
    constexpr int n = dualWidth<Lens>;
    if (!view.camera->inView(world)) {
        lensOutOfView(view, world, out);
        return;
    }
    const Vec3 p = cameraPointOf(view.pose, world);
    Dual<n> x = variable<n>(p.x, 0);
    const Dual<n> y = variable<n>(p.y, 1), z = variable<n>(p.z, 2);
    const bool onAxis = singularOnAxis<Lens> && p.x == 0.0 && p.y == 0.0;
    if (onAxis) {
        // The derivatives, continuous there, from a point off the axis by far less than they
        // change: the image on the axis is the principal point.
        x.v = std::fabs(p.z) * 0x1p-200;
    }
    Dual<n> dx, dy;
    DualLens<Lens>::forward(view.terms, x, y, z, dx, dy);
    const ImagePoint undistorted = view.camera->undistortedCamera().project(world);
    const double xd = onAxis ? 0.0 : dx.v, yd = onAxis ? 0.0 : dy.v;
    lensPixel(view, world, onAxis, undistorted.depth, undistorted.zOverW, xd, yd, out);
    finish(view.pose, world, xd, yd, dx, dy, out);
}

ORBITVIEW_LENS_INLINE void cameraJacobians(const CameraJacobianView& view, const Vec3& world,
                                           PixelJacobians& out) {
    out.pixel = view.camera->project(world);
    const Vec3 p = cameraPointOf(view.pose, world);
    if (!view.central || !isFinite(world) || !(out.pixel.depth > 0.0) || !(p.z > 0.0)) {
        fillInvalid(out, pinholeParameterCount);
        return;
    }
    const Dual<3> x = variable<3>(p.x, 0), y = variable<3>(p.y, 1), z = variable<3>(p.z, 2);
    const Dual<3> dx = x / z, dy = y / z;
    finish(view.pose, world, dx.v, dy.v, dx, dy, out);
}

}  // namespace
}  // namespace orbitview::detail
