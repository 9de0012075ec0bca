"""TIFF and JPEG files read by the module: a file is the array of its pixels
in the grid's order (column, row from the bottom, page), as sets and for
persistence, and a broken one raises the program's words."""

import numpy as np
import pytest

import vormel
from conftest import run_program

Image = pytest.importorskip("PIL.Image")


def grid_of(pages):
    """Pages (P, H, W) as the module reads their file: (W, H), or (W, H, P)."""
    a = np.transpose(pages[:, ::-1, :], (2, 1, 0))
    return a[:, :, 0] if a.shape[2] == 1 else a


def decoded(path):
    """The pages of a file as Pillow decodes them, (P, H, W)."""
    im = Image.open(path)
    pages = []
    for k in range(getattr(im, "n_frames", 1)):
        im.seek(k)
        pages.append(np.asarray(im))
    return np.stack(pages)


def same_pairs(a, b):
    assert a.dtype.names == b.dtype.names
    for field in a.dtype.names:
        assert np.array_equal(a[field], b[field]), field


@pytest.mark.parametrize("name, pages", [
    ("grey.tif", [(np.arange(35).reshape(5, 7) * 7 % 256).astype(np.uint8)]),
    ("stack16.tif", [(np.arange(24).reshape(4, 6) * (k + 1) * 977 % 65536).astype(np.uint16)
                     for k in range(3)]),
    ("floats.tif", [np.linspace(-1, 1, 30, dtype=np.float32).reshape(5, 6) * (k - 1)
                    for k in range(2)]),
    ("grey.jpg", [(np.arange(99).reshape(9, 11) * 5 % 256).astype(np.uint8)]),
])
def test_a_file_is_the_array_of_its_pixels(tmp_path, name, pages):
    path = tmp_path / name
    images = [Image.fromarray(p) for p in pages]
    images[0].save(path, save_all=len(images) > 1, append_images=images[1:])
    array = grid_of(decoded(path))
    if array.dtype != np.float32:
        array = array.astype(np.int64)
    same_pairs(vormel.persistence(path), vormel.persistence(array))
    # Dark pixels: below half of the samples' range, below 0.5 for floats.
    dark = array < 0.5 if array.dtype == np.float32 else 2 * array < (
        65535 if pages[0].dtype == np.uint16 else 255)
    assert vormel.Set.read(path) == vormel.Set.from_array(dark).closed_hull()


def test_a_broken_file_raises_the_programs_words(tmp_path):
    noise = np.random.default_rng(29).integers(0, 256, (64, 64, 3), dtype=np.uint8)
    Image.fromarray(noise).save(tmp_path / "cut.jpg")
    data = (tmp_path / "cut.jpg").read_bytes()
    (tmp_path / "cut.jpg").write_bytes(data[:len(data) * 3 // 4])
    console, status = run_program("persistence", "cut.jpg", "-b", cwd=tmp_path)
    assert status == 20
    for reader in (vormel.Set.read, vormel.persistence):
        with pytest.raises(ValueError) as raised:
            reader(tmp_path / "cut.jpg")
        assert str(raised.value) == "Error in the JPEG picture. The file ends before the last row of pixels."
        assert " -!- Error in the JPEG picture.\n -!- The file ends before the last row of pixels.\n" in console
