// Remap's rows, a tile's map points eight at a time, two pixels' channels in the lanes of one
// vector.
#if defined(__x86_64__) || defined(__i386__)

// The arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))

#include <orbitview/camera/undistort/detail/RemapBlockLoop.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>
#include <orbitview/camera/undistort/detail/avx512/RemapAvx512.h>

namespace orbitview::detail {

const RemapBuild remapAvx512 = RemapBlockLoop<RemapAvx512>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/undistort/detail/RemapRows.h>

namespace orbitview::detail {

const RemapBuild remapAvx512{};

}  // namespace orbitview::detail

#endif
