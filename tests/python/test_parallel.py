"""Cameras cross process boundaries by pickling: a dask.distributed cluster of
two worker processes and a multiprocessing pool project the chunks of a point
cloud to the very bits of one call in this process."""

import logging
import multiprocessing
import os

import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import orbitview as ov
from conftest import bits, look_at_camera, random_distortion, random_pinhole

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

rng = np.random.default_rng(19)
K, rvec, tvec = random_pinhole(rng)
CAMERAS = {
    "Camera": look_at_camera(),
    "DistortedPinhole": ov.DistortedPinhole(K, random_distortion(rng, 14), rvec, tvec, 1000, 700),
}
# Some behind the eye and on its plane too: every bit counts, not only those in view.
POINTS = rng.uniform(-10.0, 10.0, size=(60_001, 3))


def project_block(block, camera):
    """The recipe of docs/python.md: x, y and depth of each point of a block."""
    xy, depth = camera.project(block)
    return np.column_stack([xy, depth])


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        yield client


@pytest.mark.parametrize("name", CAMERAS)
def test_a_two_process_dask_cluster_gives_the_bits_of_one_call(client, name):
    camera = CAMERAS[name]
    points = da.from_array(POINTS, chunks=(7_000, 3))
    projected = points.map_blocks(project_block, camera=camera, dtype=np.float64,
                                  meta=np.empty((0, 3)))

    result = client.compute(projected).result()

    assert points.numblocks[0] == 9
    assert np.array_equal(bits(result), bits(project_block(POINTS, camera)))
    workers = set(client.run(os.getpid).values())
    assert len(workers) == 2 and os.getpid() not in workers


@pytest.mark.parametrize("name", CAMERAS)
def test_a_multiprocessing_pool_gives_the_bits_of_one_call(name):
    camera = CAMERAS[name]
    chunks = np.array_split(POINTS, 5)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.starmap(project_block, [(chunk, camera) for chunk in chunks])
    assert np.array_equal(bits(np.concatenate(results)), bits(project_block(POINTS, camera)))
