#!/usr/bin/env bash
# Lints the manual page with every linter at hand; a warning fails. Without
# any linter the test is skipped (status 77).
# Usage: man_lint.sh PAGE
set -euo pipefail
page=$1
found=
if command -v mandoc >/dev/null; then
  found=1
  mandoc -T lint -W warning "$page"
fi
if command -v groff >/dev/null; then
  found=1
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
  fi
fi
[ -n "$found" ] || { echo "man_lint: no linter (mandoc or groff) is installed" >&2; exit 77; }
echo "man_lint: ok"
