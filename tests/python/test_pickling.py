"""pickle, copy and deepcopy give back every value of the module bit for bit:
NaN payloads, signed zeros and subnormals included, with every pickle protocol.
A state is (version, bytes); a version this build does not read is an error."""

import copy
import copyreg
import pickle

import numpy as np
import pytest

import orbitview as ov
from conftest import look_at_camera


def from_bits(pattern):
    return float(np.array([pattern], np.uint64).view(np.float64)[0])


PAYLOAD_NAN = from_bits(0x7FF8_0000_DEAD_BEEF)
NEGATIVE_NAN = from_bits(0xFFF8_0000_0000_0001)
SIGNALING_NAN = from_bits(0x7FF0_0000_0000_0001)
SUBNORMAL = from_bits(1)
POINTS = np.array([[0.3, -0.2, 1.0], [-1.0, 2.0, 5.0], [0.0, 0.0, -3.0], [PAYLOAD_NAN, -0.0, 2.0]])


def central_camera():
    camera = ov.Camera.central((PAYLOAD_NAN, -0.0, 5.0), (-0.0, 0.0, SUBNORMAL), (1, 0, 0), (0, 1, 0), 640, 480)
    return camera


def adjusted_camera():
    camera = look_at_camera()
    camera.set_sub_window(320, 200, -7, 13)
    return camera


def parallel_camera():
    camera = ov.Camera.parallel((0, 0, 0), (0.01, 0, 0), (0, -0.01, 0), (0.1, 0.2, -1), 100, 50)
    return camera


def orbit_frame():
    frame = ov.OrbitFrame()
    frame.rotate(0.06, -0.02)
    frame.up = (PAYLOAD_NAN, -0.0, SUBNORMAL)
    return frame


def strong_distortion():
    return ov.Distortion([-0.3, 0.08, 0.001, -0.002, 0.01, 0.2, -0.05, 0.01, 1e-3, -2e-3, 3e-4, 0.0, 0.02, -0.01])


def distorted_pinhole():
    K = np.array([[800.0, -0.0, 320.5], [0.0, 790.0, 240.25], [0.0, 0.0, 1.0]])
    return ov.DistortedPinhole(K, strong_distortion(), (0.1, -0.2, 0.05), (-0.0, 0.1, 4.0), 640, 480)


def fisheye_camera():
    K = np.array([[300.0, 0.5, 320.5], [0.0, 305.0, 240.25], [0.0, 0.0, 1.0]])
    return ov.FisheyeCamera(K, [-0.06, 0.001, 0.0002, -0.0], (0.1, -0.2, 0.05),
                            (-0.0, 0.1, 4.0), 640, 480)


def floats(*values):
    """Every number of values, Vec3s and arrays included, as float64 bit patterns."""
    flat = [np.ravel(np.asarray(tuple(v) if isinstance(v, ov.Vec3) else v, dtype=np.float64)) for v in values]
    return np.concatenate(flat).view(np.uint64).tolist()


def camera_fields(c):
    xy, depth, z_over_w = c.project(POINTS, z_over_w=True)
    return (floats(c.eye, c.origin, c.u, c.v, c.w, c.world_to_image, xy, depth, z_over_w),
            c.width, c.height, c.perspective)


# name: (make a value, everything that shows of it)
VALUES = {
    "Vec3 of odd numbers": (lambda: ov.Vec3(PAYLOAD_NAN, -0.0, SIGNALING_NAN), lambda v: floats(v)),
    "Plane": (lambda: ov.Plane((NEGATIVE_NAN, -0.0, SUBNORMAL), -0.0), lambda p: floats(p.normal, p.d)),
    "Ray": (lambda: ov.Ray((-0.0, PAYLOAD_NAN, 1e308), (SUBNORMAL, -SUBNORMAL, np.inf)),
            lambda r: floats(r.origin, r.direction)),
    "ImagePoint": (lambda: look_at_camera().project_point((0.25, -0.5, 1.0)), lambda p: floats(tuple(p))),
    "ImagePoint on the eye's plane": (lambda: look_at_camera().project_point((0.3, 0.2, 8.0)),
                                      lambda p: floats(tuple(p))),
    "OrbitFrame": (orbit_frame, lambda f: floats(f.right, f.up, f.back)),
    "Camera from a look-at, before its size is set": (
        lambda: ov.Camera.look_at((0.3, 0.2, 8.0), (0, 0, 0), (0, 1, 0)), camera_fields),
    "Camera with a sub-window": (adjusted_camera, camera_fields),
    "Camera with a NaN payload in its eye": (central_camera, camera_fields),
    "Camera under parallel projection": (parallel_camera, camera_fields),
    "Camera of an OpenCV pinhole": (lambda: distorted_pinhole().camera, camera_fields),
    "Distortion of 14 coefficients": (
        strong_distortion,
        lambda d: floats(d.coefficients, d.valid_radius, d.distort(POINTS[:3, :2]), d.undistort(POINTS[:3, :2])[0])),
    "Distortion with a NaN payload": (lambda: ov.Distortion([PAYLOAD_NAN, -0.0, 0.0, 0.0]),
                                      lambda d: floats(d.coefficients, d.valid_radius)),
    "Distortion of none": (ov.Distortion, lambda d: floats(d.coefficients, d.valid_radius)),
    "DistortedPinhole": (
        distorted_pinhole,
        lambda c: (floats(*c.to_pinhole(), c.distortion.coefficients, *c.project(POINTS), c.undistort(POINTS[:3, :2])[0]),
                   camera_fields(c.camera))),
    "Fisheye": (lambda: ov.Fisheye([-0.06, -0.0, 0.001, SUBNORMAL]),
                lambda f: floats(f.coefficients, f.valid_angle, f.distort(POINTS[:3, :2]))),
    "Fisheye with a NaN payload": (lambda: ov.Fisheye([PAYLOAD_NAN, 0.0, 0.0, 0.0]),
                                   lambda f: floats(f.coefficients, f.valid_angle)),
    "FisheyeCamera": (
        fisheye_camera,
        lambda c: (floats(*c.to_pinhole(), c.distortion.coefficients, *c.project(POINTS),
                          c.unproject(POINTS[:3, :2])[1]),
                   camera_fields(c.camera))),
}

# Parameters of every lens the module makes from the library's list, a NaN payload among them
# where the lens keeps it.
LISTED_LENS_PARAMETERS = {
    "Division": [-0.2],
    "Eucm": [0.6, 1.1],
    "Fov": [0.9],
    "ThinPrismFisheye": [0.03, -0.004, 0.01, -0.015, 0.0004, -0.00002, 0.02, PAYLOAD_NAN],
    "RadTanThinPrismFisheye": [0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.01, -0.015,
                               0.02, -0.001, -0.01, -0.0],
    "Equirectangular": [],
}
# The lens classes name their parameters in a class attribute; the camera classes' property of
# the same name (the camera's parameters) is not a tuple on the class.
LISTED_LENSES = sorted(name for name in dir(ov)
                       if isinstance(getattr(getattr(ov, name), "parameter_names", None), tuple))


def listed_camera(lens):
    K = np.array([[300.0, 0.5, 320.5], [0.0, 305.0, 240.25], [0.0, 0.0, 1.0]])
    return getattr(ov, lens + "Camera")(K, LISTED_LENS_PARAMETERS[lens], (0.1, -0.2, 0.05),
                                        (-0.0, 0.1, 4.0), 640, 480)


for _lens in LISTED_LENSES:
    VALUES[_lens] = (lambda lens=_lens: getattr(ov, lens)(LISTED_LENS_PARAMETERS[lens]),
                     lambda f: floats(f.parameters, f.project(POINTS)))
    VALUES[_lens + "Camera"] = (
        lambda lens=_lens: listed_camera(lens),
        lambda c: (floats(*c.to_pinhole(), c.lens.parameters, *c.project(POINTS),
                          c.unproject(POINTS[:3, :2])[1]),
                   camera_fields(c.camera)))


def test_every_listed_lens_is_among_the_values():
    assert set(LISTED_LENSES) <= set(LISTED_LENS_PARAMETERS)
    assert {"Division", "Eucm", "Fov", "ThinPrismFisheye"} <= set(LISTED_LENSES)


COPIES = {f"pickle protocol {p}": (lambda v, p=p: pickle.loads(pickle.dumps(v, protocol=p)))
          for p in range(pickle.HIGHEST_PROTOCOL + 1)}
COPIES["copy"] = copy.copy
COPIES["deepcopy"] = copy.deepcopy


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("name", VALUES)
def test_every_copy_shows_the_same_bits(name, how):
    make, fields = VALUES[name]
    value = make()
    copied = COPIES[how](value)
    assert type(copied) is type(value) and copied is not value
    assert fields(copied) == fields(value)


def test_the_odd_numbers_are_what_the_tests_say():
    assert floats(PAYLOAD_NAN, NEGATIVE_NAN, SIGNALING_NAN, -0.0) == [
        0x7FF8_0000_DEAD_BEEF, 0xFFF8_0000_0000_0001, 0x7FF0_0000_0000_0001, 0x8000_0000_0000_0000]


def test_a_copy_is_a_value_of_its_own():
    camera = adjusted_camera()
    copied = copy.copy(camera)
    copied.flip_vertical()
    assert camera_fields(camera) == camera_fields(adjusted_camera())
    assert camera_fields(copied) != camera_fields(camera)


def test_deepcopy_and_pickle_keep_one_object_shared():
    camera = adjusted_camera()
    for shared in (copy.deepcopy([camera, camera]), pickle.loads(pickle.dumps([camera, camera]))):
        assert shared[0] is shared[1]


class Forged:
    """Pickles as an object of `cls` with the given state, as another build might write it."""

    def __init__(self, cls, state):
        self.cls, self.state = cls, state

    def __reduce__(self):
        return copyreg.__newobj__, (self.cls,), self.state


def read_back(cls, state):
    return pickle.loads(pickle.dumps(Forged(cls, state), protocol=1))


CAMERA_BYTES = adjusted_camera().__getstate__()[1]

# state read back: exception, words of its message
BAD_STATES = {
    "a later version": ((2, CAMERA_BYTES), ValueError, ["Camera", "version 2", "reads version 1", ov.__version__]),
    "version 0": ((0, CAMERA_BYTES), ValueError, ["version 0"]),
    "a version beyond 64 bits": ((2**70, CAMERA_BYTES), ValueError, [f"version {2**70}"]),
    "a byte short": ((1, CAMERA_BYTES[:-1]), ValueError, [f"{len(CAMERA_BYTES)} bytes", f"got {len(CAMERA_BYTES) - 1}"]),
    "a byte too many": ((1, CAMERA_BYTES + b"\0"), ValueError, [f"got {len(CAMERA_BYTES) + 1}"]),
    "text instead of bytes": ((1, "x" * len(CAMERA_BYTES)), TypeError, ["(version, bytes)", "'xxx"]),
    "no tuple": ([1, CAMERA_BYTES], TypeError, ["(version, bytes)"]),
    "a version that is text": (("1", CAMERA_BYTES), TypeError, ["(version, bytes)"]),
}


@pytest.mark.parametrize("case", BAD_STATES)
def test_a_state_of_another_layout_is_refused_with_its_reason(case):
    state, exception, words = BAD_STATES[case]
    with pytest.raises(exception) as raised:
        read_back(ov.Camera, state)
    for word in words:
        assert word in str(raised.value)


def test_every_type_refuses_a_state_of_another_version():
    for make, _ in VALUES.values():
        value = make()
        version, state = value.__getstate__()
        assert version == 1 and isinstance(state, bytes)
        with pytest.raises(ValueError, match=type(value).__name__ + ": cannot read .* version 3"):
            read_back(type(value), (3, state))


def test_a_vec3_pickled_before_states_had_a_version_still_reads():
    assert read_back(ov.Vec3, (1.0, -0.0, 3.5)) == ov.Vec3(1.0, -0.0, 3.5)
