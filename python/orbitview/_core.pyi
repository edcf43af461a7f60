import os
from typing import Any, ClassVar, Iterator, Literal, Sequence, SupportsFloat, Union, overload

import numpy as np
import numpy.typing as npt

# Anything with three numbers: a Vec3, a sequence or an array of three.
_Vec3Like = Union["Vec3", Sequence[SupportsFloat], npt.NDArray[Any]]
# An array of numbers, or anything NumPy makes one of; the shape is in each docstring.
_ArrayLike = npt.ArrayLike
_FloatArray = npt.NDArray[np.float64]
_BoolArray = npt.NDArray[np.bool_]
_IntArray = npt.NDArray[np.int64]
_Float32Array = npt.NDArray[np.float32]

# Every camera: the one without a lens and every lens camera of the library's list (the built
# package's stubs name them all).
_AnyCamera = Camera | DistortedPinhole | FisheyeCamera

# The project's version, as CMake's project() gives it.
__version__: str

class Vec3:
    x: float
    y: float
    z: float
    @overload
    def __init__(self, x: float, y: float, z: float) -> None: ...
    @overload
    def __init__(self, xyz: _Vec3Like) -> None: ...
    def __add__(self, other: _Vec3Like) -> Vec3: ...
    def __sub__(self, other: _Vec3Like) -> Vec3: ...
    def __mul__(self, s: float) -> Vec3: ...
    def __rmul__(self, s: float) -> Vec3: ...
    def __truediv__(self, s: float) -> Vec3: ...
    def dot(self, other: _Vec3Like) -> float: ...
    def cross(self, other: _Vec3Like) -> Vec3: ...
    def length(self) -> float: ...
    def squared_length(self) -> float: ...
    def distance(self, other: _Vec3Like) -> float: ...
    def squared_distance(self, other: _Vec3Like) -> float: ...
    def normalized(self) -> Vec3: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> float: ...
    def __iter__(self) -> Iterator[float]: ...
    def __array__(self, dtype: Any = None) -> _FloatArray: ...
    def __eq__(self, other: object) -> bool: ...
    def __copy__(self) -> Vec3: ...
    def __deepcopy__(self, memo: Any) -> Vec3: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class Plane:
    normal: Vec3
    d: float
    def __init__(self, normal: _Vec3Like, d: float) -> None: ...
    def value(self, point: _Vec3Like) -> float: ...
    def __iter__(self) -> Iterator[Any]: ...
    def __copy__(self) -> Plane: ...
    def __deepcopy__(self, memo: Any) -> Plane: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class Ray:
    origin: Vec3
    direction: Vec3
    def __init__(self, origin: _Vec3Like, direction: _Vec3Like) -> None: ...
    def __iter__(self) -> Iterator[Vec3]: ...
    def __copy__(self) -> Ray: ...
    def __deepcopy__(self, memo: Any) -> Ray: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class ImagePoint:
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    @property
    def depth(self) -> float: ...
    @property
    def z_over_w(self) -> float: ...
    def __iter__(self) -> Iterator[float]: ...
    def __copy__(self) -> ImagePoint: ...
    def __deepcopy__(self, memo: Any) -> ImagePoint: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class OrbitFrame:
    right: Vec3
    up: Vec3
    back: Vec3
    def __init__(self) -> None: ...
    def rotate(self, a: float, b: float) -> None: ...
    def orthogonalize(self) -> None: ...
    def normalize(self) -> None: ...
    def __copy__(self) -> OrbitFrame: ...
    def __deepcopy__(self, memo: Any) -> OrbitFrame: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class Camera:
    @staticmethod
    def look_at(eye: _Vec3Like, target: _Vec3Like, up: _Vec3Like) -> Camera: ...
    @staticmethod
    def central(
        eye: _Vec3Like, origin: _Vec3Like, u: _Vec3Like, v: _Vec3Like, width: int, height: int
    ) -> Camera: ...
    @staticmethod
    def parallel(
        origin: _Vec3Like, u: _Vec3Like, v: _Vec3Like, w: _Vec3Like, width: int, height: int
    ) -> Camera: ...
    @staticmethod
    def from_pinhole(
        K: _ArrayLike, rotation: _ArrayLike, tvec: _ArrayLike, width: int, height: int
    ) -> Camera:
        """K (3, 3), rotation (3, 3) or rvec of 3, tvec of 3."""
    @staticmethod
    def from_gl(
        projection: _ArrayLike, model_view: _ArrayLike, width: int, height: int
    ) -> Camera:
        """16 values each in OpenGL's memory order, (4, 4) or (16,)."""
    def to_pinhole(self) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """K (3, 3), R (3, 3), tvec (3, 1)."""
    def set_vertical_field_of_view(self, width: int, height: int, fov_degrees: float) -> None: ...
    def is_usable(self) -> bool: ...
    def unusable_reason(self) -> str | None: ...
    @property
    def eye(self) -> Vec3: ...
    @property
    def origin(self) -> Vec3: ...
    @property
    def u(self) -> Vec3: ...
    @property
    def v(self) -> Vec3: ...
    @property
    def w(self) -> Vec3: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def perspective(self) -> bool: ...
    @property
    def world_to_image(self) -> _FloatArray:
        """(4, 4), rows as written."""
    def set_field_of_view(self, width: int, height: int, fov_degrees: float) -> None: ...
    def set_field_of_view_flipped(self, width: int, height: int, fov_degrees: float) -> None: ...
    def flip_vertical(self) -> None: ...
    def set_sub_window(self, width: int, height: int, x0: int, y0: int) -> None: ...
    def make_orthographic(self) -> None: ...
    def border_plane(self, side: int) -> Plane: ...
    def to_gl_projection(self, z_near: float, z_far: float) -> _FloatArray:
        """(4, 4) in OpenGL's memory order: row i is column i of the matrix."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[False] = False,
        out: tuple[_FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[True],
        out: tuple[_FloatArray, _FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,), z_over_w (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: bool,
        out: tuple[_FloatArray, ...] | None = None,
    ) -> tuple[_FloatArray, _FloatArray] | tuple[_FloatArray, _FloatArray, _FloatArray]: ...
    def project_point(self, point: _Vec3Like) -> ImagePoint: ...
    def unproject(self, pixels: _ArrayLike) -> tuple[_FloatArray, _FloatArray]:
        """pixels (N, 2) -> origins (N, 3), directions (N, 3)."""
    def unproject_point(self, x: float, y: float) -> Ray: ...
    @property
    def parameter_names(self) -> tuple[str, ...]:
        """The names of d_params's columns: fx, fy, cx, cy, skew, then the lens's."""
    def project_jacobians(
        self, points: _ArrayLike
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), d_point (N, 2, 3), d_pose (N, 2, 6), d_params (N, 2, P)."""
    def resized(self, width: int, height: int) -> Camera:
        """The camera of the image resized to width x height pixels."""
    def cropped(self, x: int, y: int, width: int, height: int) -> Camera:
        """The camera of the crop of width x height pixels at pixel (x, y)."""
    def __copy__(self) -> Camera: ...
    def __deepcopy__(self, memo: Any) -> Camera: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class Distortion:
    inverse_tolerance: ClassVar[float]
    def __init__(self, coefficients: _ArrayLike | None = None) -> None:
        """0, 4, 5, 8, 12 or 14 values in OpenCV's order, any shape."""
    @property
    def coefficients(self) -> _FloatArray:
        """(14,) in OpenCV's order."""
    @property
    def valid_radius(self) -> float: ...
    def is_finite(self) -> bool: ...
    def distort(self, points: _ArrayLike) -> _FloatArray:
        """(N, 2) -> (N, 2), normalised coordinates."""
    def undistort(self, points: _ArrayLike) -> tuple[_FloatArray, _BoolArray]:
        """(N, 2) -> points (N, 2), valid (N,)."""
    def within_valid_radius(self, points: _ArrayLike) -> _BoolArray:
        """(N, 2) -> (N,)."""
    def __copy__(self) -> Distortion: ...
    def __deepcopy__(self, memo: Any) -> Distortion: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class DistortedPinhole:
    def __init__(
        self,
        K: _ArrayLike,
        distortion: Distortion | _ArrayLike | None,
        rotation: _ArrayLike,
        tvec: _ArrayLike,
        width: int,
        height: int,
    ) -> None: ...
    @property
    def camera(self) -> Camera: ...
    @property
    def distortion(self) -> Distortion: ...
    def to_pinhole(self) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """K (3, 3), R (3, 3), tvec (3, 1)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[False] = False,
        out: tuple[_FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[True],
        out: tuple[_FloatArray, _FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,), z_over_w (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: bool,
        out: tuple[_FloatArray, ...] | None = None,
    ) -> tuple[_FloatArray, _FloatArray] | tuple[_FloatArray, _FloatArray, _FloatArray]: ...
    def project_point(self, point: _Vec3Like) -> ImagePoint: ...
    def in_view(self, points: _ArrayLike) -> _BoolArray:
        """points (N, 3) -> (N,) bool: the lens sees the point where project puts it."""
    def undistort(self, pixels: _ArrayLike) -> tuple[_FloatArray, _BoolArray]:
        """pixels (N, 2) -> normalised points (N, 2), valid (N,)."""
    def unproject(self, pixels: _ArrayLike) -> tuple[_FloatArray, _FloatArray, _BoolArray]:
        """pixels (N, 2) -> origins (N, 3), directions (N, 3), valid (N,)."""
    @property
    def parameter_names(self) -> tuple[str, ...]:
        """The names of d_params's columns: fx, fy, cx, cy, skew, then the lens's."""
    def project_jacobians(
        self, points: _ArrayLike
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), d_point (N, 2, 3), d_pose (N, 2, 6), d_params (N, 2, P)."""
    def resized(self, width: int, height: int) -> DistortedPinhole:
        """The camera of the image resized to width x height pixels."""
    def cropped(self, x: int, y: int, width: int, height: int) -> DistortedPinhole:
        """The camera of the crop of width x height pixels at pixel (x, y)."""
    def __copy__(self) -> DistortedPinhole: ...
    def __deepcopy__(self, memo: Any) -> DistortedPinhole: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class Fisheye:
    inverse_tolerance: ClassVar[float]
    def __init__(self, coefficients: _ArrayLike | None = None) -> None:
        """k1, k2, k3, k4 of OpenCV's fisheye model, any shape."""
    @property
    def coefficients(self) -> _FloatArray:
        """(4,)."""
    @property
    def valid_angle(self) -> float: ...
    def is_finite(self) -> bool: ...
    def distort(self, points: _ArrayLike) -> _FloatArray:
        """(N, 2) -> (N, 2), normalised coordinates."""
    def undistort(self, points: _ArrayLike) -> tuple[_FloatArray, _BoolArray]:
        """(N, 2) -> points (N, 2), valid (N,)."""
    def __copy__(self) -> Fisheye: ...
    def __deepcopy__(self, memo: Any) -> Fisheye: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

class FisheyeCamera:
    def __init__(
        self,
        K: _ArrayLike,
        distortion: Fisheye | _ArrayLike | None,
        rotation: _ArrayLike,
        tvec: _ArrayLike,
        width: int,
        height: int,
    ) -> None: ...
    @property
    def camera(self) -> Camera: ...
    @property
    def distortion(self) -> Fisheye: ...
    def to_pinhole(self) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """K (3, 3), R (3, 3), tvec (3, 1)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[False] = False,
        out: tuple[_FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: Literal[True],
        out: tuple[_FloatArray, _FloatArray, _FloatArray] | None = None,
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), depth (N,), z_over_w (N,)."""
    @overload
    def project(
        self,
        points: _ArrayLike,
        z_over_w: bool,
        out: tuple[_FloatArray, ...] | None = None,
    ) -> tuple[_FloatArray, _FloatArray] | tuple[_FloatArray, _FloatArray, _FloatArray]: ...
    def project_point(self, point: _Vec3Like) -> ImagePoint: ...
    def in_view(self, points: _ArrayLike) -> _BoolArray:
        """points (N, 3) -> (N,) bool: the lens sees the point where project puts it."""
    def undistort(self, pixels: _ArrayLike) -> tuple[_FloatArray, _BoolArray]:
        """pixels (N, 2) -> normalised points (N, 2), valid (N,)."""
    def unproject(self, pixels: _ArrayLike) -> tuple[_FloatArray, _FloatArray, _BoolArray]:
        """pixels (N, 2) -> origins (N, 3), directions (N, 3), valid (N,)."""
    @property
    def parameter_names(self) -> tuple[str, ...]:
        """The names of d_params's columns: fx, fy, cx, cy, skew, then the lens's."""
    def project_jacobians(
        self, points: _ArrayLike
    ) -> tuple[_FloatArray, _FloatArray, _FloatArray, _FloatArray]:
        """points (N, 3) -> xy (N, 2), d_point (N, 2, 3), d_pose (N, 2, 6), d_params (N, 2, P)."""
    def resized(self, width: int, height: int) -> FisheyeCamera:
        """The camera of the image resized to width x height pixels."""
    def cropped(self, x: int, y: int, width: int, height: int) -> FisheyeCamera:
        """The camera of the crop of width x height pixels at pixel (x, y)."""
    def __copy__(self) -> FisheyeCamera: ...
    def __deepcopy__(self, memo: Any) -> FisheyeCamera: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...

def rotation_from_rodrigues(rvec: _ArrayLike) -> _FloatArray:
    """3 values -> (3, 3)."""

def rodrigues_from_rotation(R: _ArrayLike) -> _FloatArray:
    """(3, 3) -> (3, 1)."""

class ColmapCamera:
    @property
    def id(self) -> int: ...
    @property
    def model(self) -> str: ...
    @property
    def model_id(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def params(self) -> _FloatArray:
        """(n,) in the model's order, a writable view."""

class ColmapImage:
    @property
    def id(self) -> int: ...
    @property
    def camera_id(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def rotation(self) -> _FloatArray:
        """World-to-camera quaternion (w, x, y, z), (4,)."""
    @property
    def translation(self) -> _FloatArray:
        """World-to-camera translation, (3,)."""
    @property
    def points2d(self) -> _FloatArray:
        """Keypoints (K, 2), top-left image corner at (0, 0)."""
    @property
    def point3d_ids(self) -> npt.NDArray[np.int64]:
        """(K,), -1 for a keypoint without a 3-D point."""

class ColmapModel:
    @property
    def cameras(self) -> list[ColmapCamera]: ...
    @property
    def images(self) -> list[ColmapImage]: ...
    @property
    def point_ids(self) -> npt.NDArray[np.uint64]: ...
    @property
    def points(self) -> _FloatArray:
        """(N, 3) world coordinates."""
    @property
    def colors(self) -> npt.NDArray[np.uint8]:
        """(N, 3) RGB."""
    @property
    def errors(self) -> _FloatArray: ...
    @property
    def track_starts(self) -> npt.NDArray[np.uint64]:
        """(N + 1,): the track of point i is track_starts[i]:track_starts[i + 1]."""
    @property
    def track_image_ids(self) -> npt.NDArray[np.uint32]: ...
    @property
    def track_point2d(self) -> npt.NDArray[np.uint32]: ...
    def image_camera(self, image_id: int) -> DistortedPinhole | FisheyeCamera: ...
    def __copy__(self) -> ColmapModel: ...
    def __deepcopy__(self, memo: Any) -> ColmapModel: ...
    def __getstate__(self) -> tuple[int, bytes]: ...
    def __setstate__(self, state: tuple[int, bytes]) -> None: ...
    def write(self, folder: str | os.PathLike[str], binary: bool = True) -> None: ...
    def write_transforms_json(self, path: str | os.PathLike[str]) -> None: ...

class AdjustLayout:
    """A sparse model's observations and the columns of its free quantities."""

    block_width: ClassVar[int]
    def __init__(
        self,
        model: ColmapModel,
        free_parameters: Sequence[int] = [],
        fixed_poses: _ArrayLike = (),
        fixed_points: _ArrayLike = (),
    ) -> None: ...
    @property
    def column_count(self) -> int: ...
    @property
    def observation_count(self) -> int: ...
    @property
    def observation_images(self) -> _IntArray: ...
    @property
    def observation_points(self) -> _IntArray: ...
    @property
    def camera_columns(self) -> list[int]: ...
    @property
    def pose_columns(self) -> list[int]: ...
    @property
    def point_columns(self) -> list[int]: ...
    def free_parameters(self, camera: int) -> list[int]: ...
    def parameter_names(self, camera: int) -> tuple[str, ...]: ...
    def start_parameters(self) -> _FloatArray: ...
    def columns(self) -> _IntArray:
        """(N, 2, block_width): the column of each block entry, -1 for none."""
    def evaluate(self, x: _ArrayLike) -> tuple[_FloatArray, _FloatArray, int]:
        """residuals (2 N,), blocks (N, 2, block_width), the count of unseen observations."""
    def image_camera(self, image: int, x: _ArrayLike) -> _AnyCamera: ...

def read_colmap_model(folder: str | os.PathLike[str]) -> ColmapModel: ...
def read_transforms_json(path: str | os.PathLike[str]) -> ColmapModel: ...

class LensFit:
    @property
    def camera(self) -> _AnyCamera:
        """The fitted camera, at the source's pose and image size."""
    @property
    def colmap_camera(self) -> ColmapCamera: ...
    @property
    def model(self) -> str: ...
    @property
    def params(self) -> _FloatArray:
        """(n,) in the model's order."""
    @property
    def max_error(self) -> float:
        """Pixels, over every pixel centre both cameras see."""
    @property
    def rms_error(self) -> float: ...
    @property
    def grid_rms_error(self) -> float: ...
    @property
    def unseen_fraction(self) -> float:
        """Of the source's valid pixels, those the fitted camera cannot see."""
    @property
    def valid_pixels(self) -> int: ...
    @property
    def seen_pixels(self) -> int: ...
    @property
    def converged(self) -> bool: ...
    @property
    def iterations(self) -> int: ...

def fit_lens(
    camera: _AnyCamera,
    model: str,
    *,
    grid_columns: int = 64,
    grid_rows: int = 0,
    max_iterations: int = 100,
    max_field_angle: float = 4.0,
) -> LensFit:
    """The model's parameters (e.g. "EUCM") that best reproduce the camera."""

@overload
def rasterise(
    camera: _AnyCamera,
    points: _ArrayLike,
    *,
    threads: int = 1,
    relative_tolerance: float = 0.0,
    depth: Literal["z", "range"] = "z",
    visibility: Literal[True] = True,
    out: tuple[_FloatArray, _IntArray, _BoolArray] | None = None,
) -> tuple[_FloatArray, _IntArray, _BoolArray]:
    """points (N, 3) -> depth (H, W), index (H, W), visible (N,)."""

@overload
def rasterise(
    camera: _AnyCamera,
    points: _ArrayLike,
    *,
    threads: int = 1,
    relative_tolerance: float = 0.0,
    depth: Literal["z", "range"] = "z",
    visibility: Literal[False],
    out: tuple[_FloatArray, _IntArray] | None = None,
) -> tuple[_FloatArray, _IntArray]:
    """points (N, 3) -> depth (H, W), index (H, W)."""

def sample_colours(
    image: _ArrayLike,
    xy: _ArrayLike,
    visible: _ArrayLike | None = None,
    mode: Literal["nearest", "bilinear"] = "bilinear",
) -> _Float32Array:
    """image (H, W) or (H, W, C), xy (N, 2) -> (N,) or (N, C) float32."""


def build_map(source: _AnyCamera, target: _AnyCamera, threads: int = 0) -> _FloatArray:
    """The target's (H, W, 2) map of source image points, NaN where unseen."""

def transfer_points(
    from_camera: _AnyCamera, to_camera: _AnyCamera, points: _ArrayLike, threads: int = 0
) -> _FloatArray:
    """Image points (N, 2) of from_camera -> (N, 2) of to_camera, NaN where unseen."""

def opencv_maps(map: _ArrayLike) -> tuple[_Float32Array, _Float32Array]:
    """map (H, W, 2) -> map_x (H, W), map_y (H, W) float32 for cv2.remap."""

def build_opencv_maps(
    source: _AnyCamera, target: _AnyCamera, threads: int = 0
) -> tuple[_Float32Array, _Float32Array]:
    """build_map straight into map_x (H, W), map_y (H, W) float32 for cv2.remap."""

def build_undistort_map(
    source: _AnyCamera,
    new_k: _ArrayLike,
    size: tuple[int, int] | None = None,
    threads: int = 0,
) -> _FloatArray:
    """The (H, W, 2) map of the source's undistorted image of new_k (3, 3), NaN where unseen."""

def build_undistort_opencv_maps(
    source: _AnyCamera,
    new_k: _ArrayLike,
    size: tuple[int, int] | None = None,
    threads: int = 0,
) -> tuple[_Float32Array, _Float32Array]:
    """build_undistort_map straight into map_x (H, W), map_y (H, W) float32 for cv2.remap."""

def undistorted_camera(
    source: _AnyCamera,
    alpha: float = 0.0,
    width: int | None = None,
    height: int | None = None,
    border_step: float = 0.25,
    max_field_angle: float = ...,
    keep: Literal["size", "focal_length"] = "size",
    min_scale: float = 0.2,
    max_scale: float = 2.0,
    max_image_size: int = 0,
    centred_principal_point: bool = False,
) -> Camera:
    """A pinhole Camera for the source's undistorted image; alpha 0 all valid, 1 all kept."""

def pinhole_views(
    source: _AnyCamera,
    faces: int = 5,
    rotations: _ArrayLike | None = None,
    size: int = 0,
) -> list[tuple[str, Camera]]:
    """The source as pinhole views sharing its centre: cube faces (5 or 6) or given rotations."""

def remap(
    image: _ArrayLike,
    map: _ArrayLike,
    interpolation: Literal["nearest", "bilinear"] = "bilinear",
    border_value: float | Sequence[float] = 0.0,
    threads: int = 0,
) -> npt.NDArray[Any]:
    """image (h, w[, C]) uint8 or float32 sampled at map (H, W, 2) -> (H, W[, C])."""

def processor_count() -> int:
    """The processors this process may run on (its affinity): what threads=0 means."""

def undistorted_model(
    model: ColmapModel,
    alpha: float = 0.0,
    keep: Literal["size", "focal_length"] = "size",
    min_scale: float = 0.2,
    max_scale: float = 2.0,
    max_image_size: int = 0,
    centred_principal_point: bool = False,
) -> ColmapModel:
    """The model with PINHOLE cameras and keypoints moved into the undistorted images."""

def views_model(
    model: ColmapModel,
    faces: int = 5,
    rotations: _ArrayLike | None = None,
    size: int = 0,
) -> ColmapModel:
    """The model as its cameras' pinhole views see it, the views of an image sharing a rig."""

def undistort_model_views(
    model: ColmapModel,
    images_dir: str | os.PathLike[str],
    out_dir: str | os.PathLike[str],
    faces: int = 5,
    rotations: _ArrayLike | None = None,
    size: int = 0,
    interpolation: Literal["nearest", "bilinear"] = "bilinear",
    threads: int = 0,
    jpeg_quality: int = 95,
    model_dir: str | os.PathLike[str] | None = None,
    overwrite: bool = False,
) -> None:
    """views_model written into out_dir/sparse and out_dir/images/VIEW/NAME."""

def undistort_image_file(
    model: ColmapModel,
    undistorted: ColmapModel,
    index: int,
    images_dir: str | os.PathLike[str],
    out_images_dir: str | os.PathLike[str],
    interpolation: Literal["nearest", "bilinear"] = "bilinear",
    threads: int = 0,
    jpeg_quality: int = 95,
    scale_images: bool = False,
    overwrite: bool = False,
) -> None:
    """Undistorts image number index of model into out_images_dir."""

def check_model_undistortion(
    model: ColmapModel,
    images_dir: str | os.PathLike[str],
    out_dir: str | os.PathLike[str],
    model_dir: str | os.PathLike[str] | None = None,
    overwrite: bool = False,
) -> None:
    """Raises ValueError where undistorting model into out_dir would harm the inputs."""

def parse_shard(text: str) -> tuple[int, int]:
    """"i/n" -> (i, n), 1 <= i <= n."""

def shard_images(model: ColmapModel, index: int, count: int, images: Sequence[int] | None = None) -> list[int]:
    """The positions of shard index of count of images (all by default), by sorted image id."""

def listed_images(model: ColmapModel, list_file: str | os.PathLike[str]) -> list[int]:
    """The positions of the images a list file names, one a line."""

def model_part(model: ColmapModel, images: Sequence[int]) -> ColmapModel:
    """The model of a part: its images, their cameras and unused ones, every point."""

def with_own_tracks(model: ColmapModel) -> ColmapModel:
    """Every track cut to the model's own images; points without one removed."""

def merged_model(model: ColmapModel, parts: Sequence[ColmapModel], part_names: Sequence[str] | None = None) -> ColmapModel:
    """The whole undistorted model from its parts' own models."""

def model_part_name(list_file: str | os.PathLike[str] | None = None, shard: tuple[int, int] | None = None) -> str:
    """The part's folder name under out_dir/parts."""

def check_model_part_undistortion(
    model: ColmapModel,
    images: Sequence[int],
    images_dir: str | os.PathLike[str],
    out_dir: str | os.PathLike[str],
    part_name: str,
    model_dir: str | os.PathLike[str] | None = None,
    overwrite: bool = False,
    jpeg_quality: int = 95,
) -> None:
    """Raises ValueError where undistorting a part into out_dir would harm the inputs."""

def merge_model_parts(
    model: ColmapModel,
    out_dir: str | os.PathLike[str],
    overwrite: bool = False,
    model_dir: str | os.PathLike[str] | None = None,
) -> None:
    """Merges out_dir/parts/* into out_dir/sparse."""

def read_image(path: str | os.PathLike[str]) -> npt.NDArray[np.uint8]:
    """A PNG or JPEG file -> uint8 (H, W) or (H, W, C)."""

def write_image(path: str | os.PathLike[str], image: _ArrayLike, jpeg_quality: int = 95) -> None:
    """uint8 (H, W) or (H, W, C) -> a PNG or JPEG file by the name's extension."""
