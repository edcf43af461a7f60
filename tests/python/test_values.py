"""Values in and out of the module: Vec3 conversions, the documented numbers
of the camera, and the OpenGL matrix checked by GLU's own gluProject."""

import copy
import ctypes
import ctypes.util
import pickle

import numpy as np
import pytest

import orbitview as ov
from conftest import bits, look_at_camera


@pytest.mark.parametrize(
    "given",
    [
        ov.Vec3(1.0, -2.5, 3.0),
        (1, -2.5, 3),
        [1.0, -2.5, 3.0],
        np.array([1.0, -2.5, 3.0]),
        np.array([[1], [-2.5], [3]], dtype=np.float32),  # a column, as cv2 gives tvec
        np.array([1, -2.5, 3], dtype=">f8")[::-1][::-1],
    ],
    ids=["Vec3", "tuple", "list", "array", "float32 column", "big-endian view"],
)
def test_anything_with_three_numbers_is_a_vec3(given):
    v = ov.Vec3(given)
    assert (v.x, v.y, v.z) == (1.0, -2.5, 3.0)
    assert ov.Vec3(0, 0, 0) + given == ov.Vec3(1.0, -2.5, 3.0)


def test_a_vec3_turns_back_into_numbers():
    v = ov.Vec3(3, 0, 4).normalized()
    assert tuple(v) == (0.6000000000000001, 0.0, 0.8)
    assert np.asarray(v).dtype == np.float64
    assert np.array_equal(np.asarray(v, dtype=np.float32), np.float32([0.6, 0, 0.8]))
    assert eval(repr(v), {"Vec3": ov.Vec3}) == v
    assert pickle.loads(pickle.dumps(v)) == v
    assert v[-1] == v[2] == 0.8
    with pytest.raises(IndexError):
        v[3]


def test_vec3_arithmetic_rounds_as_the_library_does():
    # Division multiplies by the reciprocal, rounded once.
    assert (ov.Vec3(3, 0, 4) / 5).x == 0.6000000000000001
    assert ov.Vec3(1, 0, 0).cross((0, 1, 0)) == ov.Vec3(0, 0, 1)
    assert ov.Vec3(0, 0, 0).normalized().x != ov.Vec3(0, 0, 0).normalized().x  # NaN


def documented_camera():
    return ov.Camera.central((0, 0, 5), (-5, -3.75, 0), (1 / 64, 0, 0), (0, 1 / 64, 0), 640, 480)


def test_border_planes_of_the_documented_camera():
    camera = documented_camera()
    expected = {
        0: ((320, 0, -320), 1600),
        1: ((-320, 0, -320), 1600),
        2: ((0, 320, -240), 1200),
        3: ((0, -320, -240), 1200),
        4: ((320, 0, -320), 1600),
    }
    for side, (normal, d) in expected.items():
        plane = camera.border_plane(side)
        assert tuple(plane.normal) == normal and plane.d == d
        assert plane.value(camera.eye) == 0 and plane.value((0, 0, 0)) > 0


def test_gl_projection_is_in_opengl_memory_order():
    values = documented_camera().to_gl_projection(1.0, 100.0)
    expected = [1, 0, 0, 0, 0, 4 / 3, 0, 0, 0, 0, -101 / 99, -1, 0, 0, 305 / 99, 5]
    assert values.shape == (4, 4) and values.flags.c_contiguous
    np.testing.assert_allclose(values.ravel(), expected, rtol=1e-15, atol=0)


def glu_project(point, projection, width, height):
    """GLU's own gluProject, reading the matrix from the array's memory as GL would."""
    glu = ctypes.CDLL(ctypes.util.find_library("GLU"))
    double_p = ctypes.POINTER(ctypes.c_double)
    glu.gluProject.argtypes = [ctypes.c_double] * 3 + [double_p, double_p,
                                                       ctypes.POINTER(ctypes.c_int)] + [double_p] * 3
    identity = np.eye(4)
    viewport = (ctypes.c_int * 4)(0, 0, width, height)
    window = [ctypes.c_double() for _ in range(3)]
    ok = glu.gluProject(*map(float, point), identity.ctypes.data_as(double_p),
                        projection.ctypes.data_as(double_p), viewport,
                        *[ctypes.byref(w) for w in window])
    assert ok == 1
    return np.array([w.value for w in window])


@pytest.mark.parametrize("flipped", [False, True])
def test_glu_puts_points_where_the_camera_does_with_the_gl_projection(flipped):
    camera = ov.Camera.look_at((2.0, -1.0, 6.0), (0.2, 0.1, 0.0), (0.1, 1.0, 0.2))
    if flipped:
        camera.set_field_of_view_flipped(640, 480, 55.0)
    else:
        camera.set_field_of_view(640, 480, 55.0)
    projection = camera.to_gl_projection(0.5, 50.0)
    points = np.random.default_rng(2).uniform(-2, 2, size=(50, 3))
    xy, depth = camera.project(points)

    for point, pixel, d in zip(points, xy, depth):
        window = glu_project(point, projection, 640, 480)
        np.testing.assert_allclose(window[:2], pixel, rtol=0, atol=1e-9)
        expected_z = ((50.5 / 49.5 + (-50.0 / 49.5) / d) + 1) / 2
        assert window[2] == pytest.approx(expected_z, abs=1e-12)


def test_world_to_image_rows_as_written():
    camera = look_at_camera()
    m = camera.world_to_image
    point = np.array([0.4, -0.3, 1.1])
    xh, yh, zh, wh = m @ np.append(point, 1.0)
    p = camera.project_point(point)
    assert (xh / wh, yh / wh, wh) == pytest.approx((p.x, p.y, p.depth), rel=1e-14)


def test_adjustments_change_the_camera_in_place_and_copies_stay():
    camera = ov.Camera.look_at((0, 0, 5), (0, 0, 0), (0, 1, 0))
    assert (camera.width, camera.height) == (-1, -1)
    before = copy.copy(camera)
    camera.set_field_of_view(640, 480, 90.0)
    assert tuple(camera.project_point((0, 0, 0)))[:2] == (320.0, 240.0)
    assert camera.project_point((5, 0, 0)).x == 640.0
    assert before.width == -1 and not np.array_equal(bits(before.u), bits(camera.u))
    camera.set_sub_window(100, 50, 320, 240)
    assert tuple(camera.project_point((0, 0, 0)))[:2] == (0.0, 0.0)
    camera.make_orthographic()
    assert not camera.perspective and camera.project_point((0, 0, -7)).depth == 1.0


def test_orbit_frame_turns_as_the_viewer_does():
    frame = ov.OrbitFrame()
    frame.rotate(0.005 * 12, 0.0)
    assert frame.back.x < 0 and frame.right.z > 0
    assert frame.back.length() == pytest.approx(1.0, abs=1e-15)
    frame.up = (0, 2, 0)
    assert frame.up == ov.Vec3(0, 2, 0)
