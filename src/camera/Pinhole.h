#pragma once

// Moved: the declarations are in <orbitview/camera/interop/Pinhole.h>.
#include <orbitview/camera/interop/Pinhole.h>
