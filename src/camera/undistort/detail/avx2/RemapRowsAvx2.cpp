// Remap's rows, a tile's map points four at a time, a pixel's channels in the lanes of one
// vector.
#if defined(__x86_64__) || defined(__i386__)

// The arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))

#include <orbitview/camera/undistort/detail/RemapBlockLoop.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>
#include <orbitview/camera/undistort/detail/avx2/RemapAvx2.h>

namespace orbitview::detail {

const RemapBuild remapAvx2 = RemapBlockLoop<RemapAvx2>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/undistort/detail/RemapRows.h>

namespace orbitview::detail {

const RemapBuild remapAvx2{};

}  // namespace orbitview::detail

#endif
