/*
 * The constructor turns the camera into OpenCV's rotation, translation and intrinsics, so that
 * run() is left with a single cv::projectPoints call. x() and y() read the matrix it fills, so
 * run() has to come first.
 */
#include "OpenCvProjection.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace orbitview::bench {

struct OpenCvProjection::State {
    // A header over the caller's array, which must outlive this object.
    cv::Mat points;
    cv::Mat rotation;
    cv::Mat translation;
    cv::Mat intrinsics;
    cv::Mat distortion;
    cv::Mat image;
};

OpenCvProjection::OpenCvProjection(const Camera& camera, const Vec3* points, std::size_t count)
    : state_(std::make_unique<State>()) {
    // Holds for the whole process, not only this object.
    cv::setNumThreads(1);
    State& s = *state_;
    // The points are used where they lie: three doubles each, contiguous.
    s.points = cv::Mat(static_cast<int>(count), 1, CV_64FC3, const_cast<Vec3*>(points));

    // Camera axes: x along u, y along v (downward in the image), z along the view, -w.
    const Vec3 x = camera.u.normalized();
    const Vec3 y = camera.v.normalized();
    // Not normalised here: the rotation relies on w having unit length.
    const Vec3 z = camera.w * -1.0;
    cv::Matx33d rotation(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
    cv::Rodrigues(rotation, s.rotation);
    const cv::Vec3d eye(camera.eye.x, camera.eye.y, camera.eye.z);
    // Moves the eye to the origin: rotation * eye + translation = 0.
    s.translation = cv::Mat(-(rotation * eye));

    // Distance from eye to image plane; at distance 2, a u of length 0.01 gives 200 pixels.
    const double focal = camera.w.dot(camera.eye - camera.origin);
    const ImagePoint centre = camera.project(camera.eye - camera.w);
    s.intrinsics = cv::Mat(cv::Matx33d(focal / camera.u.length(), 0, centre.x, 0,
                                       focal / camera.v.length(), centre.y, 0, 0, 1));
    s.distortion = cv::Mat::zeros(1, 5, CV_64F);
    s.image.create(static_cast<int>(count), 1, CV_64FC2);
}

// Defined here, where State is complete, as unique_ptr needs to delete it.
OpenCvProjection::~OpenCvProjection() = default;

void OpenCvProjection::run() {
    State& s = *state_;
    cv::projectPoints(s.points, s.rotation, s.translation, s.intrinsics, s.distortion, s.image);
}

double OpenCvProjection::x(std::size_t i) const {
    return state_->image.at<cv::Vec2d>(static_cast<int>(i))[0];
}

double OpenCvProjection::y(std::size_t i) const {
    return state_->image.at<cv::Vec2d>(static_cast<int>(i))[1];
}

}  // namespace orbitview::bench
