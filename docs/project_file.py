#!/usr/bin/env python3
"""Projects a file of points larger than the memory the process is given, chunk
by chunk, into another file, with a progress bar.

    python3 docs/project_file.py points.npy --make-points 100000000   # 2.4 GB
    python3 docs/project_file.py points.npy pixels.npy --memory 256

points.npy holds float64 points (N, 3); pixels.npy receives float64 (N, 3): x,
y and depth of each point, as Camera.project gives them. --memory (MiB) caps the
address space the process may add to what it holds once NumPy and orbitview
are loaded (RLIMIT_AS): the whole file can be neither read nor even mapped, so
each chunk is a window of the two files that np.memmap maps and drops again.
"""

import argparse
import os
import resource
import sys
import time

import numpy as np
from tqdm import tqdm

import orbitview as ov

POINT = np.dtype("<f8")
COLUMNS = 3


def camera():
    """An image of 1920 x 1080 pixels seen from 30 units away, image y down."""
    c = ov.Camera.look_at((3.0, 2.0, 30.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0))
    c.set_field_of_view_flipped(1920, 1080, 60.0)
    return c


def data_offset(path):
    """Where the rows of an .npy file of float64 (N, 3) begin, and N, from its header."""
    with open(path, "rb") as file:
        version = np.lib.format.read_magic(file)
        read_header = (np.lib.format.read_array_header_1_0 if version == (1, 0)
                       else np.lib.format.read_array_header_2_0)
        shape, fortran_order, dtype = read_header(file)
        if dtype != POINT or fortran_order or len(shape) != 2 or shape[1] != COLUMNS:
            sys.exit(f"{path}: expected float64 points of shape (N, 3) in C order, "
                     f"got {dtype} of shape {shape}{' in Fortran order' if fortran_order else ''}")
        return file.tell(), shape[0]


def create(path, rows):
    """An .npy file of float64 (rows, 3), its rows not yet written; where they begin."""
    with open(path, "wb") as file:
        np.lib.format.write_array_header_1_0(
            file, {"descr": POINT.str, "fortran_order": False, "shape": (rows, COLUMNS)})
        offset = file.tell()
        file.truncate(offset + rows * COLUMNS * POINT.itemsize)
    return offset


def window(path, offset, start, count, mode):
    return np.memmap(path, dtype=POINT, mode=mode, shape=(count, COLUMNS),
                     offset=offset + start * COLUMNS * POINT.itemsize)


def limit_memory(mebibytes):
    """Address space beyond what the process holds now, in MiB."""
    with open("/proc/self/status") as status:
        held = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = held + mebibytes * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))


def project_file(source, target, chunk, memory, quiet):
    offset, rows = data_offset(source)
    target_offset = create(target, rows)
    projection = camera()
    tqdm.monitor_interval = 0  # no monitor thread: its stack would take 8 MiB of the memory given
    with tqdm(total=rows, unit="pt", unit_scale=True, disable=quiet, file=sys.stderr) as bar:
        if memory:
            limit_memory(memory)
        started = time.perf_counter()
        results = None  # xy and depth of the last chunk, written over by the next of its size
        for start in range(0, rows, chunk):
            count = min(chunk, rows - start)
            points = window(source, offset, start, count, "r")
            reuse = results if results is not None and len(results[1]) == count else None
            results = xy, depth = projection.project(points, out=reuse)
            out = window(target, target_offset, start, count, "r+")
            out[:, :2] = xy
            out[:, 2] = depth
            del points, out  # unmapped here, before the next window
            bar.update(count)
        with open(target, "rb+") as file:
            os.fsync(file.fileno())
        seconds = time.perf_counter() - started
    print(f"{rows} points in {seconds:.2f} s: {rows / seconds / 1e6:.1f} million points per second")


def make_points(path, rows, chunk):
    """Random points in a 20-unit cube around the origin, written chunk by chunk."""
    offset = create(path, rows)
    rng = np.random.default_rng(0)
    for start in tqdm(range(0, rows, chunk), unit="chunk"):
        count = min(chunk, rows - start)
        out = window(path, offset, start, count, "r+")
        out[:] = rng.uniform(-10.0, 10.0, size=(count, COLUMNS))
        del out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="float64 points (N, 3), an .npy file")
    parser.add_argument("target", nargs="?", help="the .npy file to write x, y, depth (N, 3) into")
    parser.add_argument("--memory", type=int, default=0,
                        help="MiB of address space to allow beyond what is loaded (0: no limit)")
    parser.add_argument("--chunk", type=int, default=1_000_000, help="points per chunk")
    parser.add_argument("--make-points", type=int, metavar="N",
                        help="write N random points into source instead")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    args = parser.parse_args()
    if args.make_points:
        make_points(args.source, args.make_points, args.chunk)
        return
    if not args.target:
        parser.error("the target file is missing")
    try:
        project_file(args.source, args.target, args.chunk, args.memory, args.quiet)
    except (MemoryError, OSError) as error:
        if not args.memory:
            raise
        sys.exit(f"a chunk of {args.chunk} points does not fit in --memory {args.memory} MiB "
                 f"({error}); choose a smaller --chunk")


if __name__ == "__main__":
    main()
