#pragma once

// Moved: the declarations are in <orbitview/camera/interop/GLCamera.h>.
#include <orbitview/camera/interop/GLCamera.h>
