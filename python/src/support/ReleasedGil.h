#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>

namespace orbitview::python {

namespace py = pybind11;

// Lets other threads run Python while a batch runs, when the batch is long enough
// to gain from it. Handing the GIL from one thread to another and back costs tens
// of microseconds on a busy machine: two threads each projecting 1,000 points per
// call took six to seven times as long as one thread alone when every call
// released the GIL, and about twice as long, taking turns, when the calls kept it.
class ReleasedGil {
  public:
    // The batch's length in points and its rough cost per point.
    ReleasedGil(std::size_t points, double nanosecondsPerPoint) {
        if (static_cast<double>(points) * nanosecondsPerPoint >= worthReleasingNanoseconds) {
            release_.emplace();
        }
    }

    static constexpr double worthReleasingNanoseconds = 50'000.0;

  private:
    std::optional<py::gil_scoped_release> release_;
};

// Rough costs per point on the machines this module is measured on.
inline constexpr double projectNanoseconds = 1.0;
inline constexpr double distortedProjectNanoseconds = 20.0;
inline constexpr double unprojectNanoseconds = 10.0;
inline constexpr double distortNanoseconds = 5.0;
// The inverses: 20 to 40 through a lens's batch, up to about 100 one point at a time.
inline constexpr double undistortNanoseconds = 40.0;
inline constexpr double rasteriseNanoseconds = 10.0;
inline constexpr double distortedRasteriseNanoseconds = 30.0;
inline constexpr double sampleNanoseconds = 10.0;

}  // namespace orbitview::python
