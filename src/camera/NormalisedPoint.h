#pragma once

// Moved: the declarations are in <orbitview/camera/lens/LensPoints.h>.
#include <orbitview/camera/lens/LensPoints.h>
