#pragma once

// The whole public library in one include.

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/CameraValidity.h>
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/GLCamera.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/Pinhole.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/geometry/FloatingPoint.h>
#include <orbitview/geometry/Matrix4.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>
