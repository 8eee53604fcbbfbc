#!/usr/bin/env python3
"""The Python package's three figures, measured (a benchmark, not a test):

1. zelvocolor.reduce on a 24-megapixel noisy photograph in memory (numpy in,
   indices out) against the filter alone through our host (bench/host-run:
   the same module, one host, no buffer procs, the image's copy not
   counted): the ratio of their median times.
2. 8 reductions of 2-megapixel images on 8 Python threads against the same
   8 in 8 separate processes: the threads' throughput as a share of the
   processes'. Each side starts its 8 runs together (a barrier) and is
   timed from the barrier to the last run's end; with all workers for each
   run (the default, 8 runs with a worker per processor each), and with
   threads=1.
3. The same 8 on 8 threads with one worker per run (threads=1) against the
   same 8 one after another (threads=1): the speed-up (and, for scale, the
   8 one after another with all workers).

Each figure alternates its two sides for a number of rounds and reports the
median of the rounds' ratios, so that a load on the machine that comes and
goes weighs on both sides alike.

    PYTHONPATH=BUILD/python python3 bench/python/reduce_bench.py BUILD [--runs N]

BUILD is a native build directory (a Release tree for figures to quote:
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release). The photographs
are made by BUILD/bench/make-photo from samples/coffee.png.
"""

import argparse
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy
from PIL import Image

import zelvocolor

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COUNT = 8


def make_photo(build, directory, width, height):
    path = os.path.join(directory, f"photo-{width}x{height}.png")
    subprocess.run([os.path.join(build, "bench", "make-photo"),
                    os.path.join(SOURCE, "samples", "coffee.png"), path, str(width), str(height)],
                   check=True, stdout=subprocess.DEVNULL)
    return path


def median_seconds(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def host_seconds(build, path, runs):
    """The median of `runs` runs of host-run in a process of its own."""
    done = subprocess.run([os.path.join(build, "bench", "host-run"),
                           os.path.join(build, "ZelvoColor.so"), path, str(runs)],
                          check=True, capture_output=True, text=True)
    return float(done.stdout.split()[1])


def together_on_threads(images, threads):
    barrier = threading.Barrier(len(images) + 1)
    ends = [0.0] * len(images)

    def work(slot):
        barrier.wait()
        zelvocolor.reduce(images[slot], threads=threads)
        ends[slot] = time.perf_counter()
    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(len(images))]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    return max(ends) - start


def _process_work(path, slot, barrier, ends, threads):
    image = tiles_of(numpy.asarray(Image.open(path)))[slot]
    zelvocolor.reduce(image[:8, :8].copy(), colors=2)  # the module loaded before the barrier
    barrier.wait()
    zelvocolor.reduce(image, threads=threads)
    ends[slot] = time.perf_counter()


def together_in_processes(path, threads):
    context = multiprocessing.get_context("fork")
    barrier = context.Barrier(COUNT + 1)
    ends = context.Array("d", COUNT)
    processes = [context.Process(target=_process_work, args=(path, slot, barrier, ends, threads))
                 for slot in range(COUNT)]
    for process in processes:
        process.start()
    barrier.wait()
    start = time.perf_counter()
    for process in processes:
        process.join()
    return max(ends) - start


def tiles_of(photo):
    """Eight different 2-megapixel images (1732 x 1155) cut from the photograph."""
    height, width = 1155, 1732
    return [numpy.ascontiguousarray(photo[(k // 3) * height:(k // 3 + 1) * height,
                                          (k % 3) * width:(k % 3 + 1) * width])
            for k in range(COUNT)]


def ratios(first, second, rounds):
    """first() and second() in turn, `rounds` times: the median times and the
    median of the rounds' ratios second / first (robust to a machine whose
    load drifts)."""
    pairs = [(first(), second()) for _ in range(rounds)]
    return (statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
            statistics.median(b / a for a, b in pairs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="a native build directory")
    parser.add_argument("--runs", type=int, default=7, help="rounds of each measure (medians)")
    parser.add_argument("--figures", default="123", help="which figures, \"123\" by default")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    runs = arguments.runs
    processors = len(os.sched_getaffinity(0))
    print(f"{processors} processors, load {os.getloadavg()[0]:.1f}; zelvocolor "
          f"{zelvocolor.__version__} from {os.path.dirname(zelvocolor.__file__)}")
    with tempfile.TemporaryDirectory() as directory:
        big = make_photo(build, directory, 6000, 4000)
        photo = numpy.asarray(Image.open(big))
        raw = os.path.join(directory, "photo.ppm")  # quick for host-run to read
        Image.fromarray(photo).save(raw)
        zelvocolor.reduce(photo)

        figures = arguments.figures
        if "1" in figures:
            host, python, ratio = ratios(lambda: host_seconds(build, raw, 2),
                                         lambda: median_seconds(lambda: zelvocolor.reduce(photo), 1),
                                         runs)
            print(f"1. 24 MP, 256 colours, numpy in, indices out: zelvocolor.reduce {python:.3f} s, "
                  f"the filter alone through our host {host:.3f} s: {100 * (ratio - 1):+.1f} %")

        tiles = tiles_of(photo)
        tile_path = os.path.join(directory, "photo.png")
        Image.fromarray(photo).save(tile_path, compress_level=1)
        if "2" in figures:
            # With all workers for each run (the default), and with one.
            for workers in (0, 1):
                threads, processes, ratio = ratios(lambda: together_on_threads(tiles, workers),
                                                   lambda: together_in_processes(tile_path, workers),
                                                   runs)
                print(f"2. 8 x 2 MP at once, threads={workers}: 8 threads {threads:.3f} s, "
                      f"8 processes {processes:.3f} s: threads reach {100 * ratio:.0f} % of the "
                      "processes' throughput")
        if "3" in figures:
            one_worker, serial_one, speedup = ratios(
                lambda: together_on_threads(tiles, 1),
                lambda: median_seconds(lambda: [zelvocolor.reduce(t, threads=1) for t in tiles], 1),
                max(3, runs // 2))
            serial_all = median_seconds(lambda: [zelvocolor.reduce(t) for t in tiles],
                                        max(3, runs // 2))
            print(f"3. 8 x 2 MP with threads=1: 8 threads at once {one_worker:.3f} s, one after "
                  f"another {serial_one:.3f} s: {speedup:.1f} times as fast at once (one after "
                  f"another with all workers: {serial_all:.3f} s)")
    print(f"load {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    sys.exit(main())
