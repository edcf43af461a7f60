/*
 * Makes tracks of chosen length and error without projecting anything, as keypoint positions
 * depend on the point's index alone. Point tracks are replaced, but keypoints are appended to
 * those the images already hold.
 */
#include "TrackedReconstruction.h"

namespace orbitview::test {

void addTracks(ColmapModel& model, const std::function<std::uint32_t(std::size_t)>& trackLength,
               const std::function<double(std::size_t)>& error) {
    ColmapPoints3D& p = model.points;
    p.trackStarts.assign(1, 0);
    p.trackImageIds.clear();
    p.trackPoint2D.clear();
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Without images the length is 0, which keeps the modulo below from dividing by zero.
        const std::uint32_t length = model.images.empty() ? 0 : trackLength(i);
        for (std::uint32_t j = 0; j < length; ++j) {
            // Long tracks wrap round: with 6 images, a length of 8 observes the first two twice.
            ColmapImage& image = model.images[j % model.images.size()];
            p.trackImageIds.push_back(image.id);
            p.trackPoint2D.push_back(static_cast<std::uint32_t>(image.point3DIds.size()));
            image.points2D.push_back(0.5 + static_cast<double>(i % 300));
            image.points2D.push_back(0.5 + static_cast<double>(i % 200));
            image.point3DIds.push_back(p.ids[i]);
        }
        p.trackStarts.push_back(p.trackImageIds.size());
        p.errors[i] = error(i);
    }
}

}  // namespace orbitview::test
