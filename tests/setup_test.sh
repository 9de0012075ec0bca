#!/usr/bin/env bash
# The set-up of a fresh machine: scripts/setup installs what each use lacks
# and nothing more, and a build without the test suite's or the module's
# packages leaves them out with a line saying so, rather than failing.
# Usage: setup_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
setup=$source_dir/scripts/setup
fail() { echo "setup_test: $*" >&2; exit 1; }

# What is missing is installed in one apt-get call, with the packages the
# use needs and no others.
plan=$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT="pybind11-dev libgtest-dev libpng-dev" \
  "$setup" test 2>/dev/null)
[[ $plan == *"apt-get install -y libpng-dev libgtest-dev pybind11-dev" ]] ||
  fail "the test set-up plans '$plan'"
plan=$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT="pybind11-dev libgtest-dev libpng-dev" \
  "$setup" demo 2>/dev/null)
[[ $plan == *"apt-get install -y libpng-dev" ]] || fail "the demo set-up plans '$plan'"
plan=$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT="libjpeg-dev libtiff-dev" "$setup" demo 2>/dev/null)
[[ $plan == *"apt-get install -y libtiff-dev libjpeg-dev" ]] || fail "the picture libraries' set-up plans '$plan'"
plan=$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT="lintian" "$setup" test 2>/dev/null)
[ -z "$plan" ] || fail "the test set-up asks for CI's lintian: '$plan'"
plan=$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT="lintian" "$setup" ci 2>/dev/null)
[[ $plan == *"apt-get install -y lintian" ]] || fail "the CI set-up plans '$plan'"
# Nothing missing: nothing done, nothing said.
[ -z "$(VORMEL_SETUP_DRY_RUN=1 VORMEL_SETUP_ABSENT=lintian "$setup" demo 2>&1)" ] ||
  fail "the demo set-up speaks with nothing missing"
if "$setup" install 2>/dev/null; then fail "an unknown use is taken"; fi

# Without GoogleTest, pybind11 and Open MPI the program still configures,
# and each part left out is told in one line.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
log=$(cmake -S "$source_dir" -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON 2>&1) ||
  fail "configuring without them failed: $log"
[ "$(grep -c 'vormel: the test suite is left out' <<<"$log")" -eq 1 ] || fail "no line for the tests: $log"
[ "$(grep -c 'vormel: the Python module is left out' <<<"$log")" -eq 1 ] || fail "no line for the module: $log"
[ "$(grep -c 'vormel: vormel-mpi is left out' <<<"$log")" -eq 1 ] || fail "no line for vormel-mpi: $log"
if grep -q "vormel-mpi" "$build/Makefile"; then fail "vormel-mpi is still built"; fi
if grep -q "test_cell" "$build/Makefile"; then fail "the tests are still built"; fi

