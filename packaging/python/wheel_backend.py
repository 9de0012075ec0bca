"""The build backend of the Python package vormel (pyproject.toml).

pip, build and any other front end call its hooks in the source tree. A wheel
is the project's CMake build of the target vormel_python alone, for the
Python that runs the hook (-DPython_EXECUTABLE), and the package directory
that build makes, build/python/vormel: the compiled module, the package's
Python files, its stubs and py.typed. The metadata come from pyproject.toml's
[project] table, the version from CMakeLists.txt. Only the standard library
is used, so that an isolated build (plain `pip install .`) needs nothing
downloaded; the C++ side needs what the project's build needs (a compiler,
CMake, libpng, pybind11 and the Python's headers).

Config settings (pip's -C / --config-settings, build's -C):
    build-dir=DIR   the CMake build directory, kept and reused from one
                    build to the next (default: a temporary one)
    build-type=T    CMAKE_BUILD_TYPE (default Release)
The number of compile jobs is CMAKE_BUILD_PARALLEL_LEVEL's, else the cores'.
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

# What goes into a source distribution of a tree that is no git checkout:
# everything but the builds and what a run leaves behind.
LEFT_OUT_OF_SDIST = re.compile(r"^(build[^/]*|\.git|bench/out|dist)(/|$)|(^|/)__pycache__(/|$)")


def _root():
    return os.getcwd()


def _read(path):
    with open(os.path.join(_root(), path), encoding="utf-8") as f:
        return f.read()


def version():
    """The version of the project, from CMakeLists.txt's project()."""
    found = re.search(r"project\(vormel VERSION ([0-9.]+)", _read("CMakeLists.txt"))
    if not found:
        raise RuntimeError("CMakeLists.txt names no version of the project")
    return found.group(1)


def _toml_value(text):
    """A string or a list of strings of pyproject.toml, as it is written."""
    text = text.strip()
    if text.startswith("["):
        return re.findall(r'"((?:[^"\\]|\\.)*)"', text)
    if text.startswith('"'):
        return re.match(r'"((?:[^"\\]|\\.)*)"', text).group(1)
    raise ValueError("pyproject.toml: %s is not a string or a list of strings" % text)


def _tables_without_tomllib(text):
    """The tables of pyproject.toml as far as this backend reads them: keys
    with strings and lists of strings (over lines), for the Pythons before
    3.11, which have no tomllib."""
    tables, table, key, pending = {}, None, None, ""
    for line in text.splitlines():
        # A comment, with no string after it.
        line = re.sub(r'(^|\s)#[^"]*$', "", line)
        if pending:
            pending += " " + line.strip()
            if "]" in line:
                tables[table][key] = _toml_value(pending)
                pending = ""
            continue
        header = re.match(r"^\s*\[([A-Za-z0-9_.-]+)\]\s*$", line)
        if header:
            table = header.group(1)
            tables.setdefault(table, {})
            continue
        entry = re.match(r'^\s*([A-Za-z0-9_-]+|"[^"]+")\s*=\s*(.*)$', line)
        if entry and table is not None:
            key, value = entry.group(1).strip('"'), entry.group(2).strip()
            if value.startswith("[") and "]" not in value:
                pending = value
            else:
                tables[table][key] = _toml_value(value)
    return tables


def project_table():
    """pyproject.toml's [project], with [project.optional-dependencies]."""
    text = _read("pyproject.toml")
    try:
        import tomllib
    except ImportError:
        tables = _tables_without_tomllib(text)
        project = dict(tables.get("project", {}))
        project["optional-dependencies"] = tables.get("project.optional-dependencies", {})
        return project
    return tomllib.loads(text)["project"]


def metadata_text():
    """The core metadata (METADATA, PKG-INFO) of the package."""
    project = project_table()
    lines = ["Metadata-Version: 2.1",
             "Name: " + project["name"],
             "Version: " + version(),
             "Summary: " + project["description"]]
    if "requires-python" in project:
        lines.append("Requires-Python: " + project["requires-python"])
    lines.append("License: " + _read("LICENSE").splitlines()[0])
    for requirement in project.get("dependencies", []):
        lines.append("Requires-Dist: " + requirement)
    for extra, requirements in sorted(project.get("optional-dependencies", {}).items()):
        lines.append("Provides-Extra: " + extra)
        for requirement in requirements:
            lines.append('Requires-Dist: %s; extra == "%s"' % (requirement, extra))
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + _read(project["readme"])


def _distribution():
    return "%s-%s" % (project_table()["name"], version())


def wheel_tag():
    """The tag of a wheel for the Python that runs this: interpreter, ABI and
    platform, as its compiled module's suffix says."""
    soabi = sysconfig.get_config_var("SOABI") or ""
    if sys.implementation.name == "cpython" and soabi.startswith("cpython-"):
        interpreter = "cp%d%d" % sys.version_info[:2]
        abi = "cp" + soabi.split("-")[1]
    else:
        interpreter = "py%d%d" % sys.version_info[:2]
        abi = re.sub(r"[-.]", "_", soabi) or "none"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "%s-%s-%s" % (interpreter, abi, platform)


def _run(command):
    print("wheel_backend: " + " ".join(command), file=sys.stderr, flush=True)
    subprocess.check_call(command, stdout=sys.stderr)


def _cmake_options(settings):
    options = ["-DCMAKE_BUILD_TYPE=" + settings.get("build-type", "Release"),
               "-DVORMEL_PYTHON=ON", "-DVORMEL_TESTS=OFF",
               "-DPython_EXECUTABLE=" + sys.executable]
    try:
        import pybind11
        options.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
    except ImportError:
        pass  # the system's pybind11-dev, where CMake finds it by itself
    return options


def build_package(settings):
    """Builds the target vormel_python; the path of the package directory
    made, in the build directory, and that build directory when it is a
    temporary one."""
    settings = settings or {}
    kept = settings.get("build-dir")
    build = os.path.abspath(kept) if kept else tempfile.mkdtemp(prefix="vormel-wheel-")
    _run(["cmake", "-S", _root(), "-B", build] + _cmake_options(settings))
    jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else ["--parallel", str(os.cpu_count() or 1)]
    _run(["cmake", "--build", build, "--target", "vormel_python"] + jobs)
    return os.path.join(build, "python", "vormel"), None if kept else build


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _dist_info_files():
    """The files of the dist-info directory but RECORD, by name."""
    return {
        "METADATA": metadata_text().encode(),
        "WHEEL": ("Wheel-Version: 1.0\nGenerator: vormel wheel_backend\n"
                  "Root-Is-Purelib: false\nTag: %s\n" % wheel_tag()).encode(),
        "LICENSE": _read("LICENSE").encode(),
        "top_level.txt": b"vormel\n",
    }


def _write_wheel(wheel_directory, members):
    """The wheel of the members (path in the wheel to bytes) and the
    dist-info; its file name."""
    info = _distribution() + ".dist-info"
    members = dict(members)
    for name, data in _dist_info_files().items():
        members[info + "/" + name] = data
    record = [_record_line(path, data) for path, data in sorted(members.items())]
    record.append(info + "/RECORD,,")
    members[info + "/RECORD"] = ("\n".join(record) + "\n").encode()
    name = "%s-%s.whl" % (_distribution(), wheel_tag())
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in members.items():
            entry = zipfile.ZipInfo(path, date_time=(2026, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            # The compiled module executable, the rest readable.
            entry.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            wheel.writestr(entry, data)
    return name


# --- the hooks of PEP 517 -------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = _distribution() + ".dist-info"
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for name, data in _dist_info_files().items():
        with open(os.path.join(metadata_directory, info, name), "wb") as f:
            f.write(data)
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package, temporary = build_package(config_settings)
    try:
        members = {}
        for name in sorted(os.listdir(package)):
            with open(os.path.join(package, name), "rb") as f:
                members["vormel/" + name] = f.read()
        return _write_wheel(wheel_directory, members)
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


def _source_files():
    """The files of the source tree: git's, in a checkout; else all but the
    builds."""
    root = _root()
    if os.path.isdir(os.path.join(root, ".git")) or os.path.isfile(os.path.join(root, ".git")):
        try:
            listed = subprocess.check_output(["git", "-C", root, "ls-files", "-z"])
            return sorted(p for p in listed.decode().split("\0")
                          if p and os.path.isfile(os.path.join(root, p)))
        except (OSError, subprocess.CalledProcessError):
            pass
    files = []
    for folder, dirs, names in os.walk(root):
        relative = os.path.relpath(folder, root).replace(os.sep, "/")
        relative = "" if relative == "." else relative + "/"
        dirs[:] = sorted(d for d in dirs if not LEFT_OUT_OF_SDIST.search(relative + d))
        files.extend(relative + n for n in sorted(names) if not LEFT_OUT_OF_SDIST.search(relative + n))
    return files


def build_sdist(sdist_directory, config_settings=None):
    base = _distribution()
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in _source_files():
            sdist.add(os.path.join(_root(), path), arcname=base + "/" + path, recursive=False)
        data = metadata_text().encode()
        info = tarfile.TarInfo(base + "/PKG-INFO")
        info.size = len(data)
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(data))
    return name
