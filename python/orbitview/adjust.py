"""Bundle adjustment of a sparse model over any lens, for scipy.optimize.least_squares.

A BundleProblem holds a model's observations (every keypoint with a 3-D point) and lays out
the quantities it frees in one parameter vector: first each camera's chosen parameters (in the
order of its parameter_names), then each free image's pose as OpenCV's rotation vector and
translation (x_cam = R(rvec) X + tvec), then each free point's xyz. The residuals are two per
observation, projected minus keypoint in the model's pixels; the Jacobian is a CSR matrix of
the exact derivatives of every observation, whose pattern is jac_sparsity's.

    problem = BundleProblem(model, fixed_images=[model.images[0].id])
    fit = scipy.optimize.least_squares(problem.residuals, problem.x0, jac=problem.jacobian,
                                       x_scale="jac", method="trf")
"""

from __future__ import annotations

import collections.abc as abc

import numpy as np
import numpy.typing as npt
import scipy.sparse  # type: ignore[import]

from . import _core

__all__ = ["BundleProblem"]

_Floats = npt.NDArray[np.float64]
_Parameters = abc.Sequence[str] | abc.Mapping[int, abc.Sequence[str]] | None


def _masks(
    layout: _core.AdjustLayout, model: _core.ColmapModel, parameters: _Parameters
) -> list[int]:
    """Each camera's mask of free parameters from the names asked for."""
    if parameters is None:
        return []
    if isinstance(parameters, str):
        raise TypeError("parameters: expected a sequence of names or a mapping, got a str")
    names = [layout.parameter_names(index) for index in range(len(model.cameras))]
    if isinstance(parameters, abc.Mapping):
        wanted = _names_by_camera(model, names, parameters)
    else:
        wanted = [[name for name in parameters if name in own] for own in names]
        unused = set(parameters).difference(*(set(w) for w in wanted))
        if unused:
            raise ValueError(f"no camera has the parameter {sorted(unused)[0]!r}")
    return [sum(1 << own.index(name) for name in set(w)) for own, w in zip(names, wanted)]


def _names_by_camera(
    model: _core.ColmapModel,
    names: list[tuple[str, ...]],
    parameters: abc.Mapping[int, abc.Sequence[str]],
) -> list[list[str]]:
    ids = [camera.id for camera in model.cameras]
    missing = sorted(set(parameters) - set(ids))
    if missing:
        raise ValueError(f"parameters: the model has no camera {missing[0]}")
    wanted = []
    for camera_id, own in zip(ids, names):
        chosen = parameters.get(camera_id, ())
        if isinstance(chosen, str):
            raise TypeError(f"parameters[{camera_id}]: expected a sequence of names, got a str")
        for name in chosen:
            if name not in own:
                raise ValueError(f"camera {camera_id} has no parameter {name!r}: {own}")
        wanted.append(list(chosen))
    return wanted


def _flags(ids: npt.ArrayLike, fixed: abc.Iterable[int], what: str) -> npt.NDArray[np.bool_]:
    ids = np.asarray(ids, dtype=np.uint64)
    chosen = np.asarray(list(fixed), dtype=np.uint64)
    missing = np.setdiff1d(chosen, ids)
    if missing.size:
        raise ValueError(f"the model has no {what} {int(missing[0])}")
    return np.isin(ids, chosen)


class BundleProblem:
    """The residuals and exact sparse Jacobian of a model's observations.

    parameters: the free camera parameters, as names given to every camera that has them
    (e.g. ("fx", "fy", "cx", "cy", "k1", "k2")) or as a mapping from camera id to names;
    None fixes every camera's intrinsics. fixed_images and fixed_points: the ids whose pose
    or position stays the model's (fix at least one pose, and the scale, or the problem has a
    gauge freedom). An observation whose camera does not see its point at x has residual and
    Jacobian row zero; `unseen` counts them for the last evaluation.
    """

    def __init__(
        self,
        model: _core.ColmapModel,
        parameters: _Parameters = None,
        fixed_images: abc.Iterable[int] = (),
        fixed_points: abc.Iterable[int] = (),
    ) -> None:
        image_ids = [image.id for image in model.images]
        poses = _flags(image_ids, fixed_images, "image")
        points = _flags(model.point_ids, fixed_points, "point")
        names_only = _core.AdjustLayout(model, [], poses, points)
        masks = _masks(names_only, model, parameters)
        self._layout = _core.AdjustLayout(model, masks, poses, points)
        self._image_ids = image_ids
        self._start_points = np.array(model.points, dtype=np.float64)
        columns = self._layout.columns().reshape(-1, _core.AdjustLayout.block_width)
        self._mask = columns >= 0
        self._indices = columns[self._mask]
        self._indptr = np.concatenate(([0], np.cumsum(self._mask.sum(axis=1))))
        self._last: tuple[bytes, npt.NDArray[np.float64], npt.NDArray[np.float64], int] | None
        self._last = None

    @property
    def layout(self) -> _core.AdjustLayout:
        return self._layout

    @property
    def x0(self) -> npt.NDArray[np.float64]:
        """The parameter vector of the model as it is."""
        return self._layout.start_parameters()

    @property
    def shape(self) -> tuple[int, int]:
        """(residuals, parameters) of the Jacobian."""
        return (2 * self._layout.observation_count, self._layout.column_count)

    @property
    def unseen(self) -> int:
        return 0 if self._last is None else self._last[3]

    def _evaluate(self, x: npt.ArrayLike) -> tuple[_Floats, _Floats]:
        x = np.ascontiguousarray(x, dtype=np.float64)
        key = x.tobytes()
        if self._last is None or self._last[0] != key:
            residuals, blocks, unseen = self._layout.evaluate(x)
            self._last = (key, residuals, blocks, unseen)
        return self._last[1], self._last[2]

    def residuals(self, x: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """(2 N,): each observation's projected x and y minus its keypoint's, at x."""
        return self._evaluate(x)[0].copy()

    def jacobian(self, x: npt.ArrayLike) -> scipy.sparse.csr_matrix:
        """The (2 N, P) Jacobian of residuals at x, its entries at jac_sparsity's positions."""
        blocks = self._evaluate(x)[1].reshape(-1, _core.AdjustLayout.block_width)
        return scipy.sparse.csr_matrix(
            (blocks[self._mask], self._indices, self._indptr), shape=self.shape
        )

    @property
    def jac_sparsity(self) -> scipy.sparse.csr_matrix:
        """Ones where the Jacobian can be non-zero: for least_squares's jac_sparsity."""
        ones = np.ones(self._indices.size, dtype=np.int8)
        return scipy.sparse.csr_matrix((ones, self._indices, self._indptr), shape=self.shape)

    def image_camera(self, image_id: int, x: npt.ArrayLike) -> object:
        """The camera of an image at parameters x, with its lens."""
        if image_id not in self._image_ids:
            raise ValueError(f"the model has no image {image_id}")
        x = np.ascontiguousarray(x, dtype=np.float64)
        return self._layout.image_camera(self._image_ids.index(image_id), x)

    def points(self, x: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """(M, 3): every point of the model at x, the fixed ones where the model has them."""
        x = np.ascontiguousarray(x, dtype=np.float64)
        columns = np.asarray(self._layout.point_columns)
        out = np.array(self._start_points, dtype=np.float64)
        free = columns >= 0
        out[free] = x[columns[free][:, None] + np.arange(3)]
        return out
