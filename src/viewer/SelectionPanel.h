#pragma once

#include <orbitview/viewer/SceneViewer.h>

#include <string>
#include <vector>

namespace orbitview::viewer {

// What the panel in the top-left corner says of the selection, line by line: for a point its
// id, position, colour, the file's error and track length, then one line per observation; for
// an image its id, name, camera and keypoints; the distance when measuring. Empty for none.
std::vector<std::string> panelLines(const SceneViewer& v);

// The same as JSON: the selection, the point's track with each observation's keypoint,
// projection and error, the distance when measuring, and the counts of points and images.
std::string reportJson(const SceneViewer& v);

// Where `j` writes the report: --report's file, else the screenshot's path with .json for
// its extension, else orbitview-report.json in the current folder.
std::string reportPath(const SceneViewer& v);
// Writes reportJson there; the fault, naming the file, when it cannot.
std::string writeReport(const SceneViewer& v, const std::string& path);

// Selects point `point` (an index), the picked point before it kept for measuring.
void selectPoint(SceneViewer& v, std::size_t point);
// The pick of a click at the window pixel (x, y) in the view shown; with `second`, the
// point is measured against the one picked before.
void pickAt(SceneViewer& v, int x, int y, bool second);
// Looks through the next (step 1) or previous (-1) image observing the picked point.
void stepThroughTrack(SceneViewer& v, int step);

// Keeps the orbit view's matrices, as GL holds them now, for the next click.
void rememberOrbitView(SceneViewer& v);
// The highlight of the selection in the view shown, and the panel; after the view is drawn.
void drawSelection(const SceneViewer& v, bool orbit);

}  // namespace orbitview::viewer
