#pragma once

namespace orbitview {

// Where a world point lands in a camera's image, from the homogeneous image
// coordinates (xh, yh, zh, wh) that worldToImage gives it.
//
// depth is wh itself. Under central projection it is the distance of the point
// in front of the eye along the viewing axis: positive in front, zero on the
// plane through the eye parallel to the image plane, negative behind. Under
// parallel projection it is 1 for every point.
//
// x, y and zOverW are xh / wh, yh / wh and zh / wh, true IEEE divisions, so a
// point with depth <= 0 gets what the division gives and nothing is reported:
// behind the eye, finite coordinates of the mirror image through the eye and a
// negative zOverW; on the eye plane, infinities of either sign, or NaN where
// xh or yh is zero too (the eye itself); NaN coordinates give NaN. Only
// depth > 0 means the point is in view; that test is also false for NaN.
//
// Every NaN field is the positive quiet NaN with an empty payload, whatever
// NaNs went in, so that results are the same bits on every compiler and
// processor and in the single-point and the batch projection alike.
struct ImagePoint {
    double x;       // image x in pixels
    double y;       // image y in pixels
    double depth;   // wh
    double zOverW;  // zh / wh: 1 on the image plane under central projection
};

}  // namespace orbitview
