#!/bin/sh
# The benchmark table of vormel: bench/table.sh [path/to/vormel] [--quick] ...
# (see bench/README.md; the work is done by table.py).
here=$(dirname "$0")
if command -v python3 >/dev/null 2>&1; then py=python3; else py=/usr/bin/python3; fi
exec "$py" "$here/table.py" "$@"
