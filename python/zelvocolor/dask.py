"""Batch reduction of files on a Dask cluster.

``reduce_files`` is ``zelvocolor --out-dir DIR INPUT...`` with the files as
tasks of a ``dask.distributed`` client: each task reduces one file as
``zelvocolor.reduce_file`` does (the tool's readers and writers, the output
put in place through a temporary file beside it), and the call returns one
status row per file. The same code runs on a local cluster or on a cluster of
many machines; only the client differs::

    from distributed import Client, LocalCluster
    import zelvocolor.dask

    client = Client(LocalCluster(n_workers=4))          # this machine
    # client = Client("tcp://scheduler.example:8786")   # a real cluster
    table = zelvocolor.dask.reduce_files(paths, "small", client=client, colors=16)

On a real cluster the paths must name the same files on every worker (a
shared file system), and every worker needs the package installed.
"""

import os
from dataclasses import dataclass, field

import zelvocolor

__all__ = ["reduce_files", "FileStatus"]


@dataclass
class FileStatus:
    """One file of a batch: status "ok", "unchanged" (it already had no more
    colours than asked for, and is written as it was) or "error" with its
    message; notices are what zelvocolor would print for it."""

    input: str
    output: str
    status: str
    message: str = ""
    notices: list = field(default_factory=list)
    entries: int = 0  # palette entries of an indexed PNG

    @property
    def ok(self):
        return self.status != "error"


def _output_of(path, out_dir, suffix):
    name = os.path.basename(os.fspath(path))
    stem, extension = os.path.splitext(name)
    return os.path.join(out_dir, stem + suffix + extension)


def _worker_threads():
    """Processors for one task: the worker's own, shared by its task threads."""
    try:
        processors = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        processors = os.cpu_count() or 1
    try:
        from distributed import get_worker
        worker = get_worker()
        slots = getattr(getattr(worker, "state", None), "nthreads", None) or worker.nthreads
    except (ImportError, ValueError, AttributeError):
        return 0
    return max(1, processors // max(1, int(slots)))


def _reduce_one(input, output, block, indexed, rect, threads, max_pixels, plugin):
    if threads is None:
        threads = _worker_threads()
    settings = zelvocolor.Settings.from_bytes(block)
    try:
        outcome = zelvocolor.reduce_file(input, output, settings, indexed=indexed, rect=rect,
                                         threads=threads, max_pixels=max_pixels, plugin=plugin)
    except (OSError, ValueError, MemoryError) as error:
        outcome = {"status": "error", "message": str(error), "notices": [], "entries": 0}
    return FileStatus(input, output, outcome["status"], outcome["message"],
                      list(outcome["notices"]), outcome["entries"])


def reduce_files(paths, out_dir, settings=None, *, client=None, suffix="", indexed=None,
                 rect=None, threads=None, max_pixels=1000000000, plugin=None, **options):
    """Reduces every file of ``paths`` into ``out_dir`` (made if it does not
    exist; its parent must) as ``out_dir/NAME``, with ``suffix`` before the
    extension, which chooses the format (.png or .ppm) as in zelvocolor's
    batch form. Options are ``zelvocolor.reduce``'s; they are checked here,
    before any task is sent (ValueError). ``client``: a distributed.Client,
    by default the current one. ``threads``: processors for each file's
    workers; by default the worker's processors shared by its task threads.
    ``indexed`` is ``reduce_file``'s: by default a palette PNG where the
    result fits one, as the tool writes. Returns a list of FileStatus in the order of ``paths``; a file that fails
    is a row with status "error", the others are done all the same."""
    chosen = zelvocolor._settings_of(settings, plugin, options)
    if "/" in suffix:
        raise ValueError(f"suffix {suffix!r} must not contain '/' (it would put outputs outside "
                         "out_dir)")
    inputs = [os.fspath(path) for path in paths]
    out_dir = os.fspath(out_dir)
    outputs = [_output_of(path, out_dir, suffix) for path in inputs]
    seen = {}
    for input, output in zip(inputs, outputs):
        if output in seen:
            raise ValueError(f"{seen[output]} and {input} would both be written to {output}")
        if os.path.abspath(output) in (os.path.abspath(path) for path in inputs):
            raise ValueError(f"the output {output} is one of the inputs: give another out_dir "
                             "or suffix")
        seen[output] = input
    if not os.path.isdir(out_dir):
        os.mkdir(out_dir)
    if client is None:
        from distributed import get_client
        client = get_client()
    block = chosen.to_bytes()
    rect = zelvocolor._rect_of(rect)
    futures = client.map(_reduce_one, inputs, outputs, block=block, indexed=indexed, rect=rect,
                         threads=threads, max_pixels=int(max_pixels), plugin=plugin, pure=False)
    return client.gather(futures)
