"""The batch projection releases the GIL while it runs."""

import hashlib
import threading
import time

import numpy as np

from conftest import look_at_camera

camera = look_at_camera()


def test_another_thread_runs_python_during_a_projection():
    # The other thread wakes every 0.2 ms and needs the GIL for one step; a call
    # that held the GIL through its 4 million points would leave it no step.
    points = np.random.default_rng(0).normal(size=(4_000_000, 3))
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0.0002)

    thread = threading.Thread(target=count)
    thread.start()
    steps = []
    for _ in range(3):
        before = counter[0]
        camera.project(points)
        steps.append(counter[0] - before)
    stop.set()
    thread.join()
    assert max(steps) > 10, steps


def seconds_in_threads(threads, work):
    workers = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def test_two_threads_take_clearly_less_than_twice_the_time_of_one():
    # Each thread projects 100,000 points 500 times (50M points), so that the
    # work is the processor's rather than the memory bus's. The machine is
    # shared, and while other work leaves no second core free, no code runs two
    # threads in less than twice the time of one. So hashing, which CPython
    # itself runs without the GIL, is timed the same way in the same rounds, as
    # the measure of what the machine offers: the projection must take clearly
    # less than twice the time of one thread, or scale about as well as hashing.
    # Holding the GIL, it would take twice the time while hashing took less.
    points = np.random.default_rng(1).normal(size=(100_000, 3))
    data = bytes(1 << 20)

    def project():
        for _ in range(500):
            camera.project(points)

    def digest():
        for _ in range(32):
            hashlib.sha256(data).digest()

    ratios = {project: [], digest: []}
    for _ in range(7):
        for work in ratios:
            one = seconds_in_threads(1, work)
            ratios[work].append(seconds_in_threads(2, work) / one)
    projected = float(np.median(ratios[project]))
    hashed = float(np.median(ratios[digest]))
    assert projected < max(1.5, 1.2 * hashed), (
        f"two threads / one: projection {ratios[project]}, hashing {ratios[digest]}")
