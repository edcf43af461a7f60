#pragma once

// The whole public library in one include.

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/CameraValidity.h>
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/raster/ColourSampling.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/geometry/FloatingPoint.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Matrix4.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>
