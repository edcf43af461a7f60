#pragma once

// The whole public library in one include.

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/CameraValidity.h>
#include <orbitview/camera/DistortedPinhole.h>
#include <orbitview/camera/Distortion.h>
#include <orbitview/camera/DistortionCoefficients.h>
#include <orbitview/camera/DistortionJacobian.h>
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/GLCamera.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/NormalisedPoint.h>
#include <orbitview/camera/Pinhole.h>
#include <orbitview/camera/PixelRay.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/camera/UndistortedPoint.h>
#include <orbitview/camera/raster/ColourSampling.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/geometry/FloatingPoint.h>
#include <orbitview/geometry/Matrix4.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>
