#pragma once

#include <orbitview/geometry/Vec3.h>
#include <orbitview/viewer/ColourScale.h>
#include <orbitview/viewer/Filters.h>

#include <cstdint>
#include <span>
#include <vector>

namespace orbitview::viewer {

struct SceneViewer;
struct ImageRectangle;

// What the points are coloured by: the file's colours, or through the colour scale.
enum class ColourBy : std::uint8_t { photo, error, track, depth };

// The inspection overlays and what they choose: the keypoints of the image looked through
// with their error lines, only this image's observations, the colouring, the filter and the
// orbit view's projection.
struct Overlays {
    bool keypoints = false;               // k
    bool onlyObserved = false;            // a
    int magnification = 1;                // h: 1, 10, 100
    ColourBy colourBy = ColourBy::photo;  // g
    PointFilter filter;                   // t T r R
    bool orthographic = false;            // o
    std::uint64_t version = 0;  // counts the changes to what the points are and their colours

    // The shown cloud, kept until the version changes (and for depth, until the view does):
    // when nothing is filtered and the colours are the file's, the scene's own arrays.
    struct Shown {
        std::uint64_t version = ~std::uint64_t{0};
        std::uint64_t depthInputs = ~std::uint64_t{0};
        bool own = true;  // the scene's arrays
        std::vector<Vec3> xyz;
        std::vector<std::uint8_t> rgb;
        std::vector<std::int64_t> index;  // cloud index of each shown point, unless own
        std::size_t count = 0;
        ScaleRange range;
    } shown;
};

// Handles the overlay keys (k a g t T r R h o); false for any other key.
bool overlayKey(SceneViewer& v, unsigned char key);

// Brings the shown cloud up to date, then its points and colours (empty colours: grey).
void prepareShown(SceneViewer& v);
std::span<const Vec3> shownPoints(const SceneViewer& v);
std::span<const std::uint8_t> shownColours(const SceneViewer& v);

// Whether the picture is anything but the plain one: look-through then says what it shows.
bool anyOverlay(const SceneViewer& v);

// The look-through's winning points: window pixel centres, colours and cloud indices, of the
// shown points (only those this image observes, with a), through the image's camera scaled
// into r.
void lookThroughPixels(SceneViewer& v, const ImageRectangle& r, std::vector<float>& xy,
                       std::vector<std::uint8_t>& rgb, std::vector<std::int64_t>& indices);

// The keypoints of the image looked through and their error lines.
void drawKeypoints(const SceneViewer& v, const ImageRectangle& r);

// Whether the legend is drawn: with a sparse model or a colouring, and looking through only
// once an overlay is on.
bool legendShown(const SceneViewer& v, bool lookingThrough);

// The bottom-left corner: the legend of the colouring, the error lines' factor, and the line
// saying which points are shown. Window coordinates; needs no matrices.
void drawLegend(const SceneViewer& v, bool lookingThrough);

// The bottom rows the legend takes, from the window's bottom edge.
inline constexpr int legendHeight = 48;

// The orbit view's projection under o: the library's parallel projection of the perspective
// view's image plane through the target, with depth along the view, for glLoadMatrixd.
void orthographicProjection(const SceneViewer& v, double out[16]);

}  // namespace orbitview::viewer
