#!/usr/bin/env python3
"""The depth-image example of docs/python.md, whole: the tutorial's scene with a
dense cloud, drawn into depth and index images with occlusion, and the photo's
colours sampled at the points the camera sees.

    PYTHONPATH=build/default/python /usr/bin/python3 docs/python_raster.py [out directory]

writes python-depth.png and python-occlusion.png into docs/ unless another
directory is given.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import orbitview as ov  # noqa: E402

# The tutorial's calibrated camera (docs/python_tutorial.py).
K = np.array([[520.0, 0.0, 319.5], [0.0, 520.0, 239.5], [0.0, 0.0, 1.0]])
dist = np.array([[-0.28, 0.09, 0.0008, -0.0004, -0.012]])
rvec = np.array([[2.018319], [0.083951], [-0.052746]])
tvec = np.array([[0.0], [0.540562], [6.943183]])
width, height = 640, 480
lens = ov.DistortedPinhole(K, dist, rvec, tvec, width, height)

# The tutorial's scene, dense enough to cover the surfaces: a ring around the post and
# the floor, some of it behind the camera.
rng = np.random.default_rng(7)
angle = rng.uniform(0, 2 * np.pi, 150_000)
ring = np.column_stack([np.cos(angle), np.sin(angle), rng.uniform(0, 1.2, 150_000)])
floor = np.column_stack([rng.uniform(-4, 4, 400_000), rng.uniform(-9, 4, 400_000), np.zeros(400_000)])
cloud = np.vstack([ring, floor])

# One call: the depth image (inf where empty), the index of the point that won each
# pixel (-1 where none), and which points are seen. Points behind the camera and beyond
# the lens model's valid radius never draw.
depth_image, index_image, visible = ov.rasterise(lens, cloud)
xy, depth = lens.project(cloud)
print(f"{visible.sum()} of {len(cloud)} points seen, {np.isfinite(depth_image).sum()} pixels drawn")

# The synthetic photo of the tutorial, and its colours at the points seen.
column, row = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
origins, directions, valid = lens.unproject(np.column_stack([column.ravel(), row.ravel()]))
with np.errstate(invalid="ignore", divide="ignore"):
    t = -origins[:, 2] / directions[:, 2]
    hit = origins + t[:, None] * directions
    square = (np.floor(hit[:, 0] / 0.5) + np.floor(hit[:, 1] / 0.5)) % 2
photo = np.where(valid & (t > 0), 0.35 + 0.45 * square, 0.15).reshape(height, width)
grey = ov.sample_colours(photo, xy, visible, mode="bilinear")  # NaN where not seen

out = Path(sys.argv[1] if len(sys.argv) > 1 else "docs")
extent = (0, width, height, 0)  # pixel centres at +0.5, as the camera's image coordinates

figure, axes = plt.subplots(figsize=(6.4, 4.8), dpi=100)
shown = axes.imshow(np.where(np.isfinite(depth_image), depth_image, np.nan), extent=extent,
                    cmap="viridis", interpolation="nearest")
figure.colorbar(shown, ax=axes, label="depth")
axes.set_facecolor("white")
axes.set_xlabel("image x (pixels)")
axes.set_ylabel("image y (pixels)")
axes.set_title(f"depth image: {np.isfinite(depth_image).sum()} pixels from {len(cloud)} points")
figure.tight_layout()
figure.savefig(out / "python-depth.png", metadata={"Software": None})

# Every point that projects into the image against the points that rasterise sees, the ring's
# points red where its wall faces away from the camera: the far side is no longer drawn
# through the near side, only where the open top shows its inside.
eye = np.array(lens.camera.eye)
faces_away = np.einsum("ij,ij->i", ring * [1, 1, 0], eye - ring) < 0
colours = np.where(faces_away[:, None], [0.85, 0.1, 0.1], [0.1, 0.35, 0.9])
in_image = (depth > 0) & np.all((xy >= 0) & (xy < (width, height)), axis=1)
figure, panels = plt.subplots(1, 2, figsize=(10.0, 4.2), dpi=100, sharey=True)
for axes, chosen, title in [(panels[0], in_image, "project: every point in the image"),
                            (panels[1], visible, "rasterise: the points the camera sees")]:
    on_ring = chosen[: len(ring)]
    axes.imshow(photo, cmap="gray", vmin=0, vmax=1, extent=extent)
    axes.scatter(xy[: len(ring)][on_ring, 0], xy[: len(ring)][on_ring, 1], c=colours[on_ring],
                 s=0.8, linewidths=0)
    axes.set_xlim(200, 440)
    axes.set_ylim(340, 160)
    axes.set_title(title)
    axes.set_xlabel("image x (pixels)")
panels[0].set_ylabel("image y (pixels)")
figure.tight_layout()
figure.savefig(out / "python-occlusion.png", metadata={"Software": None})
print(out / "python-depth.png", out / "python-occlusion.png")
