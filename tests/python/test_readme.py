"""The README's Python example prints what the README says it prints, and
saves the persistence diagram as a PNG picture."""

import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE


def test_the_readme_example_prints_its_shown_output(tmp_path):
    pytest.importorskip("matplotlib", reason="the example draws with python3-matplotlib")
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    code, shown = re.findall(r"```(?:python)?\n(.*?)```", section, re.S)[:2]
    (tmp_path / "examples").mkdir()
    shutil.copy(SOURCE / "examples" / "letter.pbm", tmp_path / "examples")
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True)
    assert done.stderr == ""
    assert done.stdout == shown
    assert (tmp_path / "diagram.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
