#!/usr/bin/env bash
# The program and the Python module hold no symbol of the classes of cells,
# cell trees, sets and bitmaps (nor of their block pool): those are built for
# their own tests only. A binary without a symbol table (the module of a
# release build is stripped) is searched for the classes' names in its bytes
# instead. Without nm the test is skipped (status 77).
# Usage: no_class_symbols.sh PROGRAM [MODULE]
set -euo pipefail
command -v nm >/dev/null || { echo "no_class_symbols: nm is not installed" >&2; exit 77; }
classes='VRXelementarycell|VRXrepresentableset|VRXbitmap|AVLtree|AVLnode|block_pool'
failed=
check() {
  local binary=$1 symbols found
  symbols=$( { nm -C "$binary" 2>/dev/null || true; nm -C -D "$binary" 2>/dev/null || true; } )
  if [ -n "$(nm "$binary" 2>/dev/null || true)" ]; then
    found=$(grep -E "$classes" <<<"$symbols" || true)
  else
    echo "no_class_symbols: $binary has no symbol table; searching its bytes"
    found=$( { grep -E "$classes" <<<"$symbols" || true; grep -aoE "$classes" "$binary" || true; } )
  fi
  if [ -n "$found" ]; then
    echo "no_class_symbols: $binary holds symbols of the classes:" >&2
    head -n 20 <<<"$found" >&2
    failed=1
  else
    echo "no_class_symbols: $binary: none"
  fi
}
check "$1"
if [ -n "${2:-}" ]; then
  check "$2"
else
  echo "no_class_symbols: the Python module is not built; the program alone is checked"
fi
[ -z "$failed" ]
