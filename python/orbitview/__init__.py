"""An exact pixel camera over NumPy arrays.

Every number is IEEE double arithmetic with each product and sum rounded on
its own, so results are the same bits as the C++ library's on any machine.
"""

from ._core import Camera, ImagePoint, OrbitFrame, Plane, Ray, Vec3

__all__ = ["Camera", "ImagePoint", "OrbitFrame", "Plane", "Ray", "Vec3"]
