#pragma once

#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/Scene.h>

#include <span>

namespace orbitview::viewer {

// The box the orbit view starts framed on: the framing box of the points grown to hold every
// camera's frustum (its eye and the four corners), so that the start shows the points and the
// cameras, the selected one among them, however far out the cameras stand (as a transforms.json's
// often do, around the object).
Box startBox(const Box& points, std::span<const Frustum> frusta);

}  // namespace orbitview::viewer
