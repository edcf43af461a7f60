#pragma once

namespace orbitview {

// Image coordinates put the top-left corner of the image at (0, 0), so the centre of the
// top-left pixel is (0.5, 0.5); OpenCV's pixel coordinates put that centre at (0, 0). Image
// coordinates are OpenCV's plus halfPixel in x and in y, wherever K meets a camera. A sparse
// model's and transforms.json's pixel coordinates are image coordinates: their principal point
// is OpenCV's plus halfPixel.
inline constexpr double halfPixel = 0.5;

}  // namespace orbitview
