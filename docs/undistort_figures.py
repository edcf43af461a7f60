#!/usr/bin/env python3
"""The pictures of docs/undistort.md and docs/python.md.

    PYTHONPATH=build/default/python /usr/bin/python3 docs/undistort_figures.py [OUT_DIR]

writes undistort-choices.png (OpenCV's new camera against undistorted_camera on
a strong lens) and python-undistort.png (a fisheye image, its pinhole
undistortion and its equirectangular panorama) into docs/, or into OUT_DIR.
"""

import sys
from pathlib import Path

import cv2
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import orbitview as ov  # noqa: E402

W, H = 640, 480


def sky_image(camera):
    """What a camera sees from inside a cube whose faces are checkerboards: the
    rays through its pixel centres meet the faces, whose straight lines stay
    straight in a pinhole image."""
    cols, rows = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
    _, d, valid = camera.unproject(np.column_stack([cols.ravel(), rows.ravel()]))
    d = d / np.linalg.norm(d, axis=1, keepdims=True)
    axis = np.argmax(np.abs(d), axis=1)
    major = np.abs(d[np.arange(len(d)), axis])[:, None]
    face = d / np.where(major > 0, major, 1)
    a = np.where(axis == 0, face[:, 1], face[:, 0])
    b = np.where(axis == 2, face[:, 1], face[:, 2])
    checker = ((np.floor(a * 4) + np.floor(b * 4) + axis) % 2).astype(float)
    rgb = np.stack([0.35 + 0.5 * checker, 0.45 + 0.3 * (d[:, 1] + 1) / 2, 0.85 - 0.5 * checker], axis=1)
    rgb[~valid] = 0
    return (rgb.reshape(H, W, 3) * 255).astype(np.uint8)


def dense_edge(step=0.25):
    t, s = np.arange(0.0, W + 1e-9, step), np.arange(0.0, H + 1e-9, step)
    return np.concatenate([np.column_stack([t, 0 * t]), np.column_stack([W + 0 * s, s]),
                           np.column_stack([t[::-1], H + 0 * t]), np.column_stack([0 * s, s[::-1]])])


def choices(path):
    K = np.array([[520.0, 0.0, 322.7], [0.0, 515.0, 236.1], [0.0, 0.0, 1.0]])
    D = np.array([-0.45, 0.12, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0])
    source = ov.DistortedPinhole(K, D, np.zeros(3), np.zeros(3), W, H)
    image = sky_image(source)
    edge = dense_edge()
    seen = np.isfinite(ov.transfer_points(source, source, edge)[:, 0])
    fig, axes = plt.subplots(2, 2, figsize=(10, 7.8))
    for row, alpha in enumerate((0.0, 1.0)):
        new_k = cv2.getOptimalNewCameraMatrix(K, D, (W, H), alpha, (W, H))[0]
        for col, (name, target) in enumerate((
                ("cv2.getOptimalNewCameraMatrix", ov.Camera.from_pinhole(new_k, np.zeros(3), np.zeros(3), W, H)),
                ("orbitview.undistorted_camera", ov.undistorted_camera(source, alpha)))):
            m = ov.build_map(source, target)
            out = ov.remap(image, m, border_value=[255, 0, 0])
            invalid = int(np.isnan(m[..., 0]).sum())
            inside = ov.transfer_points(source, target, edge)
            lost = int((seen & np.isnan(inside[:, 0])).sum())
            # The source image's edge in the target, also where it leaves the frame.
            k = target.to_pinhole()[0]
            und, ok = source.undistort(edge)
            px = und[:, 0] * k[0, 0] + k[0, 2] + 0.5
            py = und[:, 1] * k[1, 1] + k[1, 2] + 0.5
            ax = axes[row, col]
            ax.imshow(out, extent=(0, W, H, 0))
            ax.plot(np.where(ok, px, np.nan), np.where(ok, py, np.nan), color="yellow", lw=1)
            ax.set_xlim(-40, W + 40)
            ax.set_ylim(H + 40, -40)
            ax.plot([0, W, W, 0, 0], [0, 0, H, H, 0], color="black", lw=0.8)
            what = f"{invalid} invalid pixels (red)" if alpha == 0 else f"{lost} source edge points lost"
            ax.set_title(f"{name}\nalpha={alpha:g}: {what}", fontsize=9)
            ax.set_xticks([])
            ax.set_yticks([])
    fig.suptitle("A strong barrel lens (k1 = -0.45, k2 = 0.12); yellow: the source image's edge", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


def fisheye(path):
    K = np.array([[280.0, 0.0, 319.5], [0.0, 280.0, 239.5], [0.0, 0.0, 1.0]])
    source = ov.FisheyeCamera(K, np.array([0.05, -0.01, 0.002, 0.0]), np.zeros(3), np.zeros(3), W, H)
    image = sky_image(source)
    target = ov.undistorted_camera(source, 0.5)
    undistorted = ov.remap(image, ov.build_map(source, target))
    # The whole sphere about the same centre, 2:1, of which the front half (longitudes -90 to
    # 90 degrees) is shown: what the fisheye does not see stays black.
    pw, ph = 2 * H, H
    Kp = np.array([[pw / (2 * np.pi), 0.0, pw / 2 - 0.5], [0.0, ph / np.pi, ph / 2 - 0.5], [0.0, 0.0, 1.0]])
    panorama_camera = ov.EquirectangularCamera(Kp, None, np.zeros(3), np.zeros(3), pw, ph)
    panorama = ov.remap(image, ov.build_map(source, panorama_camera))[:, pw // 4:3 * pw // 4]
    fig, axes = plt.subplots(1, 3, figsize=(14, 4.4), gridspec_kw={"width_ratios": [W / H, W / H, 1.0]})
    for ax, picture, title in ((axes[0], image, "fisheye image"),
                               (axes[1], undistorted, "undistorted_camera(fisheye, 0.5), remap"),
                               (axes[2], panorama, "EquirectangularCamera, remap (front half)")):
        ax.imshow(picture)
        ax.set_title(title, fontsize=10)
        ax.set_xticks([])
        ax.set_yticks([])
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    choices(out / "undistort-choices.png")
    fisheye(out / "python-undistort.png")


if __name__ == "__main__":
    main()
