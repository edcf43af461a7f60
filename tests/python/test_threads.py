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


def two_threads_over_one(works, rounds=7):
    """For each work, the best time of two threads running it over the best of one.

    The works are timed in turns, in the same rounds. Other load on the machine
    only ever lengthens a time, so the best of several rounds is the measure
    least disturbed by it.
    """
    one = {work: [] for work in works}
    two = {work: [] for work in works}
    for _ in range(rounds):
        for work in works:
            one[work].append(seconds_in_threads(1, work))
            two[work].append(seconds_in_threads(2, work))
    return {work: min(two[work]) / min(one[work]) for work in works}


def projections(points_per_call, calls):
    """Work that projects points_per_call points calls times into its own arrays."""
    points = np.random.default_rng(1).normal(size=(points_per_call, 3))

    def project():
        out = (np.empty((points_per_call, 2), order="F"), np.empty(points_per_call))
        for _ in range(calls):
            camera.project(points, out=out)

    return project


def test_two_threads_take_clearly_less_than_twice_the_time_of_one():
    # Each thread projects 100,000 points 500 times (50M points), so that the
    # work is the processor's rather than the memory bus's. The machine is
    # shared, and while other work leaves no second core free, no code runs two
    # threads in less than twice the time of one. So hashing, which CPython
    # itself runs without the GIL, is timed the same way in the same rounds, as
    # the measure of what the machine offers: the projection must take clearly
    # less than twice the time of one thread, or scale about as well as hashing.
    # Holding the GIL, it would take twice the time while hashing took less.
    project = projections(100_000, 500)
    data = bytes(1 << 20)

    def digest():
        for _ in range(32):
            hashlib.sha256(data).digest()

    ratios = two_threads_over_one([project, digest])
    assert ratios[project] < max(1.5, 1.2 * ratios[digest]), ratios


def test_two_threads_of_short_calls_take_no_longer_than_taking_turns():
    # 20,000 calls of 1,000 points each, microseconds apiece: handing the GIL
    # between the threads at every call made two threads take six to seven times
    # as long as one. Keeping it, they take turns: two to two and a half times.
    short_calls = projections(1_000, 20_000)
    ratio = two_threads_over_one([short_calls])[short_calls]
    assert ratio < 3.5, ratio
