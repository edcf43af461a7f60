#pragma once

// Moved: the declarations are in <orbitview/camera/lens/Distortion.h>.
#include <orbitview/camera/lens/Distortion.h>
