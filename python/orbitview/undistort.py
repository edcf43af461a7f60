"""Undistorting a sparse model with its images into a PINHOLE model.

    /usr/bin/python3 -m orbitview.undistort MODEL_DIR IMAGES_DIR OUT_DIR [--alpha A]
        [--keep size|focal-length] [--min-scale S] [--max-scale S] [--max-image-size N]
        [--centred-principal-point] [--views 5|6 [--view-size N]]
        [--interpolation nearest|bilinear] [--threads N] [--scheduler ADDRESS]
        [--jpeg-quality Q] [--scale-images] [--overwrite]
        [--image-list FILE] [--shard I/N]
    /usr/bin/python3 -m orbitview.undistort merge MODEL_DIR OUT_DIR [--overwrite]

writes OUT_DIR/sparse (the binary model with PINHOLE cameras and moved
keypoints) and OUT_DIR/images (every image undistorted, by the same name).
OUT_DIR must lie apart from MODEL_DIR and IMAGES_DIR and be empty or missing
(with --overwrite it may hold an earlier output, whose files are replaced).
The images run on threads of this process, or as one Dask task an image on a
dask.distributed cluster; the files are the same bytes either way.

With --image-list or --shard, the run is one part of many: it writes its own
images into OUT_DIR/images and its own model into OUT_DIR/parts/NAME, beside
the other parts' files; `merge` then writes OUT_DIR/sparse from the parts, the
same bytes as one run over the whole model.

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


def default_threads() -> int:
    """The threads that threads=0 means: the processors this process may run on (its affinity,
    as taskset, a cpuset or a batch scheduler narrows it), not every processor of the machine."""
    return int(_core.processor_count())


def _progress(total: int, enabled: bool) -> Any:
    from tqdm import tqdm  # type: ignore[import]

    return tqdm(total=total, unit="image", disable=not enabled, desc="undistort")


def undistort_model(model: Any, images_dir: str | os.PathLike[str], out_dir: str | os.PathLike[str],
                    alpha: float = 0.0, interpolation: Literal["nearest", "bilinear"] = "bilinear", threads: int = 0,
                    client: Any = None, progress: bool = True, jpeg_quality: int = 95,
                    scale_images: bool = False, model_dir: str | os.PathLike[str] | None = None,
                    overwrite: bool = False, image_list: str | os.PathLike[str] | None = None,
                    shard: str | tuple[int, int] | None = None, keep: Literal["size", "focal_length"] = "size",
                    min_scale: float = 0.2, max_scale: float = 2.0, max_image_size: int = 0,
                    centred_principal_point: bool = False) -> Any:
    """Undistorts `model` (a ColmapModel) and its images into out_dir.

    images_dir holds the images by their names in the model; out_dir/sparse gets
    the undistorted model (binary), out_dir/images the images, PNG or JPEG as
    their names say. alpha, keep, min_scale, max_scale, max_image_size and
    centred_principal_point as in undistorted_camera (alpha 0: no pixel reads
    one the source does not see, 1: every source pixel kept; keep="size": each
    camera's own size, "focal_length": its focal length, the image grown to
    hold what is kept). A camera without a lens (PINHOLE, SIMPLE_PINHOLE)
    stays as it is, unless its principal point is centred, and its photos are
    then copied byte for byte; JPEG files are written at jpeg_quality (1 to
    100), PNG files stay PNG. threads (0: the processors this process may run
    on, default_threads()) run the images in this process; with a
    dask.distributed `client`, each image is one task.
    A photo of another size than its camera is an OSError unless scale_images:
    then it is taken as the camera's image resampled (each axis scaled, pixel
    centres kept). A tqdm bar counts the images unless progress is False.
    Returns the undistorted model.

    image_list (a file of image names, one a line) and shard ("i/n" or (i, n),
    1 <= i <= n: the i-th of n blocks of the images sorted by id, of the list's
    images when both are given) make the run one part of many: its images go
    to out_dir/images, its own model to out_dir/parts/NAME (model_part_name),
    written last, and out_dir may hold the other parts' files; overwrite then
    means only this part's files. merge_model_parts writes out_dir/sparse once
    every part is there. Returns the part's undistorted model.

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
    if isinstance(jpeg_quality, bool) or not isinstance(jpeg_quality, int) or not 1 <= jpeg_quality <= 100:
        raise ValueError(f"jpeg_quality: expected 1 (smallest) to 100 (best), got {jpeg_quality!r}")
    images_dir, out_dir = os.fspath(images_dir), os.fspath(out_dir)
    model_dir = None if model_dir is None else os.fspath(model_dir)
    choices = (alpha, keep, min_scale, max_scale, max_image_size, centred_principal_point)
    out_images = os.path.join(out_dir, "images")
    part_dir = None
    if image_list is None and shard is None:
        _core.check_model_undistortion(model, images_dir, out_dir, model_dir, overwrite)
        undistorted = _core.undistorted_model(model, *choices)
        sparse = os.path.join(out_dir, "sparse")
        os.makedirs(sparse, exist_ok=True)
        undistorted.write(sparse)
    else:
        model, part_dir = _model_part(model, images_dir, out_dir, model_dir, overwrite, jpeg_quality,
                                      image_list, shard)
        undistorted = _core.undistorted_model(model, *choices)
    os.makedirs(out_images, exist_ok=True)
    _undistort_images(model, undistorted, images_dir, out_images, threads, client, progress,
                      (interpolation, jpeg_quality, scale_images, overwrite))
    if part_dir is not None:
        os.makedirs(part_dir, exist_ok=True)
        _core.with_own_tracks(undistorted).write(part_dir)
    return undistorted


def _model_part(model: Any, images_dir: str, out_dir: str, model_dir: str | None, overwrite: bool,
                jpeg_quality: int, image_list: str | os.PathLike[str] | None,
                shard: str | tuple[int, int] | None) -> tuple[Any, str]:
    """The model of the part that image_list and shard choose, and its folder, once checked."""
    images = None if image_list is None else _core.listed_images(model, image_list)
    shard_pair = None
    if shard is not None:
        shard_pair = _core.parse_shard(shard) if isinstance(shard, str) else (int(shard[0]), int(shard[1]))
        images = _core.shard_images(model, shard_pair[0], shard_pair[1], images)
    assert images is not None
    name = _core.model_part_name(image_list, shard_pair)
    _core.check_model_part_undistortion(model, images, images_dir, out_dir, name, model_dir, overwrite,
                                        jpeg_quality)
    return _core.model_part(model, images), os.path.join(out_dir, "parts", name)


def _undistort_images(model: Any, undistorted: Any, images_dir: str, out_images: str, threads: int,
                      client: Any, progress: bool, options: tuple[Any, ...]) -> None:
    count = len(model.images)
    interpolation, jpeg_quality, scale_images, overwrite = options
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
            workers = threads or default_threads()
            with ThreadPoolExecutor(max_workers=workers) as pool:
                for _ in pool.map(lambda i: _undistort_one(model, undistorted, i, *args), range(count)):
                    bar.update(1)


def merge_model_parts(model: Any, out_dir: str | os.PathLike[str], overwrite: bool = False,
                      model_dir: str | os.PathLike[str] | None = None) -> Any:
    """Writes out_dir/sparse from the parts' models under out_dir/parts (each written by
    undistort_model with image_list or shard), the same bytes as undistort_model over the whole
    model writes there. ValueError where the parts do not hold every image of `model` once (a
    part missing, or made with other options), or out_dir/sparse holds files unless overwrite.
    Returns the merged model."""
    out_dir = os.fspath(out_dir)
    _core.merge_model_parts(model, out_dir, overwrite, None if model_dir is None else os.fspath(model_dir))
    return _core.read_colmap_model(os.path.join(out_dir, "sparse"))


def _merge_main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m orbitview.undistort merge",
                                     description="Merge the parts' models under OUT_DIR/parts into OUT_DIR/sparse.")
    parser.add_argument("model_dir", help="the sparse model the parts were made from")
    parser.add_argument("out_dir", help="the parts' shared output folder")
    parser.add_argument("--overwrite", action="store_true", help="write over an earlier OUT_DIR/sparse")
    args = parser.parse_args(argv)
    try:
        model = _core.read_colmap_model(args.model_dir)
        _core.merge_model_parts(model, args.out_dir, args.overwrite, args.model_dir)
    except (OSError, ValueError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


def _jpeg_quality(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 100:
        raise argparse.ArgumentTypeError(f"expected a whole number from 1 to 100, got {text!r}")
    return value


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["merge"]:
        return _merge_main(argv[1:])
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
    parser.add_argument("--threads", type=int, default=0,
                        help="0 (default): the processors this process may run on (its affinity)")
    parser.add_argument("--scheduler", help="a dask.distributed scheduler's address: one task an image")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("--scale-images", action="store_true",
                        help="photos of another size than their camera are its image resampled")
    parser.add_argument("--overwrite", action="store_true",
                        help="write into an output folder that holds files (an earlier output)")
    parser.add_argument("--jpeg-quality", type=_jpeg_quality, default=95,
                        help="of the JPEG files written, 1 to 100 (default 95); PNG files stay PNG")
    parser.add_argument("--image-list", help="a file of image names, one a line: undistort these alone, as a part")
    parser.add_argument("--shard", help="I/N: the I-th of N equal parts of the images (by image id), as a part")
    args = parser.parse_args(argv)
    if args.views and (args.image_list or args.shard or args.scheduler):
        parser.error("--views runs the whole model on this process's threads: "
                     "not with --image-list, --shard or --scheduler")
    try:
        model = _core.read_colmap_model(args.model_dir)
        if args.views:
            _core.undistort_model_views(model, args.images_dir, args.out_dir, faces=args.views,
                                        size=args.view_size,
                                        interpolation=cast(Literal["nearest", "bilinear"], args.interpolation),
                                        threads=args.threads, jpeg_quality=args.jpeg_quality,
                                        model_dir=args.model_dir, overwrite=args.overwrite)
            return 0
        client = None
        if args.scheduler:
            from distributed import Client

            client = Client(args.scheduler)  # type: ignore[no-untyped-call]
        undistort_model(model, args.images_dir, args.out_dir, alpha=args.alpha,
                        interpolation=cast(Literal["nearest", "bilinear"], args.interpolation),
                        threads=args.threads, client=client,
                        progress=not args.quiet, jpeg_quality=args.jpeg_quality,
                        scale_images=args.scale_images, model_dir=args.model_dir,
                        overwrite=args.overwrite, image_list=args.image_list, shard=args.shard,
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
