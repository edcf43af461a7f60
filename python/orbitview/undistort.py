"""Undistorting a sparse model with its images into a PINHOLE model.

    /usr/bin/python3 -m orbitview.undistort MODEL_DIR IMAGES_DIR OUT_DIR [--alpha A]
        [--keep size|focal-length] [--min-scale S] [--max-scale S] [--max-image-size N]
        [--centred-principal-point] [--views 5|6 [--view-size N]]
        [--interpolation nearest|bilinear] [--threads N] [--scheduler ADDRESS]
        [--scale-images] [--overwrite]

writes OUT_DIR/sparse (the binary model with PINHOLE cameras and moved
keypoints) and OUT_DIR/images (every image undistorted, by the same name).
OUT_DIR must lie apart from MODEL_DIR and IMAGES_DIR and be empty or missing
(with --overwrite it may hold an earlier output, whose files are replaced).
The images run on threads of this process, or as one Dask task an image on a
dask.distributed cluster; the files are the same bytes either way.
With --views, every camera becomes the pinhole views of a cube's faces about
it (5: those in front and round it, 6: the back too), written as
OUT_DIR/images/VIEW/NAME with a rig and frames in OUT_DIR/sparse.
"""

from __future__ import annotations

import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Literal, cast

from . import _core


def _undistort_one(model: Any, undistorted: Any, index: int, images_dir: str, out_images: str,
                   interpolation: Literal["nearest", "bilinear"], jpeg_quality: int,
                   scale_images: bool, overwrite: bool) -> int:
    _core.undistort_image_file(model, undistorted, index, images_dir, out_images,
                               interpolation, 1, jpeg_quality, scale_images, overwrite)
    return index


def _progress(total: int, enabled: bool) -> Any:
    from tqdm import tqdm  # type: ignore[import]

    return tqdm(total=total, unit="image", disable=not enabled, desc="undistort")


def undistort_model(model: Any, images_dir: str | os.PathLike[str], out_dir: str | os.PathLike[str],
                    alpha: float = 0.0, interpolation: Literal["nearest", "bilinear"] = "bilinear", threads: int = 0,
                    client: Any = None, progress: bool = True, jpeg_quality: int = 95,
                    scale_images: bool = False, model_dir: str | os.PathLike[str] | None = None,
                    overwrite: bool = False, keep: Literal["size", "focal_length"] = "size",
                    min_scale: float = 0.2, max_scale: float = 2.0, max_image_size: int = 0,
                    centred_principal_point: bool = False) -> Any:
    """Undistorts `model` (a ColmapModel) and its images into out_dir.

    images_dir holds the images by their names in the model; out_dir/sparse gets
    the undistorted model (binary), out_dir/images the images, PNG or JPEG as
    their names say. alpha, keep, min_scale, max_scale, max_image_size and
    centred_principal_point as in undistorted_camera (alpha 0: no pixel reads
    one the source does not see, 1: every source pixel kept; keep="size": each
    camera's own size, "focal_length": its focal length, the image grown to
    hold what is kept). threads (0: all) run the images in this process;
    with a dask.distributed `client`, each image is one task on its cluster.
    A photo of another size than its camera is an OSError unless scale_images:
    then it is taken as the camera's image resampled (each axis scaled, pixel
    centres kept). A tqdm bar counts the images unless progress is False.
    Returns the undistorted model.

    Nothing is written, and ValueError raised, when out_dir is, holds or lies
    inside images_dir or model_dir (the folder the model was read from, when
    given; links resolved), when out_dir holds anything unless overwrite, when
    a camera cannot make an image (focal length 0, say), or when an image's
    name is not a relative name that stays inside its folder (absolute, with
    a "..", empty, with a NUL). Every file is written under a temporary name
    and renamed into place. Raises OSError for files that cannot be read or
    written, ValueError for a model without a lens of ours.
    """
    if interpolation not in ("nearest", "bilinear"):
        raise ValueError(f"interpolation: expected 'nearest' or 'bilinear', got {interpolation!r}")
    if threads < 0:
        raise ValueError(f"threads: expected 0 (all) or more, got {threads}")
    images_dir, out_dir = os.fspath(images_dir), os.fspath(out_dir)
    _core.check_model_undistortion(model, images_dir, out_dir,
                                   None if model_dir is None else os.fspath(model_dir), overwrite)
    undistorted = _core.undistorted_model(model, alpha, keep, min_scale, max_scale, max_image_size,
                                          centred_principal_point)
    sparse = os.path.join(out_dir, "sparse")
    out_images = os.path.join(out_dir, "images")
    os.makedirs(sparse, exist_ok=True)
    os.makedirs(out_images, exist_ok=True)
    undistorted.write(sparse)
    count = len(model.images)
    args = (images_dir, out_images, interpolation, jpeg_quality, scale_images, overwrite)
    with _progress(count, progress) as bar:
        if client is not None:
            from distributed import as_completed

            shared_model, shared_undistorted = client.scatter([model, undistorted], broadcast=True)
            futures = [client.submit(_undistort_one, shared_model, shared_undistorted, i, *args,
                                     key=f"undistort-image-{i}-{id(model)}", pure=False)
                       for i in range(count)]
            for future in as_completed(futures):  # type: ignore[no-untyped-call]
                future.result()
                bar.update(1)
        else:
            workers = threads or os.cpu_count() or 1
            with ThreadPoolExecutor(max_workers=workers) as pool:
                for _ in pool.map(lambda i: _undistort_one(model, undistorted, i, *args), range(count)):
                    bar.update(1)
    return undistorted


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m orbitview.undistort",
                                     description="Undistort a sparse model and its images into a PINHOLE model.")
    parser.add_argument("model_dir", help="the sparse model's folder (.bin or .txt files)")
    parser.add_argument("images_dir", help="the folder of the model's images")
    parser.add_argument("out_dir", help="gets sparse/ and images/")
    parser.add_argument("--alpha", type=float, default=0.0,
                        help="0: every pixel valid (default), 1: every source pixel kept")
    parser.add_argument("--keep", choices=["size", "focal-length"], default="size",
                        help="each camera's size (default), or its focal length with the image grown to hold what is kept")
    parser.add_argument("--min-scale", type=float, default=0.2,
                        help="with --keep focal-length: each side at least this times the source's (0: no bound)")
    parser.add_argument("--max-scale", type=float, default=2.0,
                        help="with --keep focal-length: each side at most this times the source's (0: no bound)")
    parser.add_argument("--max-image-size", type=int, default=0,
                        help="with --keep focal-length: the longer side at most this many pixels (0: no bound)")
    parser.add_argument("--centred-principal-point", action="store_true",
                        help="the principal point at the image's exact centre (cx = w / 2, cy = h / 2)")
    parser.add_argument("--views", type=int, choices=[5, 6],
                        help="each camera as the pinhole views of a cube's faces, sharing their pose through a rig")
    parser.add_argument("--view-size", type=int, default=0,
                        help="with --views: each view's side in pixels (0: twice the focal length, rounded up, + 2)")
    parser.add_argument("--interpolation", choices=["nearest", "bilinear"], default="bilinear")
    parser.add_argument("--threads", type=int, default=0, help="0: all (default)")
    parser.add_argument("--scheduler", help="a dask.distributed scheduler's address: one task an image")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("--scale-images", action="store_true",
                        help="photos of another size than their camera are its image resampled")
    parser.add_argument("--overwrite", action="store_true",
                        help="write into an output folder that holds files (an earlier output)")
    args = parser.parse_args(argv)
    try:
        model = _core.read_colmap_model(args.model_dir)
        if args.views:
            _core.undistort_model_views(model, args.images_dir, args.out_dir, faces=args.views,
                                        size=args.view_size,
                                        interpolation=cast(Literal["nearest", "bilinear"], args.interpolation),
                                        threads=args.threads, model_dir=args.model_dir,
                                        overwrite=args.overwrite)
            return 0
        client = None
        if args.scheduler:
            from distributed import Client

            client = Client(args.scheduler)  # type: ignore[no-untyped-call]
        undistort_model(model, args.images_dir, args.out_dir, alpha=args.alpha,
                        interpolation=cast(Literal["nearest", "bilinear"], args.interpolation),
                        threads=args.threads, client=client,
                        progress=not args.quiet, scale_images=args.scale_images,
                        model_dir=args.model_dir, overwrite=args.overwrite,
                        keep=cast(Literal["size", "focal_length"], args.keep.replace("-", "_")),
                        min_scale=args.min_scale, max_scale=args.max_scale,
                        max_image_size=args.max_image_size,
                        centred_principal_point=args.centred_principal_point)
    except (OSError, ValueError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
