#pragma once

// Moved: the declarations are in <orbitview/camera/lens/LensCamera.h>.
#include <orbitview/camera/lens/LensCamera.h>
