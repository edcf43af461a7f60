"""An exact pixel camera over NumPy arrays.

Every number is IEEE double arithmetic with each product and sum rounded on
its own, so results are the same bits as the C++ library's on any machine.
Cameras come from a look-at, an image plane, OpenCV's K, R and t (with lens
distortion: DistortedPinhole; with a fisheye lens: FisheyeCamera) or OpenGL's
matrices, and project NumPy arrays of points in one call, draw point clouds
into depth and index images with occlusion (rasterise) and sample photos at
the points (sample_colours). Images are undistorted or reprojected from one
camera to another through maps (build_map, undistorted_camera, remap), and a
whole sparse model with its images by orbitview.undistort.undistort_model. Sparse models are read into NumPy arrays
(read_colmap_model), with each image's camera to project them.
"""

from ._core import (
    Camera,
    ColmapCamera,
    ColmapImage,
    ColmapModel,
    DistortedPinhole,
    Distortion,
    Fisheye,
    FisheyeCamera,
    ImagePoint,
    OrbitFrame,
    Plane,
    Ray,
    Vec3,
    __version__ as __version__,  # the "as" re-exports it for type checkers
    build_map,
    opencv_maps,
    rasterise,
    read_colmap_model,
    read_image,
    read_transforms_json,
    remap,
    rodrigues_from_rotation,
    rotation_from_rodrigues,
    sample_colours,
    transfer_points,
    undistort_image_file,
    undistorted_camera,
    undistorted_model,
    write_image,
)

__all__ = [
    "Camera",
    "ColmapCamera",
    "ColmapImage",
    "ColmapModel",
    "DistortedPinhole",
    "Distortion",
    "Fisheye",
    "FisheyeCamera",
    "ImagePoint",
    "OrbitFrame",
    "Plane",
    "Ray",
    "Vec3",
    "build_map",
    "opencv_maps",
    "rasterise",
    "read_colmap_model",
    "read_image",
    "read_transforms_json",
    "remap",
    "rodrigues_from_rotation",
    "rotation_from_rodrigues",
    "sample_colours",
    "transfer_points",
    "undistort_image_file",
    "undistorted_camera",
    "undistorted_model",
    "write_image",
]
