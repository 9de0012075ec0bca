#!/usr/bin/env bash
# The peak memory of a run per cell it reads, for the runs a hull's budget
# must cover (vormel::bytes_per_cell): closedhull -o and homology on
# cubical sets of one to six axes and the closed 14-cube, and on a picture.
# Prints one line a run.
#
#   bench/memory_peaks.sh [build/vormel]      # a few minutes, 3 GB of memory
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vormel=$(realpath "${1:-$here/../build/vormel}")
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$python" - <<'PY'
import random
r = random.Random(1)
def cubical(name, n, side, count=None):
    with open(name, 'w') as f:
        f.write('Type of set : C\nSpace Dimension : %d\n' % n)
        def cubes(prefix, axes):
            if axes == 0:
                if r.random() < 0.7:
                    f.write(' x '.join('[%d,%d]' % (k, k + 1) for k in prefix) + '\n')
                return
            for k in range(side):
                cubes(prefix + [k], axes - 1)
        cubes([], n)
cubical('g1.txt', 1, 3000000)
cubical('g4.txt', 4, 26)
cubical('g6.txt', 6, 7)
with open('c14.txt', 'w') as f:
    f.write('Type of set : C\nSpace Dimension : 14\n' + ' x '.join(['[0,1]'] * 14) + '\n')
PY
"$python" "$here/gen.py" grid2 1000 g2.txt >/dev/null
"$python" "$here/gen.py" grid3 95 g3.txt >/dev/null
"$python" "$here/gen.py" picture2 2000 p.pbm p.png p.npy p.txt >/dev/null

for input in g1.txt g2.txt g3.txt g4.txt g6.txt c14.txt p.pbm; do
  "$vormel" "$input" -b -o read.txt >/dev/null
  cells=$(sed -n 3p read.txt | grep -o '[0-9]*$')
  for command in closedhull homology; do
    kb=$({ /usr/bin/time -f %M "$vormel" "$command" "$input" -o out.txt -b >/dev/null; } 2>&1 | tail -1)
    printf '%-8s %-11s %10s cells  peak %8s KB  %4s B/cell\n' \
      "$input" "$command" "$cells" "$kb" $((kb * 1024 / cells))
  done
done
