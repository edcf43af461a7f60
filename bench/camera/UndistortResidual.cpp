// Prints the Markdown table of docs/camera.md that compares the residual of the inverse
// distortion with cv::undistortPoints under its default criteria. Every result is put back
// through cv::projectPoints, and the residual is its distance in pixels from the pixel that
// was undistorted. Exits with status 1 if any result reported valid misses by more than
// 1e-9 pixels.
#include <orbitview/camera/lens/Distortion.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace {

using orbitview::Distortion;
using orbitview::UndistortedPoint;

// Each lens goes over one pixel grid twice, through Distortion::undistort and through
// cv::undistortPoints, and both sets of results pass through the same residuals(), so their
// figures compare directly. The validity flags from the library's inverse then split OpenCV's
// residuals into two columns, so that inverse has to run first. One table row is printed per lens,
// and a running flag carries the verdict on the valid results to the exit status.
constexpr int width = 1280, height = 960;
// The principal point is the middle of the pixel centres, which sit at whole numbers: (1280 - 1) /
// 2 = 639.5 and (960 - 1) / 2 = 479.5.
constexpr double focal = 800.0, cx = 639.5, cy = 479.5;

struct Lens {
    const char* name;
    // In OpenCV's order: k1, k2, p1, p2, k3 and so on. The length selects the model and must be
    // one OpenCV accepts, such as the 4, 5, 8, 12 and 14 used here.
    std::vector<double> coefficients;
};

// The pixel centres of every second row and column of the image, corners included.
std::vector<cv::Point2d> pixelGrid() {
    std::vector<cv::Point2d> grid;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) grid.emplace_back(x, y);
    }
    // The even steps end at (1278, 958), so these three corners are added by hand; (0, 0) is
    // already there. The total is 640 * 480 + 3 = 307203.
    for (const cv::Point2d corner : {cv::Point2d(width - 1, 0), cv::Point2d(0, height - 1),
                                     cv::Point2d(width - 1, height - 1)}) {
        grid.push_back(corner);
    }
    return grid;
}

// The distance in pixels from each pixel to the projection of its undistorted point.
std::vector<double> residuals(const std::vector<cv::Point2d>& pixels,
                              const std::vector<cv::Point3d>& undistorted,
                              const std::vector<double>& coefficients) {
    const cv::Matx33d k(focal, 0, cx, 0, focal, cy, 0, 0, 1);
    std::vector<cv::Point2d> back;
    // With no rotation or translation the points are already in the camera frame, so only the lens
    // and k act on them.
    cv::projectPoints(undistorted, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k, coefficients, back);
    std::vector<double> r;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        r.push_back(std::hypot(back[i].x - pixels[i].x, back[i].y - pixels[i].y));
    }
    return r;
}

double largest(const std::vector<double>& values) {
    double m = 0.0;
    // A NaN replaces m and then stays, since v > NaN is false for each later v, so a failed result
    // shows in the table.
    for (const double v : values) m = std::isnan(v) || v > m ? v : m;
    return m;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    // This reorders the values, hence the parameter is a copy. For an even count the result is the
    // upper of the two middle values: of 4, the third smallest.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::size_t countAbove(const std::vector<double>& values, double limit) {
    // Written as !(v <= limit) so that NaN counts as above the limit.
    return static_cast<std::size_t>(
        std::count_if(values.begin(), values.end(), [limit](double v) { return !(v <= limit); }));
}

// The largest value, or a dash when there is none.
std::string formatted(const std::vector<double>& values) {
    // largest() gives 0 for an empty list, which would read as a perfect inverse.
    if (values.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", largest(values));
    return text;
}

}  // namespace

int main() {
    const Lens lenses[] = {
        {"mild barrel (4)", {-0.1, 0.01, 0.0005, -0.0005}},
        {"strong barrel (5)", {-0.5, 0.25, 0.001, -0.002, -0.05}},
        {"strong pincushion (5)", {0.5, 0.25, -0.002, 0.001, 0.05}},
        {"k1 = -0.5 alone (4)", {-0.5, 0, 0, 0}},
        {"rational wide angle (8)", {2.5, 1.5, 0.001, 0.001, 0.1, 3.0, 2.5, 0.5}},
        {"rational, strong (8)", {-0.4, 0.1, 0.001, 0.001, 0.0, 0.4, 0.2, 0.0}},
        {"thin prism (12)", {-0.3, 0.1, 0.002, 0.001, 0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001}},
        {"tilted sensor (14)",
         {-0.3, 0.1, 0.002, 0.001, 0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001, 0.05, -0.03}},
    };
    const std::vector<cv::Point2d> pixels = pixelGrid();
    const cv::Matx33d k(focal, 0, cx, 0, focal, cy, 0, 0, 1);
    bool allWithinNanopixel = true;

    std::printf("%zu pixels of a %d x %d image, focal length %g; residuals in pixels.\n\n",
                pixels.size(), width, height, focal);
    std::printf(
        "| lens (coefficients) | not invertible | largest residual, valid results |"
        " cv: median | cv: largest where valid | cv: > 0.01 px where valid |"
        " cv: largest where not invertible |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Lens& lens : lenses) {
        const Distortion distortion = Distortion::fromOpenCV(lens.coefficients);
        std::vector<cv::Point3d> ours;
        std::vector<cv::Point2d> oursPixels;
        std::vector<bool> valid;
        for (const cv::Point2d& p : pixels) {
            const UndistortedPoint u =
                distortion.undistort({(p.x - cx) / focal, (p.y - cy) / focal});
            valid.push_back(u.valid);
            if (u.valid) {
                ours.emplace_back(u.x, u.y, 1.0);
                // Kept in step with ours, since residuals() pairs the two by index.
                oursPixels.push_back(p);
            }
        }
        const std::vector<double> oursResidual = residuals(oursPixels, ours, lens.coefficients);

        std::vector<cv::Point2d> theirs;
        // Without a new camera matrix the results are normalised coordinates, so z = 1 turns them
        // into points for projectPoints.
        cv::undistortPoints(pixels, theirs, k, lens.coefficients);
        std::vector<cv::Point3d> theirs3;
        for (const cv::Point2d& p : theirs) theirs3.emplace_back(p.x, p.y, 1.0);
        const std::vector<double> theirsResidual = residuals(pixels, theirs3, lens.coefficients);
        std::vector<double> theirsValid, theirsInvalid;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            (valid[i] ? theirsValid : theirsInvalid).push_back(theirsResidual[i]);
        }

        const double oursLargest = largest(oursResidual);
        // A NaN fails this comparison too, and one failing lens keeps the flag false to the end.
        allWithinNanopixel = allWithinNanopixel && oursLargest <= 1e-9;
        std::printf("| %s | %zu | %.1e | %.1e | %.2g | %zu | %s |\n", lens.name,
                    theirsInvalid.size(), oursLargest, median(theirsResidual), largest(theirsValid),
                    countAbove(theirsValid, 0.01), formatted(theirsInvalid).c_str());
    }
    return allWithinNanopixel ? 0 : 1;
}
