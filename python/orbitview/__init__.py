"""An exact pixel camera over NumPy arrays.

Every number is IEEE double arithmetic with each product and sum rounded on
its own, so results are the same bits as the C++ library's on any machine.
Cameras come from a look-at, an image plane, OpenCV's K, R and t (with lens
distortion: DistortedPinhole; with a fisheye lens: FisheyeCamera) or OpenGL's
matrices, and project NumPy arrays of points in one call, draw point clouds
into depth and index images with occlusion (rasterise) and sample photos at
the points (sample_colours). Images are undistorted or reprojected from one
camera to another through maps (build_map, undistorted_camera, remap), and a
whole sparse model with its images by orbitview.undistort.undistort_model.
Sparse models are read into NumPy arrays (read_colmap_model), with each
image's camera to project them: every camera model has its lens camera.
"""

# Every class and function of the compiled module: the lens classes and their cameras are made
# from the library's list of lenses, so that each new lens appears here by itself.
from ._core import *  # noqa: F401,F403
from ._core import __version__ as __version__  # the "as" re-exports it for type checkers
