"""The batch projection releases the GIL while it runs."""

import hashlib
import threading
import time

import numpy as np

from conftest import look_at_camera, steps_of_another_thread

camera = look_at_camera()


def test_another_thread_runs_python_during_a_projection():
    # The other thread wakes every 0.2 ms and needs the GIL for one step; a call
    # that held the GIL through its 4 million points would leave it no step.
    points = np.random.default_rng(0).normal(size=(4_000_000, 3))
    assert steps_of_another_thread(lambda: camera.project(points)) > 10


def seconds_in_threads(threads, work):
    workers = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def two_threads_over_one(work, rounds=9):
    """The best time of two threads running work over the best time of one.

    Other load on the machine only ever lengthens a time, so the best of
    several rounds is the measure least disturbed by it.
    """
    one = []
    two = []
    for _ in range(rounds):
        one.append(seconds_in_threads(1, work))
        two.append(seconds_in_threads(2, work))
    return min(two) / min(one)


def threads_at_once(works, rounds=9):
    """For each work, how many of two threads running it ran at once, on average.

    The sum of the two threads' processor times over the wall time, the median
    of the rounds, in which the works take turns. A thread waiting for the GIL
    uses no processor time, so while either thread holds the GIL this never
    exceeds 1. Unlike a wall time, it does not count the time the system gave
    to other work.
    """
    measured = {work: [] for work in works}
    for _ in range(rounds):
        for work in works:
            used = []

            def timed(work=work, used=used):
                start = time.thread_time()
                work()
                used.append(time.thread_time() - start)

            wall = seconds_in_threads(2, timed)
            measured[work].append(sum(used) / wall)
    return {work: float(np.median(values)) for work, values in measured.items()}


def projections(points_per_call, calls):
    """Work that projects points_per_call points calls times into its own arrays."""
    points = np.random.default_rng(1).normal(size=(points_per_call, 3))

    def project():
        out = (np.empty((points_per_call, 2), order="F"), np.empty(points_per_call))
        for _ in range(calls):
            camera.project(points, out=out)

    return project


def test_two_threads_take_clearly_less_than_twice_the_time_of_one():
    # Two threads that run at once 1.2 times on average take 2 / 1.2 = 1.67
    # times the processor time of one thread's work, clearly less than twice.
    # Holding the GIL, the projection would stay at 1 at most. While other work
    # leaves no second core free, nothing runs two threads at once, so hashing,
    # which CPython itself runs without the GIL, is measured in the same rounds
    # as what the machine offers, and the projection must then reach three
    # quarters of it. Measured here: idle, 1.7 (hashing 1.8 to 1.9), and 1.0
    # holding the GIL; with a busy loop on one or both cores, 0.8 to 1.15
    # (hashing 0.9 to 1.0). Each thread projects 400,000 points 125 times (50M
    # points): calls of about half a millisecond, as long as the hashing calls,
    # so that both hand the GIL over as often.
    project = projections(400_000, 125)
    data = bytes(1 << 20)

    def digest():
        for _ in range(32):
            hashlib.sha256(data).digest()

    at_once = threads_at_once([project, digest])
    assert at_once[project] > min(1.2, 0.75 * at_once[digest]), (
        f"threads at once: projection {at_once[project]:.2f}, hashing {at_once[digest]:.2f}")


def test_two_threads_of_short_calls_take_no_longer_than_taking_turns():
    # 20,000 calls of 1,000 points each, microseconds apiece: handing the GIL
    # between the threads at every call made two threads take six to seven times
    # as long as one. Keeping it, they take turns: two to two and a half times.
    short_calls = projections(1_000, 20_000)
    ratio = two_threads_over_one(short_calls)
    assert ratio < 3.5, ratio
