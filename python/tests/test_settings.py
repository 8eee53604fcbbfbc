"""zelvocolor.Settings: the tool's parameter block, built from the same
options, loaded and saved as --params and --save-params do."""

import os

import pytest

import zelvocolor
from conftest import SAMPLES, run_tool


def test_the_defaults_are_the_tools_block(tmp_path):
    run_tool("--save-params", tmp_path / "block.bin", SAMPLES[0], tmp_path / "out.png")
    settings = zelvocolor.Settings()
    assert settings.to_bytes() == (tmp_path / "block.bin").read_bytes()
    # The defaults of a new block, field by field.
    assert settings["numberOfColors"] == 256 and settings["inputGamma100"] == 100
    assert settings["lumaLower"] == 16 and settings["lightSetPoint"] == 247
    assert settings["flags"] == 0x01D6 and settings["dialogPending"] == 0


def test_a_saved_block_with_options_over_it_is_the_tools(tmp_path):
    saved = bytearray(zelvocolor.Settings(colors=100, emphasis=0.5).to_bytes())
    saved[0] = 1            # dialogPending: cleared, as the tool clears it
    saved[1] = 0x5A         # reserved bytes and bits: kept
    saved[37] |= 0x84       # bits 10 (page) and 15
    (tmp_path / "in.bin").write_bytes(bytes(saved))
    run_tool("--params", tmp_path / "in.bin", "-n", "24", "--luma-lower", "4",
             "--save-params", tmp_path / "tool.bin", SAMPLES[0], tmp_path / "out.png")
    loaded = zelvocolor.Settings.load(tmp_path / "in.bin", colors=24, luma_lower=4)
    assert loaded.to_bytes() == (tmp_path / "tool.bin").read_bytes()
    assert loaded["darkSetPoint"] == 4  # pulled along by the luma value
    loaded.save(tmp_path / "ours.bin")
    assert (tmp_path / "ours.bin").read_bytes() == loaded.to_bytes()
    assert zelvocolor.Settings.load(tmp_path / "ours.bin") == loaded
    assert [p for p in os.listdir(tmp_path) if p.startswith(".")] == []


def test_blocks_that_are_not_38_bytes_or_hold_a_value_outside_its_range(tmp_path):
    (tmp_path / "short.bin").write_bytes(bytes(37))
    with pytest.raises(ValueError, match="is 37 bytes; a parameter block is exactly 38 bytes"):
        zelvocolor.Settings.load(tmp_path / "short.bin")
    (tmp_path / "long.bin").write_bytes(bytes(39))
    with pytest.raises(ValueError, match="longer than 38"):
        zelvocolor.Settings.load(tmp_path / "long.bin")
    block = bytearray(zelvocolor.Settings().to_bytes())
    block[30:32] = (300).to_bytes(2, "little")
    (tmp_path / "big.bin").write_bytes(bytes(block))
    with pytest.raises(ValueError, match="big.bin holds numberOfColors = 300, outside the range "
                                         "of colors: 2 to 256"):
        zelvocolor.Settings.load(tmp_path / "big.bin")
    # An option given over the field makes the block good, as on the command line.
    assert zelvocolor.Settings.load(tmp_path / "big.bin", colors=64)["numberOfColors"] == 64
    with pytest.raises(TypeError, match="unknown option 'colours'"):
        zelvocolor.Settings(colours=16)


def test_a_setting_is_reused_and_replaced_without_changing_it():
    base = zelvocolor.Settings(colors=16, dither=40)
    other = base.replace(colors=32)
    assert base["numberOfColors"] == 16 and other["numberOfColors"] == 32
    assert other["errorDiffusion"] == 1 and other["diffusionStrength"] == 40
    assert zelvocolor.Settings(colors=16, dither=40) == base
    assert "numberOfColors=16" in repr(base)
