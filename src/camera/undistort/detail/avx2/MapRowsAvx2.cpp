// The general map's rows, four pixels at a time, each value in a lane of its own.
#if defined(__x86_64__) || defined(__i386__)

// The lens arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))

#include <orbitview/camera/detail/avx2/Avx2.h>
#include <orbitview/camera/undistort/detail/MapBlockLoop.h>
#include <orbitview/camera/undistort/detail/MapRows.h>

namespace orbitview::detail {

const MapBuild mapAvx2 = MapBlockLoop<Avx2>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/undistort/detail/MapRows.h>

namespace orbitview::detail {

const MapBuild mapAvx2{};

}  // namespace orbitview::detail

#endif
