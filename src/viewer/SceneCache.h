#pragma once

#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/Scene.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbitview::viewer {

// The frustum of every image, in the scene's order, at the given depth: from the image's camera
// without its lens (its pose and pinhole intrinsics), so that neither their cost nor their
// shape depends on the lens. Made once per scene; the orbit view draws them every frame.
std::vector<Frustum> sceneFrusta(const Scene& scene, double depth);

// The points the orbit view draws of a cloud of more than `most` points: one from each run of
// k = ceil(points / most) consecutive points, at an offset within the run that a hash of the
// run's number picks. The same subset every frame, spread evenly through the cloud (one point
// in every k, whatever order the file keeps), without a stride's stripes where the file's order
// repeats with a period that k divides. Empty when the whole cloud is drawn (at most `most`
// points), or when an index would not fit 32 bits.
std::vector<std::uint32_t> thinnedCloud(std::size_t points, std::size_t most);

}  // namespace orbitview::viewer
