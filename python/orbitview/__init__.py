"""An exact pixel camera over NumPy arrays.

Every number is IEEE double arithmetic with each product and sum rounded on
its own, so results are the same bits as the C++ library's on any machine.
Cameras come from a look-at, an image plane, OpenCV's K, R and t (with lens
distortion: DistortedPinhole) or OpenGL's matrices, and project NumPy arrays
of points in one call.
"""

from ._core import (
    Camera,
    DistortedPinhole,
    Distortion,
    ImagePoint,
    OrbitFrame,
    Plane,
    Ray,
    Vec3,
    __version__ as __version__,  # the "as" re-exports it for type checkers
    rodrigues_from_rotation,
    rotation_from_rodrigues,
)

__all__ = [
    "Camera",
    "DistortedPinhole",
    "Distortion",
    "ImagePoint",
    "OrbitFrame",
    "Plane",
    "Ray",
    "Vec3",
    "rodrigues_from_rotation",
    "rotation_from_rodrigues",
]
