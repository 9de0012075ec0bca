#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what is there: exactly the
# program, its manual page (compressed), its documentation with the examples,
# the pictures and pages the README links, the copyright file and the changelog
# (compressed), and its bash completion; the installed program behaves as the
# build's own on a shipped example; the completion completes command words and
# options; with PYTHON given, the module vormel is where that Python looks
# under the prefix (the package directory vormel, its Python files, stubs
# and py.typed those of the build), with its package's copyright file and
# changelog, and the installed module imports, shows its manual and computes
# as the build's; with VORMEL_MPI_BUILT set, vormel-mpi, its manual page and
# its package's copyright file and changelog and its completion (which
# completes it as vormel) are there too.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [PYTHON]
set -euo pipefail
build=$1
source=$2
python=${3:-}
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# Every installed file, and nothing else.
# The package's files beside its compiled module.
package_files="__init__.py pairs.py plotting.py __init__.pyi py.typed"
if [ -n "$python" ]; then
  site=$("$python" -c 'import sys; print("lib/python%d.%d/site-packages" % sys.version_info[:2])')
fi
expected=$(
  {
    echo bin/vormel
    echo share/bash-completion/completions/vormel
    echo share/doc/vormel/README.md
    echo share/doc/vormel/changelog.gz
    echo share/doc/vormel/copyright
    echo share/doc/vormel/docs/beyond_one_machine.md
    echo share/doc/vormel/docs/ring-boundary.png
    echo share/doc/vormel/docs/ring.png
    (cd "$source" && find examples -type f | sed 's|^|share/doc/vormel/|')
    echo share/man/man1/vormel.1.gz
    if [ -n "${VORMEL_MPI_BUILT:-}" ]; then
      echo bin/vormel-mpi
      echo share/bash-completion/completions/vormel-mpi
      echo share/doc/vormel-mpi/changelog.gz
      echo share/doc/vormel-mpi/copyright
      echo share/man/man1/vormel-mpi.1.gz
    fi
    if [ -n "$python" ]; then
      echo "$site/vormel/_vormel$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
      for file in $package_files; do echo "$site/vormel/$file"; done
      echo share/doc/python3-vormel/changelog.gz
      echo share/doc/python3-vormel/copyright
    fi
  } | sort
)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed") || true)"
[ -x "$prefix/bin/vormel" ] || fail "bin/vormel is not executable"

# Every picture and page the installed README links stands beside it.
doc="$prefix/share/doc/vormel"
for picture in $(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//'); do
  [ -f "$doc/$picture" ] || fail "the README links $picture, which is not installed"
done
# The compressed files are whole gzip files without a name or a time stamp:
# the same sources give the same bytes.
compressed_files=("$prefix/share/man/man1/vormel.1.gz" "$doc/changelog.gz")
[ -z "${VORMEL_MPI_BUILT:-}" ] || compressed_files+=("$prefix/share/man/man1/vormel-mpi.1.gz")
for compressed in "${compressed_files[@]}"; do
  gzip -t "$compressed" || fail "$compressed is not a whole gzip file"
  [ "$(od -An -tx1 -j4 -N4 "$compressed" | tr -d ' ')" = 00000000 ] ||
    fail "$compressed carries a time stamp"
done
cmp -s <(gzip -dc "$prefix/share/man/man1/vormel.1.gz") "$build/vormel.1" ||
  fail "the installed manual page is not the build's"

# The installed program and the build's own, on a shipped example.
mask() { sed 's/(Time used: [0-9]* seconds\.)/(Time used: N seconds.)/'; }
cp "$source/examples/ring.txt" "$work/"
run() {
  local status=0
  (cd "$work" && "$1" topobounds ring.txt -c) >"$2" || status=$?
  echo "status $status" >>"$2"
}
run "$prefix/bin/vormel" "$work/installed.out"
run "$build/vormel" "$work/built.out"
cmp -s <(mask <"$work/installed.out") <(mask <"$work/built.out") ||
  fail "the installed program prints otherwise than the build's"
grep -q "^status 0$" "$work/installed.out" || fail "the installed program failed"
[ "$("$prefix/bin/vormel" --version)" = "$("$build/vormel" --version)" ] ||
  fail "the installed version differs"

# The completion offers the command words and the options.
completions_from() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vormel;
           printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$prefix/share/bash-completion/completions/$1" "${@:2}"
}
completions() { completions_from vormel "$@"; }
[ "$(cd "$work" && completions vormel uni)" = "union" ] || fail "no command word completed"
[ "$(cd "$work" && completions vormel union ring.txt --v)" = "--version" ] ||
  fail "no option completed"
[ "$(cd "$work" && completions vormel union ri)" = "ring.txt" ] || fail "no file name completed"
# The axes after -w are no command word: the command words are still offered.
[ "$(cd "$work" && completions vormel -w 0,1 uni)" = "union" ] || fail "-w's axes taken for a command"
# Nor are the threads after -j and the prime after -p.
[ "$(cd "$work" && completions vormel -j 4 -p 3 uni)" = "union" ] ||
  fail "-j's threads or -p's prime taken for a command"
grep -qx 4 <<<"$(cd "$work" && completions vormel persistence ring.txt -j "")" ||
  fail "no thread count completed"
grep -qx -- -j <<<"$(cd "$work" && completions vormel persistence ring.txt -)" || fail "no -j completed"
# vormel-mpi's completion is the file of its name, completing it as vormel.
if [ -n "${VORMEL_MPI_BUILT:-}" ]; then
  [ "$(cd "$work" && completions_from vormel-mpi vormel-mpi hom)" = "homology" ] ||
    fail "no command word of vormel-mpi completed"
  bash -c 'source "$1"; complete -p vormel-mpi' _ \
    "$prefix/share/bash-completion/completions/vormel-mpi" >/dev/null ||
    fail "the completion of vormel-mpi does not complete vormel-mpi"
fi
# The installed module, with the prefix's site directory on the path. A
# sanitized module needs its runtimes loaded before the interpreter's own
# libraries (VORMEL_PYTHON_PRELOAD), and the interpreter's allocations are
# no leaks of ours.
if [ -n "$python" ]; then
  if [ -n "${VORMEL_PYTHON_PRELOAD:-}" ]; then
    export LD_PRELOAD=$VORMEL_PYTHON_PRELOAD ASAN_OPTIONS=detect_leaks=0
  fi
  for file in $package_files; do
    cmp -s "$source/src/python/vormel/$file" "$prefix/$site/vormel/$file" ||
      fail "the installed vormel/$file is not the source's"
  done
  manual=$(cd "$work" && PYTHONPATH="$prefix/$site" "$python" -c 'import vormel; help(vormel)') ||
    fail "the installed module does not import"
  grep -q "Set.from_array" <<<"$manual" || fail "help(vormel) shows no manual"
  groups=$(cd "$work" && PYTHONPATH="$prefix/$site" "$python" -c \
    'import vormel; print(vormel.Set.read("ring.txt").homology())')
  [ "$groups" = "[(2, []), (1, []), (0, [])]" ] || fail "the installed module computes otherwise: $groups"
fi
echo "install_test: ok"
