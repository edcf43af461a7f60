#pragma once

// Moved: the declarations are in <orbitview/camera/lens/DistortedPinhole.h>.
#include <orbitview/camera/lens/DistortedPinhole.h>
