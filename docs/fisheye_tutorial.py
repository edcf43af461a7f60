#!/usr/bin/env python3
"""The fisheye example of docs/python.md and docs/camera.md: the tutorial's
scene, a post with a ring of points on a checkerboard, seen through a fisheye
lens that sees 135 degrees from its axis, from just above the board.

    PYTHONPATH=build/default/python /usr/bin/python3 docs/fisheye_tutorial.py [out.png]

writes docs/fisheye-projection.png unless another path is given.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import orbitview as ov  # noqa: E402

# cv2.fisheye's K and D; the camera 0.6 above the board, 3 from the post,
# looking at it: world z is up, the camera's y is down.
K = np.array([[150.0, 0.0, 319.5], [0.0, 150.0, 239.5], [0.0, 0.0, 1.0]])
D = np.array([-0.06, 0.0, 0.0, 0.0])
eye = np.array([0.0, -3.0, 0.6])
R = np.array([[1.0, 0.0, 0.0], [0.0, 0.0, -1.0], [0.0, 1.0, 0.0]])  # rows: camera x, y, z
tvec = -R @ eye
width, height = 640, 480

fisheye = ov.FisheyeCamera(K, D, R, tvec, width, height)
print(f"valid angle {np.degrees(fisheye.distortion.valid_angle):.1f} degrees from the axis")

rng = np.random.default_rng(7)
angle = rng.uniform(0, 2 * np.pi, 3000)
ring = np.column_stack([np.cos(angle), np.sin(angle), rng.uniform(0, 1.2, 3000)])
floor = np.column_stack([rng.uniform(-4, 4, 2000), rng.uniform(-9, 4, 2000), np.zeros(2000)])
cloud = np.vstack([ring, floor])

xy, depth = fisheye.project(cloud)
# In view is the lens's angle, not the sign of depth: points beside and
# behind the camera's plane are seen too.
seen = fisheye.in_view(cloud) & np.all((xy >= 0) & (xy < (width, height)), axis=1)
print(f"{seen.sum()} points in the image, {(seen & (depth <= 0)).sum()} of them behind the camera's plane")

column, row = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
origins, directions, valid = fisheye.unproject(np.column_stack([column.ravel(), row.ravel()]))
with np.errstate(invalid="ignore", divide="ignore"):
    t = -origins[:, 2] / directions[:, 2]
    hit = origins + t[:, None] * directions
    square = (np.floor(hit[:, 0] / 0.5) + np.floor(hit[:, 1] / 0.5)) % 2
on_board = valid & (t > 0)
photo = np.where(on_board, 0.35 + 0.45 * square, np.where(valid, 0.6, 0.05))
photo = photo.reshape(height, width)

out = sys.argv[1] if len(sys.argv) > 1 else "docs/fisheye-projection.png"
figure, axes = plt.subplots(figsize=(6.4, 4.8), dpi=100)
axes.imshow(photo, cmap="gray", vmin=0, vmax=1, extent=(0, width, height, 0))
shown = axes.scatter(xy[seen, 0], xy[seen, 1], c=depth[seen], s=2, cmap="coolwarm")
figure.colorbar(shown, ax=axes, label="depth (negative: behind the camera's plane)")
axes.set_xlim(0, width)
axes.set_ylim(height, 0)
axes.set_xlabel("image x (pixels)")
axes.set_ylabel("image y (pixels)")
axes.set_title(f"fisheye, {np.degrees(2 * fisheye.distortion.valid_angle):.0f} degrees across: {seen.sum()} points in view")
figure.tight_layout()
figure.savefig(out, metadata={"Software": None})
print(out)
