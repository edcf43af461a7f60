// The general map's rows, eight pixels at a time, each value in a lane of its own.
#if defined(__x86_64__) || defined(__i386__)

// The lens arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))

#include <orbitview/camera/detail/avx512/Avx512.h>
#include <orbitview/camera/undistort/detail/MapBlockLoop.h>
#include <orbitview/camera/undistort/detail/MapRows.h>

namespace orbitview::detail {

const MapBuild mapAvx512 = MapBlockLoop<Avx512>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/undistort/detail/MapRows.h>

namespace orbitview::detail {

const MapBuild mapAvx512{};

}  // namespace orbitview::detail

#endif
