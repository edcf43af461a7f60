#pragma once

// Keypoints and tracks for the synthetic reconstruction, written as a reconstruction writes
// them: each point's error the mean distance of its keypoints from its projections.
#include <orbitview/camera/formats/ColmapModel.h>

#include <cstddef>

namespace orbitview::test {

// Every `stride`-th point is observed by each image whose camera, lens included, projects it
// in front of the eye and inside the image: the keypoint is that projection moved by up to
// 1.5 pixels along each axis. Every image also gets three keypoints that observe nothing.
void addTracks(ColmapModel& model, std::size_t stride);

}  // namespace orbitview::test
