#!/usr/bin/env python3
"""The example of docs/python.md, whole: a calibrated camera with lens
distortion projects a point cloud onto a synthetic photo of a checkerboard.

    PYTHONPATH=build/default/python /usr/bin/python3 docs/python_tutorial.py [out.png]

writes docs/python-projection.png unless another path is given.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import orbitview as ov  # noqa: E402

# What cv2.calibrateCamera and cv2.solvePnP give: K, the distortion vector
# (1, 5), and the pose as rotation and translation vectors (3, 1).
K = np.array([[520.0, 0.0, 319.5], [0.0, 520.0, 239.5], [0.0, 0.0, 1.0]])
dist = np.array([[-0.28, 0.09, 0.0008, -0.0004, -0.012]])
rvec = np.array([[2.018319], [0.083951], [-0.052746]])
tvec = np.array([[0.0], [0.540562], [6.943183]])
width, height = 640, 480

lens = ov.DistortedPinhole(K, dist, rvec, tvec, width, height)

# A point cloud: a ring of points around a post standing on the board, and a
# scatter of points on the floor, some of them behind the camera.
rng = np.random.default_rng(7)
angle = rng.uniform(0, 2 * np.pi, 3000)
ring = np.column_stack([np.cos(angle), np.sin(angle), rng.uniform(0, 1.2, 3000)])
floor = np.column_stack([rng.uniform(-4, 4, 2000), rng.uniform(-9, 4, 2000), np.zeros(2000)])
cloud = np.vstack([ring, floor])

# One call for the whole cloud: image coordinates (N, 2) and depth (N,).
xy, depth = lens.project(cloud)

# Only depth > 0 is in front of the camera; behind it, xy is the mirror image.
# Far off axis, beyond the lens model's valid radius, the model folds over and
# gives points pixels that nearer points own: mask those too.
in_front = depth > 0
camera_xyz = cloud @ ov.rotation_from_rodrigues(rvec).T + tvec.ravel()
with np.errstate(invalid="ignore", divide="ignore"):
    modelled = lens.distortion.within_valid_radius(camera_xyz[:, :2] / camera_xyz[:, 2:])
in_image = in_front & modelled & np.all((xy >= 0) & (xy < (width, height)), axis=1)
print(f"{(~in_front).sum()} points behind the camera, {(in_front & ~modelled).sum()}"
      f" beyond the valid radius, {in_image.sum()} in the image")

# The synthetic photo: every pixel centre back through the lens onto the board
# z = 0, where the squares are half a unit wide.
column, row = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
origins, directions, valid = lens.unproject(np.column_stack([column.ravel(), row.ravel()]))
with np.errstate(invalid="ignore", divide="ignore"):
    t = -origins[:, 2] / directions[:, 2]
    hit = origins + t[:, None] * directions
    square = (np.floor(hit[:, 0] / 0.5) + np.floor(hit[:, 1] / 0.5)) % 2
on_board = valid & (t > 0)
photo = np.where(on_board, 0.35 + 0.45 * square, 0.15).reshape(height, width)

# Image coordinates run 0..width and 0..height with pixel centres at +0.5:
# extent=(0, width, height, 0) puts every pixel where the camera says.
out = sys.argv[1] if len(sys.argv) > 1 else "docs/python-projection.png"
figure, axes = plt.subplots(figsize=(6.4, 4.8), dpi=100)
axes.imshow(photo, cmap="gray", vmin=0, vmax=1, extent=(0, width, height, 0))
shown = axes.scatter(xy[in_image, 0], xy[in_image, 1], c=depth[in_image], s=2, cmap="viridis")
figure.colorbar(shown, ax=axes, label="depth")
axes.set_xlim(0, width)
axes.set_ylim(height, 0)
axes.set_xlabel("image x (pixels)")
axes.set_ylabel("image y (pixels)")
axes.set_title(f"{in_image.sum()} of {len(cloud)} points in view, {(~in_front).sum()} behind the camera")
figure.tight_layout()
figure.savefig(out, metadata={"Software": None})
print(out)
