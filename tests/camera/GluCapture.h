#pragma once

#include <array>

namespace orbitview::test {

// GL keeps its matrices in single precision, so what GLU computes in double
// is lost once it reaches GL. While a capture is open, the matrix calls that
// GLU makes are also multiplied, in double, into the captured matrix
// (column-major, like GL's), before they are handed on to GL unchanged.
class GluCapture {
  public:
    GluCapture();
    ~GluCapture();
    GluCapture(const GluCapture&) = delete;
    GluCapture& operator=(const GluCapture&) = delete;

    const std::array<double, 16>& matrix() const;
    int calls() const;
};

}  // namespace orbitview::test
