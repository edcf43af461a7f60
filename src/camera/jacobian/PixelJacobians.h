#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <span>
#include <string_view>

namespace orbitview {

// The pinhole's five parameters, and the most parameters of any camera of the list: the
// pinhole's and the distortion's fourteen.
inline constexpr int pinholeParameterCount = 5;
inline constexpr int maxCameraParameters = pinholeParameterCount + 14;

// The image point of a world point and its exact derivatives. The camera's parameters are its
// pinhole's fx, fy, cx, cy and skew (every camera of the library has a skew: K's (0, 1)
// element), then its lens's parameters in the order of their names; the pose is OpenCV's
// rotation vector of the camera's rotation, then its translation: x_cam = R(rvec) X + tvec.
struct PixelJacobians {
    ImagePoint pixel;                        // what the camera's project gives, bit for bit
    double dPoint[2][3];                     // d (x, y) / d world point
    double dPose[2][6];                      // d (x, y) / d (rvec, tvec)
    double dParams[2][maxCameraParameters];  // the first parameterCount columns; zeros beyond
    int parameterCount;
    // The camera sees the point (inView); when false every derivative is NaN. Where the
    // projection's own arithmetic overflows (coordinates beyond about 1e150) a derivative of a
    // point in view may be infinite or NaN too.
    bool valid;
};

// The camera without a lens: through toPinhole's pinhole, in view where the point is finite,
// its depth positive and the camera central (a parallel camera has no pinhole: never valid). Its
// lens is the identity: five parameters.
PixelJacobians projectJacobians(const Camera& camera, const Vec3& world);
// Every point, as many as both spans hold: each equal to the single-point form bit for bit.
void projectJacobians(const Camera& camera, std::span<const Vec3> world,
                      std::span<PixelJacobians> out);
int parameterCount(const Camera& camera);
std::span<const std::string_view> parameterNames(const Camera& camera);
// The parameters in the order of their names, as many as out holds.
void cameraParameters(const Camera& camera, std::span<double> out);
// The camera with the given parameters (the first ones; the rest stay the camera's), the same
// pose and image size: cameraFromPinhole of the new pinhole.
Camera withCameraParameters(const Camera& camera, std::span<const double> parameters);

// The same for every camera of the list of lenses.
#define ORBITVIEW_JACOBIAN_DECLARATIONS(Lens, LensCameraType)                         \
    PixelJacobians projectJacobians(const LensCameraType& camera, const Vec3& world); \
    void projectJacobians(const LensCameraType& camera, std::span<const Vec3> world,  \
                          std::span<PixelJacobians> out);                             \
    int parameterCount(const LensCameraType& camera);                                 \
    std::span<const std::string_view> parameterNames(const LensCameraType& camera);   \
    void cameraParameters(const LensCameraType& camera, std::span<double> out);       \
    LensCameraType withCameraParameters(const LensCameraType& camera,                 \
                                        std::span<const double> parameters);
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_DECLARATIONS)
#undef ORBITVIEW_JACOBIAN_DECLARATIONS

// Any camera: the overload of the one it holds.
PixelJacobians projectJacobians(const AnyCamera& camera, const Vec3& world);
void projectJacobians(const AnyCamera& camera, std::span<const Vec3> world,
                      std::span<PixelJacobians> out);
int parameterCount(const AnyCamera& camera);
std::span<const std::string_view> parameterNames(const AnyCamera& camera);
void cameraParameters(const AnyCamera& camera, std::span<double> out);
AnyCamera withCameraParameters(const AnyCamera& camera, std::span<const double> parameters);

}  // namespace orbitview
