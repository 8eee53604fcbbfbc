"""zelvocolor.dask.reduce_files on a LocalCluster of two worker processes:
each file is written byte for byte as zelvocolor's batch form writes it, and
the status table has a row for every file, failures included."""

import os

import numpy
import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")

import zelvocolor.dask  # noqa: E402
from conftest import SAMPLES, alpha_image, run_tool  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=None, silence_logs=50)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def inputs(directory):
    paths = list(SAMPLES)
    Image.fromarray(alpha_image(), "RGBA").save(directory / "alpha.png")
    few = numpy.zeros((40, 60, 3), numpy.uint8)
    few[:, 30:] = (250, 200, 10)
    Image.fromarray(few).save(directory / "few.png")
    Image.fromarray(numpy.asarray(Image.open(SAMPLES[1]))[::2, ::2].copy()).save(
        directory / "small.ppm")
    return paths + [str(directory / name) for name in ("alpha.png", "few.png", "small.ppm")]


@pytest.mark.parametrize("indexed", [None, False, True], ids=["default", "rgb", "indexed"])
def test_a_batch_on_two_worker_processes_gives_the_tools_files(tmp_path, client, indexed):
    files = inputs(tmp_path)
    tool_dir, our_dir = tmp_path / "tool", tmp_path / "ours"
    choice = {None: [], False: ["--rgb"], True: ["--indexed"]}[indexed]
    run_tool("-n", "16", "--dither", "30", "--suffix", "-16", *choice,
             "--out-dir", tool_dir, *[f for f in files if not f.endswith(".ppm") or not indexed])
    table = zelvocolor.dask.reduce_files(files, our_dir, client=client, suffix="-16",
                                         indexed=indexed, colors=16, dither=30)
    assert [row.input for row in table] == files
    for row in table:
        name = os.path.basename(row.output)
        if indexed and name.endswith(".ppm"):
            assert row.status == "error" and "--indexed needs a .png" in row.message
            continue
        assert row.status == ("unchanged" if name.startswith("few") else "ok"), row
        assert (our_dir / name).read_bytes() == (tool_dir / name).read_bytes(), name
    assert [name for name in os.listdir(our_dir) if name.startswith(".")] == []


def test_bad_files_are_rows_of_the_table_and_bad_options_fail_before_any_task(tmp_path, client):
    (tmp_path / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n not really")
    table = zelvocolor.dask.reduce_files([SAMPLES[0], tmp_path / "broken.png",
                                          tmp_path / "absent.png"], tmp_path / "out",
                                         client=client, colors=8)
    assert [row.status for row in table] == ["ok", "error", "error"]
    assert "broken.png" in table[1].message and "absent.png" in table[2].message
    assert sorted(os.listdir(tmp_path / "out")) == ["chelsea.png"]
    with pytest.raises(ValueError, match="colors=999 is out of range"):
        zelvocolor.dask.reduce_files(SAMPLES, tmp_path / "never", client=client, colors=999)
    with pytest.raises(ValueError, match="would both be written"):
        zelvocolor.dask.reduce_files([SAMPLES[0], SAMPLES[0]], tmp_path / "twice", client=client)
    assert not (tmp_path / "never").exists()
