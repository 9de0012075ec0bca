#!/usr/bin/env python3
"""The measured inputs of the model of docs/beyond_one_machine.md, and the model.

Usage: /usr/bin/python3 bench/mpi_model.py [--build build] [--out DIR]
           [--slab 32x2048x2048] [--threads 1 4] [--quick]

Makes smoothed float32 volumes (bench/smooth_volume.py, sigma 2) and measures
what one rank of the slab design would spend on its slab:

1. Persistence of a slab-sized volume (--slab, by default the very slab of
   a 2048^3 volume over 64 ranks) and of 256^3: wall seconds and peak memory
   of `vormel persistence X.npy -j T -o F` (GNU time) for each T, per voxel;
   the pairs per voxel and the bytes of the listing per pair; and the
   seconds of each phase from the Python module's progress callback (the
   time from one phase's first report to the next one's).
2. The pairs that cross the faces of K slabs of 256^3 (their creator's and
   destroyer's elements in different slabs), per dimension, per cube of a
   face: the work the joins of slabs must settle.
3. The summaries vormel-mpi's homology sends, on the slab-sized volume's
   mask above its median: build/bench_slab_summary, per K.

Then prints the model: the memory of a node and the time for 2048^3 and
4096^3 on 16 and 64 nodes, one rank a node, from those figures and the
network and file system assumed (NETWORKS, FILE_SYSTEM below). --quick uses
a small slab and 64^3, and checks the script in a minute. The volumes are
kept in --out (default build/mpi-model) for the next run.
"""

import argparse
import json
import math
import os
import pathlib
import subprocess
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent

# The networks the model is given (bytes a second, seconds a message), and
# the rate at which a node reads its slab from, and rank 0 writes the
# listing to, a parallel file system.
NETWORKS = [("100 Gb/s InfiniBand", 12.5e9, 2e-6), ("10 Gb/s Ethernet", 1.25e9, 50e-6)]
FILE_SYSTEM = 1e9
# What the model takes of the design that is not built yet, as multiples of
# figures measured on today's code (see docs/beyond_one_machine.md).
SUMMARY_OVER_HOMOLOGY = 3.0  # a persistence summary's bytes and join time
CROSSING_COLUMN_COST = 10.0  # a crossing column of dimension 1 against the phase's time a pair
CROSSING_COLUMN_BYTES = 256  # a crossing column sent to the rank that finishes it
PAIR_BYTES = 84  # a pair held: its values, its indices, two cells of 3 keys
# The ranks of a node the model is given: one with the node's threads, or
# several of -j T each (the node's memory bandwidth shared, which is not
# measured here).
RANKS_A_NODE = (1, 8)

PHASES_CHILD = r"""
import json, sys, time
import numpy as np
import vormel
a = np.load(sys.argv[1])
threads = int(sys.argv[2])
ks = [int(k) for k in sys.argv[3].split(",")] if len(sys.argv) > 3 else []
starts = {}
def told(name, number, count, detail, share):
    if number not in starts:
        starts[number] = (detail, time.perf_counter())
start = time.perf_counter()
pairs = vormel.persistence(a, threads=threads, progress=told)
end = time.perf_counter()
order = sorted(starts)
phases = []
for i, n in enumerate(order):
    until = starts[order[i + 1]][1] if i + 1 < len(order) else end
    phases.append([starts[n][0], until - starts[n][1]])
out = {"total": end - start, "phases": phases,
       "pairs": [int(c) for c in np.bincount(pairs["dim"], minlength=a.ndim)]}
# The pairs whose creator and destroyer lie in different slabs of K, the
# slabs cut as vormel-mpi cuts axis 0: the first L % K one layer thicker.
L = a.shape[0]
finite = pairs[pairs["death_index"][:, 0] >= 0]
out["crossing"] = {}
for k in ks:
    sizes = [L // k + (1 if r < L % k else 0) for r in range(k)]
    ends = np.cumsum(sizes)
    birth = np.searchsorted(ends, finite["birth_index"][:, 0], side="right")
    death = np.searchsorted(ends, finite["death_index"][:, 0], side="right")
    cross = birth != death
    out["crossing"][k] = [int(np.count_nonzero(cross & (finite["dim"] == d)))
                          for d in range(a.ndim)]
print(json.dumps(out))
"""


def note(text):
    print(text, file=sys.stderr, flush=True)


def volume(out, shape, quick):
    name = out / ("s" + "x".join(map(str, shape)) + ".npy")
    if not name.exists():
        note(f"making {name.name}")
        subprocess.run([sys.executable, str(HERE / "smooth_volume.py"), str(name),
                        "x".join(map(str, shape)), "2", "1"], check=True)
    return name


def cli_run(vormel, path, threads, work):
    listing = work / "pairs.txt"
    timing = work / "time.txt"
    subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", str(timing), str(vormel), "persistence",
                    str(path), "-j", str(threads), "-o", str(listing)],
                   check=True, stdout=subprocess.DEVNULL)
    seconds, peak = timing.read_text().split()[-2:]
    timing.unlink()
    with open(listing, "rb") as f:
        lines = sum(1 for _ in f)
    size = listing.stat().st_size
    listing.unlink()
    return float(seconds), int(peak) * 1024, lines, size


def module_run(build, path, threads, ks=()):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    args = [sys.executable, "-c", PHASES_CHILD, str(path), str(threads)]
    if ks:
        args.append(",".join(map(str, ks)))
    done = subprocess.run(args, env=env, check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def mask_of(out, path):
    name = out / (path.stem + "_mask.npy")
    if not name.exists():
        a = np.load(path, mmap_mode="r")
        m = np.lib.format.open_memmap(name, mode="w+", dtype=np.uint8, shape=a.shape)
        middle = float(np.median(a[:: max(1, a.shape[0] // 8)]))
        for i in range(a.shape[0]):
            m[i] = a[i] > middle
        m.flush()
    return name


def human(n):
    for unit, size in (("TB", 1e12), ("GB", 1e9), ("MB", 1e6), ("kB", 1e3)):
        if n >= size:
            return f"{n / size:.3g} {unit}"
    return f"{n:.0f} B"


def seconds(t):
    return f"{t:.3g} s" if t < 600 else f"{t / 60:.3g} min"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--out")
    parser.add_argument("--slab", default="32x2048x2048")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--model", metavar="INPUTS.json",
                        help="print the model alone, from the inputs a run measured")
    args = parser.parse_args()
    if args.model:
        model(json.loads(pathlib.Path(args.model).read_text()))
        return
    build = pathlib.Path(args.build).resolve()
    vormel = build / "vormel"
    summary_bench = build / "bench_slab_summary"
    for needed in (vormel, summary_bench):
        if not needed.exists():
            sys.exit(f"mpi_model.py: no {needed}: build the release with Open MPI installed")
    out = pathlib.Path(args.out) if args.out else build / "mpi-model"
    out.mkdir(parents=True, exist_ok=True)
    slab_shape = (8, 128, 128) if args.quick else tuple(int(n) for n in args.slab.split("x"))
    cube = 64 if args.quick else 256
    ks = [2, 4, 8] if args.quick else [2, 4, 8, 16, 32, 64]

    slab_path = volume(out, slab_shape, args.quick)
    cube_path = volume(out, (cube,) * 3, args.quick)

    # 1. Persistence per voxel.
    print("## Persistence of one rank's volume\n")
    print("`vormel persistence X.npy -j T -o F`, values on the cubes; one run each.\n")
    print("| volume | voxels | -j | wall s | ns/voxel | peak MB | bytes/voxel | pairs/voxel |"
          " listing bytes/pair |")
    print("|---|---|---|---|---|---|---|---|---|")
    measured = {}
    for path, shape in ((cube_path, (cube,) * 3), (slab_path, slab_shape)):
        voxels = math.prod(shape)
        for t in args.threads:
            note(f"vormel persistence {path.name} -j {t}")
            wall, peak, lines, size = cli_run(vormel, path, t, out)
            measured[(shape, t)] = (wall / voxels, peak / voxels, lines / voxels, size / lines)
            print(f"| {'x'.join(map(str, shape))} | {voxels:,} | {t} | {wall:.2f} |"
                  f" {wall / voxels * 1e9:.0f} | {peak / 2**20:.0f} | {peak / voxels:.1f} |"
                  f" {lines / voxels:.4f} | {size / lines:.1f} |")

    print("\nThe phases, from the module's progress callback (`vormel.persistence(a, threads=T,"
          " progress=...)`): seconds, and the share of the run.\n")
    phase_rows = {}
    for path, shape in ((cube_path, (cube,) * 3), (slab_path, slab_shape)):
        for t in args.threads:
            note(f"vormel.persistence({path.name}, threads={t})")
            got = module_run(build, path, t, ks if path == cube_path and t == 1 else ())
            phase_rows[(shape, t)] = got
    names = [p[0] for p in next(iter(phase_rows.values()))["phases"]]
    print("| volume | -j | " + " | ".join(names) + " | all |")
    print("|---|---|" + "---|" * (len(names) + 1))
    for (shape, t), got in phase_rows.items():
        cells = " | ".join(f"{s:.2f} ({s / got['total']:.0%})" for _, s in got["phases"])
        print(f"| {'x'.join(map(str, shape))} | {t} | {cells} | {got['total']:.2f} |")

    # 2. Pairs across the faces of slabs.
    crossing = phase_rows[((cube,) * 3, 1)]["crossing"]
    pairs = phase_rows[((cube,) * 3, 1)]["pairs"]
    face = cube * cube
    print(f"\n## Pairs across the faces of K slabs of {cube}^3\n")
    print(f"Pairs of {cube}^3 by dimension: {', '.join(map(str, pairs))}. A pair crosses when"
          " its creator's and its destroyer's elements lie in different slabs; per face cube"
          " is over the K - 1 inner faces.\n")
    print("| K | layers a slab | crossing dim 0 | dim 1 | dim 2 | dim 0 per face cube |"
          " dim 1 per face cube | dim 2 per face cube |")
    print("|---|---|---|---|---|---|---|---|")
    per_face = {}
    for k in ks:
        c = crossing[str(k)]
        per = [x / ((k - 1) * face) for x in c]
        per_face[cube // k] = per
        print(f"| {k} | {cube // k} | {c[0]} | {c[1]} | {c[2]} | {per[0]:.4f} | {per[1]:.4f} |"
              f" {per[2]:.4f} |")

    # 3. The summaries of homology over slabs.
    mask = mask_of(out, slab_path)
    note(f"bench_slab_summary {mask.name}")
    summary_ks = ["1", "2", "4"] if args.quick else ["1", "2", "4", "8", "16"]
    done = subprocess.run([str(summary_bench), str(mask)] + summary_ks, check=True,
                          capture_output=True, text=True)
    print(f"\n## The summaries of homology over slabs of {mask.name}\n")
    print("`build/bench_slab_summary`: each slab on one thread; the joins as the ranks make"
          " them.\n")
    table = [line for line in done.stdout.splitlines() if line.startswith("|")]
    print("\n".join(table))
    last = table[-1].split("|")[1:-1]
    summary_bytes = float(last[3])
    joins = [float(x) for x in last[6].split()] if last[6].strip() != "-" else [0.0]
    join_ns = max(joins)

    t_best = max(args.threads)
    per_voxel_s, per_voxel_b, pairs_per_voxel, listing_per_pair = measured[(slab_shape, t_best)]
    dim1 = phase_rows[(slab_shape, 1)]
    dim1_seconds = sum(s for d, s in dim1["phases"] if d == "dimension 1")
    inputs = {"threads": t_best, "seconds_a_voxel": per_voxel_s, "bytes_a_voxel": per_voxel_b,
              "pairs_a_voxel": pairs_per_voxel, "listing_a_pair": listing_per_pair,
              "summary_a_face_cube": summary_bytes, "join_ns_a_face_cube": join_ns,
              "crossing_a_face_cube": per_face,
              "dimension_1_a_pair": dim1_seconds / max(1, dim1["pairs"][1])}
    (out / "inputs.json").write_text(json.dumps(inputs, indent=1) + "\n")
    model(inputs)


def model(m):
    """The model's tables from the measured inputs."""
    print(f"\n## The model, -j {m['threads']} a rank\n")
    print(f"Inputs: {m['seconds_a_voxel'] * 1e9:.0f} ns and {m['bytes_a_voxel']:.1f} bytes a"
          f" voxel (the slab-sized volume at -j {m['threads']}); {m['pairs_a_voxel']:.4f} pairs a"
          f" voxel, {m['listing_a_pair']:.0f} bytes of listing and {PAIR_BYTES} bytes held a pair;"
          f" a summary of {SUMMARY_OVER_HOMOLOGY:g} x {m['summary_a_face_cube']:.0f} bytes and a"
          f" join of {SUMMARY_OVER_HOMOLOGY:g} x {m['join_ns_a_face_cube']:.0f} ns per face cube;"
          " crossing pairs of dimension 1 per face cube "
          + ", ".join(f"{c[1]:.4f} ({layers} layers)"
                      for layers, c in sorted(m["crossing_a_face_cube"].items(), key=lambda x: -int(x[0])))
          + f" (the rate of the slabs of as many layers, or the next thinner measured);"
          f" a crossing column of dimension 1 {CROSSING_COLUMN_BYTES}"
          f" bytes and {CROSSING_COLUMN_COST:g} x the seconds of the phase dimension 1 per pair"
          f" of dimension 1 ({m['dimension_1_a_pair'] * 1e6:.1f} us); the file system {FILE_SYSTEM / 1e9:g} GB/s"
          " a node. The network-bound parts and the total are given for each network: "
          + " / ".join(n for n, _, _ in NETWORKS) + ".\n")
    for per_node in RANKS_A_NODE:
        print(f"### {per_node} rank{'s' if per_node > 1 else ''} of {m['threads']} threads a node\n")
        print("| volume | nodes | ranks | a rank's slab | its cells in 32 bits | memory a node | read |"
              " compute | rounds | merge | crossing columns | pairs to rank 0 | listing | total |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
        for side in (2048, 4096):
            for nodes in (16, 64):
                print(model_row(m, side, nodes, per_node))
        print()
    columns = crossing_rate(m, 4096 // 64) * 4096**2 * 63
    print(f"Gathered on rank 0 instead of finished beside their faces, the crossing columns of"
          f" dimension 1 of 4096^3 on 64 ranks would be {columns / 1e6:.1f} M columns,"
          f" {human(columns * CROSSING_COLUMN_BYTES)} on rank 0 and"
          f" {seconds(columns * CROSSING_COLUMN_COST * m['dimension_1_a_pair'])} of reduction"
          " there.")


def crossing_rate(m, layers):
    """The crossing pairs of dimension 1 per face cube of slabs of `layers`
    layers: as measured for slabs as thick, or the next thinner."""
    measured = sorted((int(k), v[1]) for k, v in m["crossing_a_face_cube"].items())
    below = [rate for thick, rate in measured if thick <= layers]
    return below[-1] if below else measured[0][1]


def model_row(m, side, nodes, per_node):
    ranks = nodes * per_node
    voxels = side**3 / ranks
    face = side * side
    rounds = math.ceil(math.log2(ranks))
    summary = SUMMARY_OVER_HOMOLOGY * m["summary_a_face_cube"] * face
    # A rank holds its slab's working memory, its summary and the one it
    # takes in, and its own pairs until they go to rank 0.
    memory = per_node * (m["bytes_a_voxel"] * voxels + 2 * summary
                         + m["pairs_a_voxel"] * voxels * PAIR_BYTES)
    read = per_node * 4 * voxels / FILE_SYSTEM
    compute = m["seconds_a_voxel"] * voxels
    # The columns that cross a face are finished by the owner of their
    # pivot, a neighbour: each rank takes those of one face.
    columns = crossing_rate(m, side // ranks) * face
    all_pairs = m["pairs_a_voxel"] * side**3
    listing = all_pairs * m["listing_a_pair"] / FILE_SYSTEM
    merge, crossing, gather, total = [], [], [], []
    for _, rate, latency in NETWORKS:
        merge.append(rounds * (latency + summary / rate
                               + SUMMARY_OVER_HOMOLOGY * m["join_ns_a_face_cube"] * 1e-9 * face))
        crossing.append(columns * (CROSSING_COLUMN_BYTES / rate
                                   + CROSSING_COLUMN_COST * m["dimension_1_a_pair"]))
        gather.append(all_pairs * PAIR_BYTES / rate)
        total.append(read + compute + merge[-1] + crossing[-1] + gather[-1] + listing)

    def both(ts):
        return " / ".join(seconds(t) for t in ts)

    # The cells of the slab's grid, numbered today in 32 bits.
    cells = (2 * (side // ranks) + 1) * (2 * side + 1) ** 2
    fits = "yes" if cells < 2**32 else "no"
    return (f"| {side}^3 | {nodes} | {ranks} | {side // ranks} x {side}^2 | {fits} |"
            f" {human(memory)} |"
            f" {seconds(read)} | {seconds(compute)} | {rounds} | {both(merge)} |"
            f" {both(crossing)} | {both(gather)} | {seconds(listing)} | {both(total)} |")

main()
