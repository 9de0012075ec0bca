"""The package as a user installs it: pip into a fresh virtual environment
and a wheel, each imported from there; the type stubs against the module and
under mypy --strict."""

import ast
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import vormel
from conftest import SOURCE

STUBS = SOURCE / "src" / "python" / "vormel" / "__init__.pyi"


def readme_example():
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    return re.findall(r"```python\n(.*?)```", section, re.S)[0]


def child_environment():
    """The environment of a process that must see no build of the module:
    no PYTHONPATH, and none of the sanitizers' runtimes that a sanitized
    build preloads."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    return env


def run(command, cwd, env=None):
    done = subprocess.run([str(c) for c in command], cwd=cwd, env=env or child_environment(),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 0, done.stdout[-4000:]
    return done.stdout


def test_the_stubs_name_what_the_package_has():
    tree = ast.parse(STUBS.read_text())
    top = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    top |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert top - {"__version__"} == set(vormel.__all__) - {"__version__"}
    assert "__version__" in top
    stub_set = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Set")
    methods = {n.name for n in stub_set.body if isinstance(n, ast.FunctionDef)}
    # Every method of Set but those every class has.
    ours = set(vars(vormel.Set)) - {"__doc__", "__init__", "__module__", "__repr__"}
    assert methods == ours


def test_the_backend_reads_pyproject_alike_with_and_without_tomllib():
    """Pythons before 3.11 read pyproject.toml with the backend's own reader."""
    tomllib = pytest.importorskip("tomllib")
    sys.path.insert(0, str(SOURCE / "packaging" / "python"))
    try:
        import wheel_backend
    finally:
        sys.path.pop(0)
    text = (SOURCE / "pyproject.toml").read_text()
    assert wheel_backend._tables_without_tomllib(text)["project"] == \
        {k: v for k, v in tomllib.loads(text)["project"].items() if k != "optional-dependencies"}
    assert wheel_backend._tables_without_tomllib(text)["project.optional-dependencies"] == \
        tomllib.loads(text)["project"]["optional-dependencies"]


@pytest.fixture(scope="module")
def mypy():
    if shutil.which("mypy") is None and subprocess.run([sys.executable, "-c", "import mypy"]).returncode:
        pytest.skip("mypy is not installed (Debian's python3-mypy)")
    return [sys.executable, "-m", "mypy", "--strict", "--no-error-summary"]


def test_mypy_strict_accepts_the_readme_example_and_refuses_a_wrong_call(tmp_path, mypy):
    package = pathlib.Path(vormel.__file__).parent
    env = dict(child_environment(), MYPYPATH=str(package.parent))
    (tmp_path / "example.py").write_text(readme_example())
    (tmp_path / "wrong.py").write_text(
        "import vormel\n"
        "s: vormel.Set = vormel.Set.read(3)\n"
        "n: str = s.betti()\n"
        "vormel.persistence(s, cells=1.5)\n")
    cache = ["--cache-dir", str(tmp_path / "cache")]
    run(mypy + cache + ["example.py"], tmp_path, env)
    done = subprocess.run(mypy + cache + ["wrong.py"], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 1
    assert [line.split(":")[1] for line in done.stdout.splitlines()] == ["2", "3", "4"], done.stdout


@pytest.fixture(scope="module")
def wheel_build(tmp_path_factory):
    """The CMake build directory the installs share, so that the second
    build is the first one's, brought up to date."""
    if os.environ.get("VORMEL_SANITIZED_BUILD"):
        pytest.skip("pip and the wheel build the release module; they are checked in the release build")
    kept = os.environ.get("VORMEL_WHEEL_BUILD_DIR")
    return pathlib.Path(kept) if kept else tmp_path_factory.mktemp("wheel-build")


def fresh_environment(where):
    """A virtual environment over the system's packages (NumPy, matplotlib),
    and its interpreter."""
    done = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(where)],
                          env=child_environment(), capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip("no virtual environment with pip can be made (python3-venv): " + done.stderr[-200:])
    return where / "bin" / "python"


def check_installed(python, where, work):
    """The package imports from the environment, computes, and is listed by
    pip with its dist-info, its stubs and py.typed."""
    shown = run([python, "-c", "import vormel, numpy\n"
                 "print(vormel.__file__)\n"
                 "print(vormel.__version__)\n"
                 "print(vormel.Set.read('ring.txt').betti())\n"
                 "print(len(vormel.persistence(numpy.eye(3))))\n"], work).splitlines()
    assert pathlib.Path(shown[0]).resolve().is_relative_to(where.resolve()), shown
    assert shown[1:] == [vormel.__version__, "[2, 1, 0]", "2"]
    listed = run([python, "-m", "pip", "show", "-f", "vormel"], work)
    assert re.search(r"^Version: %s$" % re.escape(vormel.__version__), listed, re.M)
    assert "Requires: numpy" in listed
    files = {line.strip() for line in listed.splitlines() if line.startswith("  ")}
    for name in ("vormel/__init__.py", "vormel/__init__.pyi", "vormel/py.typed", "vormel/plotting.py",
                 "vormel-%s.dist-info/METADATA" % vormel.__version__):
        assert name in files, listed
    assert any(re.fullmatch(r"vormel/_vormel\..*\.so", f) for f in files), listed


def test_pip_installs_the_package_into_a_fresh_virtual_environment(tmp_path, wheel_build, mypy):
    python = fresh_environment(tmp_path / "env")
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(SOURCE / "examples" / "ring.txt", work)
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
         "--config-settings", "build-dir=%s" % wheel_build, SOURCE], work)
    check_installed(python, tmp_path / "env", work)
    # The stubs found through py.typed, as a type checker finds an
    # installed package.
    (work / "example.py").write_text(readme_example())
    run(mypy + ["--python-executable", python, "--cache-dir", tmp_path / "cache", "example.py"], work)
    run([python, "-m", "pip", "uninstall", "-y", "vormel"], work)
    assert not list((tmp_path / "env").rglob("_vormel*"))


def test_a_wheel_is_built_and_installs(tmp_path, wheel_build):
    if subprocess.run([sys.executable, "-c", "import build"], capture_output=True).returncode:
        pytest.skip("the module build is not installed (Debian's python3-build)")
    run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", tmp_path / "dist",
         "-C", "build-dir=%s" % wheel_build, SOURCE], tmp_path)
    wheel, = (tmp_path / "dist").glob("vormel-%s-*.whl" % vormel.__version__)
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        record = z.read("vormel-%s.dist-info/RECORD" % vormel.__version__).decode()
    assert {line.split(",")[0] for line in record.splitlines()} == names
    python = fresh_environment(tmp_path / "env")
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(SOURCE / "examples" / "ring.txt", work)
    run([python, "-m", "pip", "install", "--no-index", wheel], work)
    check_installed(python, tmp_path / "env", work)
