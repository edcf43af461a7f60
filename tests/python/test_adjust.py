"""orbitview.adjust: the sparse Jacobian of a whole model is every observation's
project_jacobians, bit for bit, at the columns of the quantities it frees."""

import numpy as np
import pytest
import scipy.sparse
from scipy.spatial.transform import Rotation

import orbitview as ov
from conftest import bits
from orbitview.adjust import BundleProblem

CAMERAS = {
    4: ("PINHOLE", [700.0, 690.0, 600.0, 450.0]),
    7: ("OPENCV", [702.0, 701.0, 603.25, 447.75, -0.09, 0.015, 0.001, -0.0005]),
    9: ("OPENCV_FISHEYE", [420.0, 421.5, 600.5, 450.5, 0.02, -0.01, 0.003, -0.0004]),
}


def write_model(folder, poses, points, keypoints):
    """Text files of a sparse model; keypoints[i] lists image i's (x, y, point index)."""
    with open(folder / "cameras.txt", "w") as f:
        for camera_id, (model, params) in CAMERAS.items():
            f.write(f"{camera_id} {model} 1200 900 {' '.join(map(repr, params))}\n")
    tracks = {p: [] for p in range(len(points))}
    with open(folder / "images.txt", "w") as f:
        for i, (camera_id, rotation, translation) in enumerate(poses):
            x, y, z, w = Rotation.from_matrix(rotation).as_quat()
            pose = " ".join(map(repr, [w, x, y, z, *translation]))
            f.write(f"{10 + i} {pose} {camera_id} image{i}.png\n")
            f.write(" ".join(f"{u!r} {v!r} {20 + p}" for u, v, p in keypoints[i]) + "\n")
            tracks_of = [(p, k) for k, (_, _, p) in enumerate(keypoints[i])]
            for p, k in tracks_of:
                tracks[p].append(f"{10 + i} {k}")
    with open(folder / "points3D.txt", "w") as f:
        for p, xyz in enumerate(points):
            f.write(f"{20 + p} {' '.join(map(repr, xyz))} 128 128 128 0 {' '.join(tracks[p])}\n")
    return ov.read_colmap_model(folder)


@pytest.fixture(scope="module")
def model(tmp_path_factory):
    """Two images a camera round 60 points, each point's keypoint in every image that sees it."""
    rng = np.random.default_rng(5)
    points = rng.uniform(-1.5, 1.5, (60, 3))
    poses = []
    for camera_id in CAMERAS:
        for angle in rng.uniform(0, 2 * np.pi, 2):
            eye = np.array([6 * np.cos(angle), 6 * np.sin(angle), rng.uniform(-2, 2)])
            forward = -eye / np.linalg.norm(eye)
            right = np.cross(forward, [0.0, 0.0, 1.0])
            right /= np.linalg.norm(right)
            rotation = np.array([right, np.cross(forward, right), forward])
            poses.append((camera_id, rotation, -rotation @ eye))
    folder = tmp_path_factory.mktemp("model")
    empty = write_model(folder, poses, points, [[] for _ in poses])
    keypoints = []
    for image in empty.images:
        xy, _ = empty.image_camera(image.id).project(points)
        seen = np.flatnonzero(np.all((xy >= 0) & (xy <= [1200, 900]), axis=1))
        noisy = xy[seen] + rng.normal(0, 0.5, (seen.size, 2))
        keypoints.append([(u, v, p) for (u, v), p in zip(noisy, seen)])
    return write_model(folder, poses, points, keypoints)


CHOICES = [
    ("intrinsics fixed", dict()),
    ("one set of names for every camera, the first pose fixed",
     dict(parameters=["fx", "fy", "cx", "cy", "skew", "k1", "k3"], fixed_images=[10])),
    ("names by camera, some points fixed",
     dict(parameters={7: ["tauY", "cy"], 9: ["k4", "fx"]}, fixed_points=[20, 23, 41])),
    ("every pose fixed", dict(parameters=["fx"], fixed_images=range(10, 16))),
]


def expected_jacobian(model, problem, x):
    """The dense Jacobian from each image camera's project_jacobians, placed by hand."""
    layout = problem.layout
    images = layout.observation_images
    points = problem.points(x)[layout.observation_points]
    dense = np.zeros(problem.shape)
    residuals = np.zeros(problem.shape[0])
    for i, image in enumerate(model.images):
        rows = np.flatnonzero(images == i)
        camera = problem.image_camera(image.id, x)
        xy, d_point, d_pose, d_params = camera.project_jacobians(points[rows])
        keypoints = np.asarray(image.points2d)[np.asarray(image.point3d_ids) >= 0]
        residuals[2 * rows] = xy[:, 0] - keypoints[:, 0]
        residuals[2 * rows + 1] = xy[:, 1] - keypoints[:, 1]
        c = next(k for k, cam in enumerate(model.cameras) if cam.id == image.camera_id)
        first = layout.camera_columns[c]
        for r in range(2):
            out = dense[2 * rows + r]
            if first >= 0:
                free = layout.free_parameters(c)
                out[:, first:first + len(free)] = d_params[:, r, free]
            if layout.pose_columns[i] >= 0:
                out[:, layout.pose_columns[i]:layout.pose_columns[i] + 6] = d_pose[:, r]
            columns = np.asarray(layout.point_columns)[layout.observation_points[rows]]
            free_points = columns >= 0
            for e in range(3):
                out[free_points, columns[free_points] + e] = d_point[free_points, r, e]
            dense[2 * rows + r] = out
    return residuals, dense


@pytest.mark.parametrize("name, choice", CHOICES, ids=[c[0] for c in CHOICES])
def test_the_jacobian_is_project_jacobians_at_its_columns(model, name, choice):
    problem = BundleProblem(model, **choice)
    x = problem.x0 + 1e-3 * (np.arange(problem.shape[1]) % 7)
    residuals, dense = expected_jacobian(model, problem, x)
    jacobian = problem.jacobian(x)
    assert isinstance(jacobian, scipy.sparse.csr_matrix)
    assert np.array_equal(bits(problem.residuals(x)), bits(residuals))
    assert np.array_equal(bits(jacobian.toarray()), bits(dense))
    # The pattern is the Jacobian's and holds every non-zero entry; the pinhole's derivatives
    # that vanish for every camera are left out of both. What else is zero is zero by value: a
    # PINHOLE image's x does not change with ty nor its y with tx while its skew and distortion
    # stay zero, as they do unless freed.
    pattern = problem.jac_sparsity
    assert np.array_equal(pattern.indptr, jacobian.indptr)
    assert np.array_equal(pattern.indices, jacobian.indices)
    assert jacobian.has_sorted_indices
    assert not np.any((dense != 0) & (pattern.toarray() == 0))
    layout = problem.layout
    crossed = set()
    freed = layout.free_parameters(0) if layout.camera_columns[0] >= 0 else []
    if not set(freed) - {0, 1, 2, 3}:
        for o, i in enumerate(layout.observation_images):
            if model.images[i].camera_id == 4 and layout.pose_columns[i] >= 0:
                pose = layout.pose_columns[i]
                crossed |= {(2 * o, pose + 4), (2 * o + 1, pose + 3)}
    zero = np.nonzero((pattern.toarray() != 0) & (dense == 0))
    assert set(zip(*map(list, zero))) == crossed


def test_the_columns_follow_the_choices(model):
    problem = BundleProblem(model, parameters={7: ["k1", "fx"]}, fixed_images=[10, 13],
                            fixed_points=[20])
    layout = problem.layout
    # Cameras first (only camera 7's two, in the order of its names), then poses, then points.
    assert list(layout.camera_columns) == [-1, 0, -1]
    assert layout.free_parameters(1) == [0, 5]
    assert list(layout.pose_columns) == [-1, 2, 8, -1, 14, 20]
    assert layout.point_columns[0] == -1 and layout.point_columns[1] == 26
    assert problem.shape[1] == 26 + 3 * 59
    assert np.array_equal(problem.points(problem.x0), model.points)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(parameters=["focal"]), ValueError, "no camera has the parameter 'focal'"),
    (dict(parameters={4: ["k9"]}), ValueError, "camera 4 has no parameter 'k9'"),
    (dict(parameters={5: ["fx"]}), ValueError, "no camera 5"),
    (dict(parameters="fx"), TypeError, "got a str"),
    (dict(fixed_images=[99]), ValueError, "no image 99"),
    (dict(fixed_points=[19]), ValueError, "no point 19"),
])
def test_bad_choices(model, kwargs, error, message):
    with pytest.raises(error, match=message):
        BundleProblem(model, **kwargs)


def test_a_wrong_parameter_vector_is_a_value_error(model):
    problem = BundleProblem(model)
    with pytest.raises(ValueError, match="expected 216 parameters"):
        problem.residuals(np.zeros(3))
