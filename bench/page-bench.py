#!/usr/bin/env python3
"""The page's speed in headless Chromium, beside the native module's.

  bench/page-bench.py [--tree DIR] [--site DIR] [--runs N]

On the noisy photographs of StartBench (made from samples/coffee.png by the
tree's bench/make-photo, 2 and 1 megapixels), at the default settings:

- the filter alone: the page's module from Prepare to Finish inside its worker
  (the host's copies of the image and the listing of the result apart), on
  the threads the page gets, beside StartBench's native Start on one core and
  on all (BM_StartDefaults/2/1 and /2/0);
- the preview after a change of one setting (the number of colours, typed as
  a user types it): from the change to the result drawn and the palette
  listed, and the whole run in the worker.

Each figure is the median of N runs (default 9), with the browser on all the
processors and again pinned to one (taskset), where the module's workers
share that one. DIR is a native tree with the benchmarks (default
build/release, else build/native); the page comes from the WebAssembly tree
(default build/wasm/site).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from page_test import Page  # noqa: E402


def native_times(tree):
    """Milliseconds of StartBench's defaults at 1 and 2 megapixels, one core and all."""
    run = subprocess.run([os.path.join(tree, "bench", "StartBench"),
                          "--benchmark_filter=BM_StartDefaults/[12]/", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    times = {}
    for entry in json.loads(run.stdout)["benchmarks"]:
        _, megapixels, one_core = entry["run_name"].split("/")[:3]
        times[(int(megapixels), one_core == "1")] = entry["real_time"]
    return times


def page_runs(page, path, runs):
    """Timings of `runs` previews of the image after a change of the number of colours."""
    page.open_file(path)
    name = os.path.basename(path)
    page.wait_for(lambda: page.find("#image-name").text.startswith(name + " "), f"{name} to open",
                  timeout=120)
    page.wait_for_preview()
    samples = []
    for i in range(runs + 1):
        box = page.edit("basic", "numberOfColors")
        page.driver.execute_script("""
            const [box, text] = arguments;
            box.focus();
            box.value = text;
            box.dispatchEvent(new Event('input'));
            box.blur();""", box, "255" if i % 2 == 0 else "256")
        run = page.wait_for_preview()
        entry = page.find(f'#runs li[data-run="{run}"]')
        if i > 0:  # the first after the image's own run warms up
            samples.append({key: float(entry.get_attribute(f"data-{key}"))
                            for key in ("filter-ms", "run-ms", "ready-ms")})
    return {key: statistics.median(sample[key] for sample in samples) for key in samples[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tree", default=None)
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "wasm", "site"))
    parser.add_argument("--runs", type=int, default=9)
    arguments = parser.parse_args()
    tree = arguments.tree or next((os.path.join(ROOT, "build", name) for name in ("release", "native")
                                   if os.path.exists(os.path.join(ROOT, "build", name, "bench", "StartBench"))),
                                  None)
    if tree is None:
        sys.exit("page-bench: no tree with bench/StartBench; build build/release first")
    work = tempfile.mkdtemp(prefix="zelvo-page-bench-")
    photos = {}
    for megapixels, (width, height) in ((2, (1732, 1155)), (1, (1225, 816))):
        photos[megapixels] = os.path.join(work, f"photo-{megapixels}mp.png")
        subprocess.run([os.path.join(tree, "bench", "make-photo"), os.path.join(ROOT, "samples", "coffee.png"),
                        photos[megapixels], str(width), str(height)], check=True, capture_output=True)
    native = native_times(tree)
    pinned = os.path.join(work, "chromium-one-core")
    with open(pinned, "w") as stream:
        stream.write(f"#!/bin/sh\nexec taskset -c 0 {os.environ.get('CHROMIUM') or 'chromium'} \"$@\"\n")
    os.chmod(pinned, 0o755)
    measured = {}
    for cores, browser in (("all", os.environ.get("CHROMIUM")), ("one", pinned)):
        if browser:
            os.environ["CHROMIUM"] = browser
        page = Page(arguments.site, work)
        try:
            if cores == "all":
                processors = page.driver.execute_script("return navigator.hardwareConcurrency")
            measured[cores] = {megapixels: page_runs(page, photos[megapixels], arguments.runs)
                               for megapixels in (2, 1)}
        finally:
            page.close()

    print(f"native tree {tree}; the browser reports {processors} processors; medians of {arguments.runs} runs")
    print(f"{'':40} {'2 MP':>10} {'1 MP':>10}")
    rows = [
        ("native Start, one core", native[(2, True)], native[(1, True)]),
        ("native Start, all cores", native[(2, False)], native[(1, False)]),
    ]
    names = {"all": "all cores", "one": "one core"}
    for cores in ("all", "one"):
        figures = measured[cores]
        rows += [
            (f"page, {names[cores]}: the filter alone", figures[2]["filter-ms"], figures[1]["filter-ms"]),
            (f"page, {names[cores]}: the run in the worker", figures[2]["run-ms"], figures[1]["run-ms"]),
            (f"page, {names[cores]}: change to preview", figures[2]["ready-ms"], figures[1]["ready-ms"]),
        ]
    for name, two, one in rows:
        print(f"{name:40} {two:7.1f} ms {one:7.1f} ms")
    for cores in ("all", "one"):
        ratio = measured[cores][2]["filter-ms"] / native[(2, True)]
        print(f"2 MP, {names[cores]}: the page's filter over the native one-core Start: {ratio:.2f} "
              "(at most 2 wanted)")
        print(f"1 MP, {names[cores]}: change to preview {measured[cores][1]['ready-ms']:.0f} ms "
              "(under 500 wanted)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
