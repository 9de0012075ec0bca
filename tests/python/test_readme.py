"""The README's Python example prints what the README says it prints."""

import re
import subprocess
import sys

from conftest import SOURCE


def test_the_readme_example_prints_its_shown_output():
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    code, shown = re.findall(r"```(?:python)?\n(.*?)```", section, re.S)[:2]
    done = subprocess.run([sys.executable, "-c", code], cwd=SOURCE, capture_output=True, text=True)
    assert done.stderr == ""
    assert done.stdout == shown
