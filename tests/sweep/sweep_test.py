"""Tests of avalanche-sweep as a user runs it: bad sweep files refused with their line; a sweep of
thousands of runs through a plain serial loop of avalanche-batch, through --local and through a
one-node Slurm cluster giving the same CSV byte for byte; data files as an axis, listed and
generated, and inputs changed since a sweep's runs refused; a stopped sweep resumed, its kept outputs
named only once their rows are written; failed runs reported by number and run again alone; names
that try to run code through GNU parallel or the job's script; every file the sweep writes meeting
pipes, devices, links, others' files and a full disk.

    sweep_test.py files|local|data|slurm|dask|names|targets --sweep PATH --batch PATH [--runs N] [--package DIR]

Exit status 0 passed, 1 failed, 77 skipped (the reason on standard output)."""

import argparse
import csv
import errno
import hashlib
import io
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slurm_cluster  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
SKIP = 77


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Context:
    def __init__(self, sweep, batch, runs, package):
        self.sweep_program, self.batch, self.runs = sweep, batch, runs
        # The folder that holds the package avalanche_sweep: the build's beside its command.
        self.package = package or os.path.dirname(os.path.realpath(sweep))
        self.dir = tempfile.mkdtemp(prefix="avalanche-sweep-test-")
        shutil.copy(os.path.join(EXAMPLES, "letters.dat"), self.dir)
        with open(self.path("huge.dat"), "w") as f:
            f.write("1 1 1 1 2\n1\n3e38 -3e38\n")

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def sweep(self, *args, check_status=None, timeout=600, env=None, cwd=None, program=None, **options):
        done = subprocess.run([program or self.sweep_program, *args], cwd=cwd or self.dir, capture_output=True,
                              text=True, errors="replace", timeout=timeout, env=dict(os.environ, **(env or {})),
                              **options)
        if check_status is not None:
            check(done.returncode == check_status,
                  f"avalanche-sweep {' '.join(map(os.fsdecode, args))}: status {done.returncode}, not "
                  f"{check_status}\n{done.stdout[-2000:]}{done.stderr[-3000:]}")
        return done

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def big_sweep(self, name, folder):
        """At least runs runs: learning rates, noise and modes over as many seeds as that takes."""
        seeds = -(-self.runs // 12)
        return self.write(name, f"""\
# The engines' test sweep: {12 * seeds} runs.
data = "letters.dat"
new = true
folder = "{folder}"

[options]
mid = 6
sequences = 8
recall = true

[axes]
aval-learning = [0.2, 0.5]
noise = [0, 0.25]
mode = ["continuous", "decay", "pass"]
seed = {{ from = 1, to = {seeds} }}
""")


# --- A plain serial loop of the batch runner, and the CSV it makes ----------------------------


def sha256sum(path):
    """The SHA-256 of a file, as sha256sum gives it."""
    done = subprocess.run(["sha256sum", "--", path], capture_output=True, text=True, check=True)
    return done.stdout.split()[0].lstrip("\\")


def serial_csv(ctx, sweep_file, axes):
    """Every line of the plan run alone by avalanche-batch, its network saved to hash it, and the
    CSV written here from the summaries and sha256sum of its inputs, as the sweep's CSV is to be."""
    plan = ctx.sweep("plan", sweep_file, check_status=0).stdout.splitlines()
    scratch = tempfile.mkdtemp(prefix="avalanche-serial-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    base = os.path.dirname(sweep_file)
    sums = {}

    def sha_of(name):
        if name not in sums:
            sums[name] = sha256sum(os.path.join(base, name))
        return sums[name]

    try:
        out = io.StringIO()
        writer = csv.writer(out, lineterminator="\n")
        with_net = "--net" in shlex.split(plan[0].partition("\t")[2])
        writer.writerow(["run"] + [a.replace("-", "_") for a in axes if a not in ("seed", "data")] +
                        ["seed", "clock_time", "training_cycles", "winner", "recall_error", "recall_error_cued",
                         "recall_identified", "recall_chain_broken_at", "overflow_sequence", "runaway_sequence",
                         "exit_status", "network_sha256", "outcome", "message", "data", "data_sha256"] +
                        (["net_sha256"] if with_net else []))
        for number, line in enumerate(plan, 1):
            run, _, text = line.partition("\t")
            check(run == str(number), f"plan line {number} is numbered {run}")
            args = shlex.split(text)
            net = os.path.join(scratch, "n.net")
            done = subprocess.run([ctx.batch, *args, "--save", net], cwd=os.path.dirname(sweep_file),
                                  capture_output=True, text=True)
            check(done.returncode == 0, f"run {number} alone: {done.stderr}")
            summary = dict(line.split(": ", 1) for line in done.stdout.splitlines())
            values = []
            for axis in axes:
                if axis in ("seed", "data"):
                    continue
                option = "--" + axis
                values.append(args[args.index(option) + 1] if option in args else "")
            with open(net, "rb") as f:
                sha = hashlib.sha256(f.read()).hexdigest()
            data = args[args.index("--data") + 1]
            chain = summary.get("recall chain", "")
            writer.writerow([number] + values + [
                summary["seed"], summary["clock time"], summary["training cycles"], summary["winner"],
                summary.get("recall error", ""), summary.get("recall error cued", ""),
                summary.get("recall identified", "").partition(" of ")[0],
                chain[len("broken at step "):] if chain.startswith("broken at step ") else "",
                summary.get("weights overflowed at sequence", ""), summary.get("runaway at sequence", ""), 0, sha,
                "completed", "", data, sha_of(data)] + ([sha_of(args[args.index("--net") + 1])] if with_net else []))
        return out.getvalue().encode()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def results_rows(ctx, folder, attempt):
    results = ctx.path(folder, "attempts", f"{attempt:03d}", "results")
    rows = []
    for name in os.listdir(results):
        with open(os.path.join(results, name)) as f:
            rows += [line.split("\t") for line in f if line.endswith("\n")]
    return rows


# --- The groups -------------------------------------------------------------------------------


BAD_FILES = [
    # (what is wrong, the sweep file, the line at fault, part of the message)
    ("an unknown option",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1, 2]\naval-lerning = [0.1]\n', 5,
     'unknown option "aval-lerning"'),
    ("an unknown option fixed",
     'data = "letters.dat"\nnew = true\n[options]\nspeed = 3\n[axes]\nseed = [1]\n', 4, 'unknown option "speed"'),
    ("an output among the options",
     'data = "letters.dat"\nnew = true\n[options]\nsave = "a.net"\n[axes]\nseed = [1]\n', 4, "keep = ["),
    ("an empty axis", 'data = "letters.dat"\nnew = true\n[axes]\nseed = []\n', 4, "the axis seed is empty"),
    ("an empty range",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = { from = 9, to = 2 }\n', 4, "is empty"),
    ("no axes at all", 'data = "letters.dat"\nnew = true\n[axes]\n', 3, "the [axes] table is empty"),
    ("a seed out of range",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1,\n  2,\n  65536]\n', 6,
     "seed takes a whole number from 0 to 65535, not 65536"),
    ("a value that is 1 in single precision",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\nnoise = [0.5, 0.99999999]\n', 5,
     "noise takes a value with 0 <= V < 1"),
    ("a learning rate out of range, fixed",
     'data = "letters.dat"\nnew = true\n[options]\nout-learning = 1.5\n[axes]\nseed = [1]\n', 4,
     "out-learning takes a value with 0 <= V < 1"),
    ("too many avalanche units",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\nmid = [4, 11]\n', 5,
     "mid takes a whole number from 1 to 10"),
    ("a mode that is none", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\nmode = ["fast"]\n', 5,
     'mode takes continuous, decay or pass, not "fast"'),
    ("a missing data file", 'new = true\ndata = "missing.dat"\n[axes]\nseed = [1]\n', 2,
     "the data file missing.dat is not there"),
    ("a data file the batch runner cannot read",
     'data = "sweep.toml"\nnew = true\n[axes]\nseed = [1]\n', 1,
     "the batch runner cannot use the data file sweep.toml: Data file header is invalid"),
    ("a network that does not fit the data",
     'data = "huge.dat"\nnet = "small.net"\n[axes]\nseed = [1]\n', 2,
     "the batch runner cannot use the data file huge.dat with the starting network small.net: Data file dimensions"),
    ("no seeds", 'data = "letters.dat"\nnew = true\n[axes]\nnoise = [0, 0.5]\n', 3, "the sweep needs its seeds"),
    ("a value twice", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1, 2, 1]\n', 4, "the value 1 twice"),
    ("an option both fixed and swept",
     'data = "letters.dat"\nnew = true\n[options]\nseed = 1\n[axes]\nseed = [1, 2]\n', 6,
     "both fixed in [options] and an axis"),
    ("not TOML", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1, 2,,]\n', 4, "not TOML as written"),
    ("a folder elsewhere",
     'data = "letters.dat"\nnew = true\nfolder = "/tmp/avalanche-sweep-elsewhere.sweep"\n[axes]\nseed = [1]\n', 3,
     "folder takes a folder beside the sweep file"),
    ("a folder above", 'data = "letters.dat"\nnew = true\nfolder = "../avalanche-sweep-up.sweep"\n[axes]\nseed = [1]\n',
     3, "folder takes a folder beside the sweep file"),
    ("a folder above through a folder",
     'data = "letters.dat"\nnew = true\nfolder = "a/../../avalanche-sweep-up.sweep"\n[axes]\nseed = [1]\n', 3,
     "folder takes a folder beside the sweep file"),
    ("the sweep file's own folder", 'data = "letters.dat"\nnew = true\nfolder = "./"\n[axes]\nseed = [1]\n', 3,
     "folder takes a folder beside the sweep file"),
    ("a range of a hundred billion values",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\n'
     'sequences = { from = 1, to = 2000000000, count = 100000000000 }\n',
     5, "the range has 100000000000 values, more than the 10000000 a sweep may have"),
    ("a range of one value more than a sweep may have",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\nsequences = { from = 1, to = 10000001 }\n', 5,
     "the range has 10000001 values, more than the 10000000"),
    ("a product of a trillion runs",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = { from = 0, to = 999 }\nsequences = { from = 1, to = 1000 }\n'
     'noise = { from = 0, to = 0.5, count = 1000000 }\n', 6,
     "the sweep has 1000000000000 runs with this axis, more than the 10000000 a sweep may have"),
    ("a product just over the limit",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = { from = 0, to = 9 }\nsequences = { from = 1, to = 1000001 }\n',
     5, "the sweep has 10000010 runs with this axis"),
    # Data as an axis.
    ("a data file of the axis the network does not fit",
     'net = "small.net"\n[options]\nseed = 1\n[axes]\ndata = ["letters.dat",\n  "huge.dat"]\n', 6,
     "the batch runner cannot use the data file huge.dat with the starting network small.net"),
    ("a generated size the network does not fit",
     'net = "small.net"\n[options]\nseed = 1\n[axes]\n'
     'data = { random = { inputs = 5, grid = [[8, 8], [4, 4]], patterns = 3, seed = 1 } }\n', 5,
     "the batch runner cannot use the generated data file sweep.sweep/data/i1x5-g4x4-p3-d0.5-s1.dat with the "
     "starting network"),
    ("data both at the top and an axis",
     'data = "letters.dat"\nnew = true\n[options]\nseed = 1\n[axes]\ndata = ["letters.dat"]\n', 6,
     "data is both at the top of the sweep file and an axis"),
    ("data among the options", 'new = true\n[options]\ndata = "letters.dat"\n[axes]\nseed = [1]\n', 3,
     "or in [axes] to sweep over data files"),
    ("one data file under two names",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = ["letters.dat",\n "./letters.dat"]\n', 6,
     "the axis data names one file twice: letters.dat and ./letters.dat"),
    ("a data file of the axis missing",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = [\n "letters.dat",\n "missing.dat"]\n', 7,
     "the data file missing.dat is not there"),
    ("an empty data axis", 'new = true\n[options]\nseed = 1\n[axes]\ndata = []\n', 5, "the axis data is empty"),
    ("a data axis of one name", 'new = true\n[options]\nseed = 1\n[axes]\ndata = "letters.dat"\n', 5,
     "the axis data takes a list of data files"),
    ("a generated set of another kind", 'new = true\n[options]\nseed = 1\n[axes]\ndata = { files = 3 }\n', 5,
     "or a generated set { random = {"),
    ("a grid beyond a data file's",
     'new = true\n[options]\nseed = 1\n[axes.data.random]\ninputs = 5\ngrid = [9, 1]\npatterns = 3\nseed = 1\n', 6,
     "grid takes columns and rows each from 1 to 8, not 9 x 1"),
    ("a list of three whole numbers for sizes",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = [4, 4, 8], patterns = 3, '
     'seed = 1 } }\n', 5, "grid takes N (one column of N rows), [C, R] or a list of sizes"),
    ("inputs of more than 10 units",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = [[1, 5], [5, 3]], grid = 4, '
     'patterns = 3, seed = 1 } }\n', 5, "inputs takes at most 10 units, not 5 x 3"),
    ("grey values the wrong way round",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = 3, seed = 1, '
     'values = [0.8, 0.2] } }\n', 5, "values takes [LOW, HIGH] with 0 <= LOW <= HIGH <= 1"),
    ("a density above 1",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = 3, seed = 1, '
     'density = { from = 0.5, to = 1.5, step = 0.5 } } }\n', 5, "density takes a value from 0 to 1, not 1.5"),
    ("more patterns than a data file holds",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = [10, 11], '
     'seed = 1 } }\n', 5, "patterns takes a whole number from 1 to 10, not 11"),
    ("a generator's seed beyond 64 bits",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = 3, '
     'seed = 18446744073709551616 } }\n', 5, "seed takes a whole number from 0 to 18446744073709551615"),
    ("an unknown key of a generated set",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = 3, seed = 1, '
     'colour = 3 } }\n', 5, 'a generated data set has inputs, grid, patterns, density, values, stimulus, seed, '
     'not "colour"'),
    ("a generated set without seeds",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = 4, patterns = 3 } }\n', 5,
     "a generated data set needs seed"),
    ("a generated value twice",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = [5, [1, 5]], grid = 4, patterns = 3, '
     'seed = 1 } }\n', 5, "the data axis's inputs has the value 1x5 twice"),
    ("more generated files than a sweep may have",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = [[4, 4], [8, 8]], '
     'patterns = 3, seed = { from = 1, to = 50001 } } }\n', 5,
     "the data axis makes 100002 data files with its seed, more than the 100000 a sweep may have"),
    ("generated files' names longer than the batch runner's",
     'new = true\nfolder = "' + "f" * 50 + '"\n[options]\nseed = 1\n[axes]\n'
     'data = { random = { inputs = 5, grid = 4, patterns = 3, seed = [1, 10] } }\n', 6,
     "the generated data files' names (such as " + "f" * 50 + "/data/i1x5-g1x4-p3-d0.5-s10.dat) are longer than"),
    ("a learning curve's frequency without its curve",
     'data = "letters.dat"\nnew = true\n[options]\ncurve-every = 5\n[axes]\nseed = [1]\n', 4,
     'curve-every (how often the learning curve is drawn) goes with keep = ["curve"]'),
    ("a learning curve drawn every 0 sequences",
     'data = "letters.dat"\nnew = true\nkeep = ["curve"]\n[axes]\nseed = [1]\ncurve-every = [0, 5]\n', 6,
     "curve-every takes a whole number from 1 to 2147483647, not 0"),
    ("the curve named among the options",
     'data = "letters.dat"\nnew = true\n[options]\ncurve = "c.csv"\n[axes]\nseed = [1]\n', 4, "keep = ["),
    ("a kept network's name of 80 characters",
     'data = "letters.dat"\nnew = true\nfolder = "' + "f" * 56 + '"\nkeep = ["network"]\n[axes]\nseed = [1]\n', 3,
     "are longer than the batch runner's 79 characters"),
]

# Sweep files at the edges of what is allowed: (what, the sweep file, part of the plan's first line,
# or None where the plan is too long to print).
ACCEPTED = [
    ("the highest seed and the most avalanche units",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [65535]\nmid = [10]\n', "--seed 65535 --mid 10"),
    ("the lowest seed and the fewest avalanche units",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = [0]\nmid = [1]\n', "--seed 0 --mid 1"),
    ("a kept network's name of 79 characters",
     'data = "letters.dat"\nnew = true\nfolder = "' + "f" * 55 + '"\nkeep = ["network"]\n[axes]\nseed = [1]\n',
     "--save " + "f" * 55 + "/runs/1.net"),
    ("a learning curve, and runs that stop where they run away",
     'data = "letters.dat"\nnew = true\nkeep = ["curve"]\n[options]\nstop-on-runaway = true\n[axes]\nseed = [1]\n'
     'curve-every = [2, 5]\n', "--stop-on-runaway --seed 1 --curve-every 2 --curve sweep.sweep/runs/1.curve.csv"),
    ("the most runs a sweep may have, one axis",
     'data = "letters.dat"\nnew = true\n[options]\nseed = 1\n[axes]\nsequences = { from = 1, to = 10000000 }\n', None),
    ("a generated set's largest seed and the table form",
     'new = true\n[options]\nseed = 1\n[axes.data.random]\ninputs = [2, 5]\ngrid = [8, 1]\npatterns = 10\n'
     'seed = 18446744073709551615\n', "--data sweep.sweep/data/i2x5-g8x1-p10-d0.5-s18446744073709551615.dat"),
    ("the most generated files a sweep may have",
     'new = true\n[options]\nseed = 1\n[axes]\ndata = { random = { inputs = 5, grid = [[4, 4], [8, 8]], '
     'patterns = 3, seed = { from = 1, to = 50000 } } }\n', None),
    ("the most runs a sweep may have, a product",
     'data = "letters.dat"\nnew = true\n[axes]\nseed = { from = 0, to = 9 }\nsequences = { from = 1, to = 1000000 }\n',
     None),
]


def group_files(ctx):
    """Bad sweep files are refused before anything runs, with the line at fault; a good one's
    plan numbers its runs the same way every time, the first axis the outermost."""
    subprocess.run([ctx.batch, "--data", ctx.path("letters.dat"), "--new", "--seed", "1", "--save",
                    ctx.path("small.net")], check=True, capture_output=True)
    for what, text, line, message in BAD_FILES:
        ctx.write("sweep.toml", text)
        # collect runs nothing, so it leaves the inputs to the batch runner.
        commands = [["plan"], ["run", "--local"]] + ([] if "batch runner" in message else [["collect"]])
        for command in commands:
            done = ctx.sweep(command[0], "sweep.toml", *command[1:], timeout=30)
            check(done.returncode == 2, f"{what}, {command[0]}: status {done.returncode}\n{done.stderr}")
            check(f"sweep.toml:{line}: " in done.stderr and message in done.stderr,
                  f"{what}, {command[0]}: expected line {line} and {message!r}, got {done.stderr!r}")
            check(not os.path.exists(ctx.path("sweep.sweep")), f"{what}: the sweep's folder was made")
            for elsewhere in ("/tmp/avalanche-sweep-elsewhere.sweep",
                              os.path.join(ctx.dir, "..", "avalanche-sweep-up.sweep")):
                check(not os.path.exists(elsewhere), f"{what}: {elsewhere} was made")
    for what, text, plan in ACCEPTED:
        ctx.write("sweep.toml", text)
        done = ctx.sweep("collect", "sweep.toml")
        check(done.returncode == 1 and "nothing of this sweep has run yet" in done.stderr, f"{what}: {done.stderr}")
        if plan:
            first = ctx.sweep("plan", "sweep.toml", check_status=0).stdout.splitlines()[0]
            check(plan in first, f"{what}: the plan's first line is {first!r}")

    sweep = ctx.write("plan.toml", """\
data = "letters.dat"
new = true
keep = ["network"]
[options]
sequences = 2
[axes]
aval-learning = { from = 0.1, to = 0.3, step = 0.1 }
seed = { from = 7, to = 8 }
no-train = [false, true]
""")
    done = ctx.sweep("collect", sweep)
    check(done.returncode == 1 and "nothing of this sweep has run" in done.stderr, done.stderr)
    check(not os.path.exists(ctx.path("plan.sweep")), "collect made the folder of a sweep never run")
    plan = ctx.sweep("plan", sweep, check_status=0).stdout
    check(plan == ctx.sweep("plan", sweep, check_status=0).stdout, "the plan changed between two calls")
    lines = plan.splitlines()
    check(len(lines) == 12, f"{len(lines)} runs planned, not 3 x 2 x 2")
    check(lines[0] == "1\t--data letters.dat --new --sequences 2 --aval-learning 0.1 --seed 7 "
                      "--save plan.sweep/runs/01.net", lines[0])
    check(lines[1] == "2\t--data letters.dat --new --sequences 2 --aval-learning 0.1 --seed 7 --no-train "
                      "--save plan.sweep/runs/02.net", lines[1])
    check(lines[11].startswith("12\t--data letters.dat --new --sequences 2 --aval-learning 0.3 --seed 8 --no-train"),
          lines[11])
    # The help and the version on a full standard output: said, without a traceback.
    for args in (["--help"], ["--version"], ["run", "--help"]):
        with open("/dev/full", "w") as full:
            done = subprocess.run([ctx.sweep_program, *args], cwd=ctx.dir, stdout=full, stderr=subprocess.PIPE,
                                  text=True)
        check(done.returncode == 1 and done.stderr == "avalanche-sweep: cannot write to standard output: No space "
              "left on device\n", f"{args} on a full standard output: {done.returncode} {done.stderr!r}")
    # python3 -m avalanche_sweep names no batch runner of its own: AVALANCHE_BATCH must.
    env = {k: v for k, v in os.environ.items() if k != "AVALANCHE_BATCH"}
    done = subprocess.run([sys.executable, "-m", "avalanche_sweep", "plan", sweep], cwd=ctx.dir, capture_output=True,
                          text=True, env=dict(env, PYTHONPATH=ctx.package))
    check(done.returncode == 2 and done.stderr == "avalanche-sweep: no batch runner named: set AVALANCHE_BATCH to "
          "avalanche-batch's path\n", f"{done.returncode} {done.stderr!r}")


def group_local(ctx):
    """--local gives the serial loop's CSV; a sweep stopped and started again gives it too, running
    only the runs not done; a failed run is reported by number and run again alone."""
    axes = ["aval-learning", "noise", "mode", "seed"]
    sweep = ctx.big_sweep("big.toml", "big.sweep")
    started = time.monotonic()
    expected = serial_csv(ctx, sweep, axes)
    serial_seconds = time.monotonic() - started
    count = expected.count(b"\n") - 1
    check(count >= ctx.runs, f"{count} runs")

    started = time.monotonic()
    ctx.sweep("run", sweep, "--local", check_status=0)
    local_seconds = time.monotonic() - started
    check(ctx.read("big.sweep/results.csv") == expected, "--local's CSV differs from the serial loop's")
    print(f"{count} runs: serial loop {serial_seconds:.1f} s, --local {local_seconds:.1f} s")
    try:
        import pandas
    except ImportError:
        pandas = None
    if pandas:
        frame = pandas.read_csv(ctx.path("big.sweep/results.csv"))
        check(len(frame) == count and list(frame["run"]) == list(range(1, count + 1)), "pandas reads other rows")
        check(frame["recall_error"].dtype.kind == "f" and frame["seed"].dtype.kind == "i", str(frame.dtypes))

    # Stopped as Ctrl-C stops it, then run again.
    stopped_sweep = ctx.big_sweep("stopped.toml", "stopped.sweep")
    process = subprocess.Popen([ctx.sweep_program, "run", stopped_sweep, "--local", "--jobs", "2", "--chunk", "50"],
                               cwd=ctx.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    results = ctx.path("stopped.sweep", "attempts", "001", "results")
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.isdir(results) and sum(os.path.getsize(os.path.join(results, n))
                                          for n in os.listdir(results)) > 30 * count:
            break
        time.sleep(0.01)
    os.killpg(process.pid, signal.SIGINT)
    _, err = process.communicate(timeout=120)
    check(process.returncode == 130, f"the stopped sweep ended with {process.returncode}: {err.decode()}")
    first = results_rows(ctx, "stopped.sweep", 1)
    check(0 < len(first) < count, f"{len(first)} of {count} runs done before the stop")
    done = ctx.sweep("collect", stopped_sweep)
    check(done.returncode == 1 and "not run" in done.stderr, f"collect of a stopped sweep: {done.stderr}")
    ctx.sweep("run", stopped_sweep, "--local", check_status=0)
    second = results_rows(ctx, "stopped.sweep", 2)
    check(len(first) + len(second) == count, f"{len(first)} runs, then {len(second)}, of {count}")
    check(not {r[0] for r in first} & {r[0] for r in second}, "a run done before the stop was run again")
    check(ctx.read("stopped.sweep/results.csv") == expected, "the resumed sweep's CSV differs")

    failed_and_again(ctx, ["--local"])
    stopped_keeps_done_runs_only(ctx)
    changed_plan_refused(ctx)
    results_read_as_written(ctx)


# A stand-in for the batch runner that breaks one run of every chunk it is given while a flag file
# is there (the run's data file named wrong), and is the batch runner otherwise.
BREAKER = """#!/usr/bin/python3
import os, sys
real, flag, run = {real!r}, {flag!r}, {run!r}
args = sys.argv[1:]
if "--runs" in args and os.path.exists(flag):
    at = args.index("--runs") + 1
    with open(args[at], "rb") as f:
        lines = [line.replace(b"\\t--data\\t", b"\\t--data\\tmissing-", 1) if line.startswith(run + b"\\t") else line
                 for line in f.read().split(b"\\n")]
    args[at] += ".broken"
    with open(args[at], "wb") as f:
        f.write(b"\\n".join(lines))
os.execv(real, [real] + args)
"""


def failed_and_again(ctx, engine):
    """A run that fails (its data file missing) leaves the others going on; its row says so; the
    run is reported by number and, once the fault is gone, run again alone. The outputs kept are the
    batch runner's own."""
    sweep = ctx.write("kept.toml", """\
data = "huge.dat"
new = true
keep = ["network", "trace", "report", "manifest", "curve"]
[options]
mid = 2
sequences = 30
out-forgetting = 0
recall = true
curve-every = 7
[axes]
out-learning = [0.5, 0.9]
seed = [1, 2, 3]
""")
    ctx.sweep("plan", sweep, check_status=0)
    flag = ctx.write("break-run-2", "")
    breaker = ctx.write("breaker.py", BREAKER.format(real=ctx.batch, flag=flag, run=b"2"))
    os.chmod(breaker, 0o755)
    env = {"AVALANCHE_BATCH": breaker}
    done = ctx.sweep("run", sweep, *engine, check_status=1, env=env)
    check("failed: runs 2\n" in done.stderr and f"{' '.join(engine)} --only 2" in done.stderr, done.stderr)
    if "--slurm" in engine:
        check("array task 1: runs 2 not completed" in done.stderr, done.stderr)
    rows = list(csv.DictReader(io.StringIO(ctx.read("kept.sweep/results.csv").decode())))
    check([r["outcome"] for r in rows] == ["completed", "failed"] + ["completed"] * 4, str(rows))
    check(rows[1]["exit_status"] == "1" and "missing-huge.dat" in rows[1]["message"] and rows[1]["clock_time"] == "",
          str(rows[1]))
    check(rows[3]["overflow_sequence"] != "", "the overflowing runs say when they overflowed")
    check(rows[3]["runaway_sequence"] == "1", "the runs driven to 3e38 say they ran away at once")
    check(not os.path.exists(ctx.path("kept.sweep", "runs", "2.net")), "the failed run has a network")
    os.remove(flag)
    before = {n: ctx.read(f"kept.sweep/runs/{n}.rpt") for n in (1, 3)}
    ctx.sweep("run", sweep, *engine, check_status=0, env=env)
    rows = list(csv.DictReader(io.StringIO(ctx.read("kept.sweep/results.csv").decode())))
    check(all(r["outcome"] == "completed" for r in rows), str(rows))
    check(all(ctx.read(f"kept.sweep/runs/{n}.rpt") == before[n] for n in before), "a completed run was run again")
    # Each run's kept files are the batch runner's alone.
    plan = ctx.sweep("plan", sweep, check_status=0).stdout.splitlines()
    for number in (2, 4):
        kept = {ext: ctx.read(f"kept.sweep/runs/{number}.{ext}") for ext in ("net", "trace.csv", "rpt", "curve.csv")}
        os.remove(ctx.path(f"kept.sweep/runs/{number}.rpt"))
        args = shlex.split(plan[number - 1].partition("\t")[2])
        subprocess.run([ctx.batch, *args], cwd=ctx.dir, check=True, capture_output=True)
        for ext, data in kept.items():
            check(ctx.read(f"kept.sweep/runs/{number}.{ext}") == data, f"run {number}'s .{ext} differs")
        net_sha = hashlib.sha256(kept["net"]).hexdigest()
        check(rows[number - 1]["network_sha256"] == net_sha, f"run {number}'s network's SHA-256")
    shutil.rmtree(ctx.path("kept.sweep"))


def stop(ctx, args, ready, timeout=300):
    """Starts avalanche-sweep ARGS, stops it as Ctrl-C does once ready() says so; returns its status."""
    process = subprocess.Popen([ctx.sweep_program, *args], cwd=ctx.dir, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None and not ready():
        time.sleep(0.01)
    os.killpg(process.pid, signal.SIGINT)
    _, err = process.communicate(timeout=120)
    return process.returncode, err.decode(errors="replace")


def stopped_keeps_done_runs_only(ctx):
    """Runs cut short by Ctrl-C leave no kept output under a run's name; a done run run again and
    stopped halfway leaves its kept outputs as they were; the next run keeps every run's."""
    # Runs of about half a second on this build, every sequence stepped, so that a stop finds runs
    # under way.
    started = time.monotonic()
    subprocess.run([ctx.batch, "--data", ctx.path("letters.dat"), "--new", "--seed", "1", "--sequences", "2000",
                    "--quiet", "--no-skip-repeats"], check=True)
    sequences = max(500, int(2000 * 0.5 / (time.monotonic() - started)))
    sweep = ctx.write("slow.toml", f"""\
data = "letters.dat"
new = true
keep = ["network", "manifest"]
[options]
sequences = {sequences}
no-skip-repeats = true
[axes]
seed = [1, 2, 3, 4]
""")
    results = ctx.path("slow.sweep", "attempts", "001", "results")

    def second_under_way():
        """A chunk's first run has its row: a moment later, its second run has started (the batch
        runner starts no run once it is told to stop, and a loaded machine can be slow to start one)."""
        if not os.path.isdir(results) or not any(os.path.getsize(os.path.join(results, n))
                                                 for n in os.listdir(results)):
            return False
        time.sleep(0.15)
        return True

    status, err = stop(ctx, ["run", sweep, "--local", "--jobs", "2", "--chunk", "2"], second_under_way)
    check(status == 130, f"the stopped sweep ended with {status}: {err}")
    rows = list(csv.DictReader(io.StringIO(ctx.read("slow.sweep/results.csv").decode())))
    done = {r["run"] for r in rows if r["outcome"] == "completed"}
    kept = {n.split(".")[0] for n in os.listdir(ctx.path("slow.sweep", "runs"))}
    check(kept == done, f"runs {sorted(kept)} kept, {sorted(done)} done")
    written = {n.split(".")[0] for n in os.listdir(ctx.path("slow.sweep", "attempts", "001", "runs"))}
    check(done and written - done, f"runs {sorted(done)} done, {sorted(written)} written: no run was cut short")

    first = min(done)
    before = {ext: ctx.read(f"slow.sweep/runs/{first}.{ext}") for ext in ("net", "json")}
    again = ctx.path("slow.sweep", "attempts", "002")

    def under_way():
        """The run's chunk has started (its messages' log is made just before): a moment later."""
        if not os.path.exists(os.path.join(again, "logs", "messages.log")):
            return False
        time.sleep(0.15)
        return True

    status, err = stop(ctx, ["run", sweep, "--local", "--only", first], under_way)
    check(status == 130, f"the run done again ended with {status}: {err}")
    check(not results_rows(ctx, "slow.sweep", 2) and os.path.exists(os.path.join(again, "runs", f"{first}.net")),
          "the run done again was not cut short halfway")
    for ext, data in before.items():
        check(ctx.read(f"slow.sweep/runs/{first}.{ext}") == data, f"run {first}'s kept .{ext} changed")

    ctx.sweep("run", sweep, "--local", check_status=0)
    for number in range(1, 5):
        for ext in ("net", "json"):
            check(os.path.exists(ctx.path("slow.sweep", "runs", f"{number}.{ext}")), f"run {number}'s .{ext}")


def changed_plan_refused(ctx):
    """A sweep file whose plan changed since its folder's runs is refused, by run and collect alike,
    and the CSV stays as it was."""
    sweep = ctx.write("seeds.toml",
                      'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n[axes]\nseed = [1, 2]\n')
    ctx.sweep("run", sweep, "--local", check_status=0)
    before = ctx.read("seeds.sweep/results.csv")
    ctx.write("seeds.toml", 'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n[axes]\nseed = [3, 4]\n')
    for command in (["run", sweep, "--local"], ["collect", sweep]):
        done = ctx.sweep(*command)
        check(done.returncode == 2 and "holds the results of another plan (its axes differ" in done.stderr,
              f"{command[0]} of a changed plan: {done.returncode} {done.stderr}")
    check(ctx.read("seeds.sweep/results.csv") == before, "the CSV of a changed plan was written")


def results_read_as_written(ctx):
    """Only whole lines of the batch runner's results files count: a line cut short is a run not
    run, which the next run runs; stray names and lines are passed over; --only takes the sweep's
    runs and no others."""
    sweep = ctx.write("lines.toml",
                      'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n[axes]\nseed = [1, 2, 3]\n')
    ctx.sweep("run", sweep, "--local", "--chunk", "3", check_status=0)
    results = ctx.path("lines.sweep", "attempts", "001", "results")
    whole = ctx.read(os.path.join(results, "1.tsv"))
    with open(os.path.join(results, "1.tsv"), "wb") as f:
        f.write(whole[:-1])  # the last run's line without its line break, as a write cut short leaves it
    last = whole.splitlines(keepends=True)[-1]
    check(last.startswith(b"3\t"), last)
    for name, data in (("\u00b2.tsv", last), ("7.tsv", b"0" + last), ("8.tsv", last[:-1] + b"\textra\n")):
        with open(os.path.join(results, name), "wb") as f:
            f.write(data)
    os.mkfifo(os.path.join(results, "9.tsv"))
    os.makedirs(ctx.path("lines.sweep", "attempts", "\u00b2", "results"))
    done = ctx.sweep("collect", sweep, timeout=60)
    check(done.returncode == 1 and "Traceback" not in done.stderr, done.stderr)
    rows = list(csv.DictReader(io.StringIO(ctx.read("lines.sweep/results.csv").decode())))
    check([r["outcome"] for r in rows] == ["completed", "completed", "not run"], str(rows))

    for only, status, message in (("4", 2, "--only: the sweep's runs are 1 to 3, not 4"),
                                  ("0-2", 2, "not 0-2"), ("3-2", 2, "not 3-2")):
        done = ctx.sweep("run", sweep, "--local", "--only", only)
        check(done.returncode == status and message in done.stderr, f"--only {only}: {done.stderr}")
    check(not os.path.exists(ctx.path("lines.sweep", "attempts", "002")), "a refused --only made an attempt")
    ctx.sweep("run", sweep, "--local", "--only", "3", check_status=0)
    check([r[0] for r in results_rows(ctx, "lines.sweep", 2)] == ["3"], "--only 3 ran other runs")
    ctx.sweep("run", sweep, "--local", check_status=0)
    check(not os.path.exists(ctx.path("lines.sweep", "attempts", "003")), "a done sweep ran again")


# --- Data as an axis, and the inputs' hashes ----------------------------------------------------

# A generated data axis and the files it makes, as the sweep file's and the batch runner's words
# give them: (name, --make-data's options, the module's random_data arguments), in run order (the
# keys as written, the first the outermost).
GENERATED_SWEEP = """\
new = true
[options]
mid = 4
sequences = 3
recall = true
seed = 5
[axes]
data.random.patterns = [2, 4]
data.random.grid = [[4, 4], 3]
data.random.inputs = 5
data.random.density = {{ from = 0.1, to = 0.3, step = 0.1 }}
data.random.values = ["binary", [0.25, 0.75]]
data.random.stimulus = ["ones", "random"]
data.random.seed = {seed}
"""


def generated_files(folder, seed):
    files = []
    for patterns in (2, 4):
        for grid in ((4, 4), (1, 3)):
            for density in ("0.1", "0.2", "0.3"):
                for values in ("binary", "0.25,0.75"):
                    for stimulus in ("ones", "random"):
                        name = (f"i1x5-g{grid[0]}x{grid[1]}-p{patterns}-d{density}" +
                                ("" if values == "binary" else f"-v{values}") +
                                ("-random" if stimulus == "random" else "") + f"-s{seed}.dat")
                        options = ["--inputs", "1,5", "--grid", f"{grid[0]},{grid[1]}", "--patterns", str(patterns),
                                   "--seed", str(seed), "--density", density, "--values", values,
                                   "--stimulus", stimulus]
                        module = ((1, 5), grid, patterns, dict(seed=seed, density=float(density), stimulus=stimulus,
                                  values="binary" if values == "binary" else (0.25, 0.75)))
                        files.append((os.path.join(folder, "data", name), options, module))
    return files


def python_module(ctx):
    """The PYTHONPATH that imports the Python module avalanche of this build, or None."""
    build = os.path.dirname(os.path.dirname(ctx.package))
    modules = [os.path.join(d, f) for d, _, files in os.walk(build) if "CMakeFiles" not in d
               for f in files if f.startswith("avalanche.") and f.endswith(".so")]
    if modules and subprocess.run([sys.executable, "-c", "import avalanche"], capture_output=True,
                                  env=dict(os.environ, PYTHONPATH=os.path.dirname(modules[0]))).returncode == 0:
        return os.path.dirname(modules[0])
    return None


def group_data(ctx):
    """A data axis of files and one of generated sets give the serial loop's CSV, the data files'
    names and SHA-256 (and the starting network's) in their columns; the generated files are those
    the batch runner's --make-data and the module's random_data make by hand; an input changed since
    the folder recorded it is refused by run, run --only and collect."""
    # Files, one of them with a name a shell or GNU parallel would read as more than a name.
    os.makedirs(ctx.path("sub {} dir"))
    shutil.copy(EXAMPLES + "/count.dat", ctx.path("sub {} dir", "c'$(touch PWNED)'.dat"))
    shutil.copy(EXAMPLES + "/bar.dat", ctx.path("bar.dat"))
    files = ctx.write("files.toml", """\
new = true
[options]
sequences = 4
recall = true
[axes]
seed = [1, 2]
data = ["letters.dat", "bar.dat", "sub {} dir/c'$(touch PWNED)'.dat"]
noise = [0, 0.25]
""")
    ctx.sweep("run", files, "--local", "--jobs", "3", check_status=0)
    check(ctx.read("files.sweep/results.csv") == serial_csv(ctx, files, ["seed", "data", "noise"]),
          "the data axis of files: the CSV differs from the serial loop's")
    rows = list(csv.DictReader(io.StringIO(ctx.read("files.sweep/results.csv").decode())))
    check([r["data"] for r in rows[:6]] == ["letters.dat"] * 2 + ["bar.dat"] * 2 + [rows[4]["data"]] * 2 and
          rows[4]["data"].startswith("sub {} dir/") and rows[6]["data"] == "letters.dat", str(rows[:7]))
    check(not pwned(ctx), f"{pwned(ctx)}")

    # A generated set: its files made once, before the runs, by the batch runner's rule.
    sweep = ctx.write("made.toml", GENERATED_SWEEP.format(seed=7))
    expected_files = generated_files("made.sweep", 7)
    plan = ctx.sweep("plan", sweep, check_status=0).stdout.splitlines()
    check([shlex.split(line)[2] for line in plan] == [name for name, _, _ in expected_files], "\n".join(plan[:4]))
    check(not os.path.exists(ctx.path("made.sweep")), "plan made the sweep's folder")
    ctx.sweep("run", sweep, "--local", check_status=0)
    made = sorted(os.listdir(ctx.path("made.sweep", "data")))
    check(made == sorted(os.path.basename(n) for n, _, _ in expected_files), f"the generated files: {made}")
    check(ctx.read("made.sweep/results.csv") == serial_csv(ctx, sweep, ["data"]),
          "the generated data axis: the CSV differs from the serial loop's")
    module = python_module(ctx)
    if not module:
        print("the Python module avalanche cannot be imported here: the generated files are not held to random_data")
    by_module = []
    for name, options, arguments in expected_files:
        by_hand = ctx.path("by-hand.dat")
        subprocess.run([ctx.batch, "--make-data", by_hand, *options], check=True)
        check(ctx.read(name) == ctx.read(by_hand), f"{name} differs from avalanche-batch --make-data {options}")
        by_module.append(f"avalanche.random_data(*{arguments[:3]!r}, **{arguments[3]!r}).save({ctx.path('m.dat')!r})\n"
                         f"assert open({ctx.path('m.dat')!r}, 'rb').read() == open({ctx.path(name)!r}, 'rb').read(), "
                         f"{name!r}\n")
    if module:
        done = subprocess.run([sys.executable, "-c", "import avalanche\n" + "".join(by_module)], capture_output=True,
                              text=True, env=dict(os.environ, PYTHONPATH=module))
        check(done.returncode == 0, f"the module's random_data makes other files: {done.stderr[-2000:]}")

    # From a starting network, every data file sized as it is.
    subprocess.run([ctx.batch, "--data", ctx.path("letters.dat"), "--new", "--seed", "3", "--save",
                    ctx.path("start.net")], check=True, capture_output=True)
    subprocess.run([ctx.batch, "--make-data", ctx.path("other.dat"), "--inputs", "5", "--grid", "8,8", "--patterns",
                    "4", "--seed", "1"], check=True)
    started = ctx.write("started.toml", """\
net = "start.net"
[options]
sequences = 2
[axes]
data = ["letters.dat", "other.dat"]
seed = [1, 2]
""")
    ctx.sweep("run", started, "--local", check_status=0)
    check(ctx.read("started.sweep/results.csv") == serial_csv(ctx, started, ["data", "seed"]),
          "the sweep from a network: the CSV differs from the serial loop's")
    made = ctx.write("started-made.toml", 'net = "start.net"\n[options]\nseed = 1\n[axes]\n'
                                          'data = { random = { inputs = 5, grid = [8, 8], patterns = [1, 10], '
                                          'seed = [1, 2] } }\n')
    ctx.sweep("run", made, "--local", check_status=0)
    check(ctx.read("started-made.sweep/results.csv") == serial_csv(ctx, ctx.path("started-made.toml"), ["data"]),
          "the generated sweep from a network: the CSV differs from the serial loop's")

    # The example of a generated data axis.
    shutil.copy(os.path.join(EXAMPLES, "lengths.toml"), ctx.dir)
    plan = ctx.sweep("plan", ctx.path("lengths.toml"), check_status=0).stdout.splitlines()
    check(len(plan) == 300 and plan[0].startswith("1\t--data lengths.sweep/data/i1x5-g4x4-p3-d0.3-s1.dat --new"),
          f"the example's plan: {len(plan)} runs, {plan[0]}")

    changed_inputs_refused(ctx)


# A stand-in for the batch runner that changes a file once a chunk's runs are done.
CHANGER = """#!/usr/bin/python3
import subprocess, sys
real, victim = {real!r}, {victim!r}
status = subprocess.run([real] + sys.argv[1:]).returncode
if "--runs" in sys.argv:
    with open(victim, "ab") as f:
        f.write(b"\\n")
sys.exit(status)
"""


def changed_inputs_refused(ctx):
    """Every input's SHA-256 is recorded in sweep.json when the folder is made; a data file, a
    starting network or a generated file changed since is refused, by run, run --only and collect,
    nothing run and the CSV as it was; a generated file that is not there is made again, and kept
    only where it is the one recorded."""
    sweep = ctx.write("held.toml", 'net = "start.net"\n[options]\nsequences = 2\n[axes]\n'
                                   'data = ["letters.dat", "other.dat"]\nseed = [1, 2]\n')
    ctx.sweep("run", sweep, "--local", check_status=0)
    with open(ctx.path("held.sweep", "sweep.json")) as f:
        recorded = json.load(f)["inputs"]
    check(recorded == {n: sha256sum(ctx.path(n)) for n in ("letters.dat", "other.dat", "start.net")}, str(recorded))
    csv_before = ctx.read("held.sweep/results.csv")

    def commands(sweep):
        return [["run", sweep, "--local"], ["run", sweep, "--local", "--only", "2"], ["collect", sweep],
                ["collect", sweep, "--output", "-"]]

    def refused(sweep, folder, name, kind):
        for command in commands(sweep):
            done = ctx.sweep(*command)
            check(done.returncode == 2 and f"{kind} {name} has changed since {folder} recorded it" in done.stderr
                  and not done.stdout, f"{' '.join(command)} after {name} changed: {done.returncode} {done.stderr}")
        check(os.listdir(ctx.path(folder, "attempts")) == ["001"], f"a run after {name} changed")
        check(ctx.read(f"{folder}/results.csv") == csv_before, f"the CSV was written after {name} changed")

    for name, kind in (("other.dat", "the data file"), ("start.net", "the starting network")):
        kept = ctx.read(name)
        with open(ctx.path(name), "ab") as f:
            f.write(b"\n" if name.endswith(".dat") else b"\0")  # the same values, other bytes
        refused(sweep, "held.sweep", name, kind)
        with open(ctx.path(name), "wb") as f:
            f.write(kept)
    # Changed while the runs ran: run writes no CSV.
    changer = ctx.write("changer.py", CHANGER.format(real=ctx.batch, victim=ctx.path("other.dat")))
    os.chmod(changer, 0o755)
    kept = ctx.read("other.dat")
    done = ctx.sweep("run", sweep, "--local", "--only", "2", env={"AVALANCHE_BATCH": changer})
    check(done.returncode == 2 and "the data file other.dat has changed" in done.stderr,
          f"a data file changed during the runs: {done.returncode} {done.stderr}")
    check(ctx.read("held.sweep/results.csv") == csv_before, "the CSV was written after other.dat changed")
    with open(ctx.path("other.dat"), "wb") as f:
        f.write(kept)
    ctx.sweep("run", sweep, "--local", "--only", "2", check_status=0)
    check(ctx.read("held.sweep/results.csv") == csv_before, "the run again of an unchanged sweep changed its CSV")

    # A folder made before its inputs were recorded takes them as they are.
    with open(ctx.path("held.sweep", "sweep.json")) as f:
        description = json.load(f)
    with open(ctx.path("held.sweep", "sweep.json"), "w") as f:
        json.dump({k: v for k, v in description.items() if k != "inputs"}, f)
    ctx.sweep("collect", sweep, check_status=0)
    with open(ctx.path("held.sweep", "sweep.json")) as f:
        check(json.load(f) == description, "the inputs were not recorded afresh")

    # Generated files: changed, refused; missing, made again as they were.
    sweep = ctx.write("made-held.toml", GENERATED_SWEEP.format(seed=11).replace("[2, 4]", "[2]"))
    ctx.sweep("run", sweep, "--local", check_status=0)
    csv_before = ctx.read("made-held.sweep/results.csv")
    name = "made-held.sweep/data/i1x5-g4x4-p2-d0.2-v0.25,0.75-s11.dat"
    kept = ctx.read(name)
    with open(ctx.path(name), "ab") as f:
        f.write(b" ")
    refused(sweep, "made-held.sweep", name, "the generated data file")
    os.remove(ctx.path(name))
    ctx.sweep("collect", sweep, check_status=0)
    check(ctx.read(name) == kept and ctx.read("made-held.sweep/results.csv") == csv_before,
          "collect did not make the missing generated file again as it was")
    os.remove(ctx.path(name))
    ctx.sweep("run", sweep, "--local", "--only", "3", check_status=0)
    check(ctx.read(name) == kept, "run did not make the missing generated file again as it was")
    # Made again by a generator of other bits (here: another file's hash recorded), it is refused and left out.
    with open(ctx.path("made-held.sweep", "sweep.json")) as f:
        description = json.load(f)
    description["inputs"][name] = "0" * 64
    with open(ctx.path("made-held.sweep", "sweep.json"), "w") as f:
        json.dump(description, f)
    os.remove(ctx.path(name))
    for command in commands(sweep):
        done = ctx.sweep(*command)
        check(done.returncode == 2 and f"the generated data file {name} is not there, and made again it is not the "
              "file" in done.stderr, f"{' '.join(command)}: {done.returncode} {done.stderr}")
        check(not os.path.exists(ctx.path(name)), "the generated file of other bits was kept")
        check(sorted(os.listdir(ctx.path("made-held.sweep", "data"))) == sorted(
            os.path.basename(n) for n, _, _ in generated_files("made-held.sweep", 11) if "-p2-" in n and n != name),
            f"the data folder holds {os.listdir(ctx.path('made-held.sweep', 'data'))}")
    check(ctx.read("made-held.sweep/results.csv") == csv_before, "the CSV was written")


def group_slurm(ctx):
    """A one-node Slurm cluster gives --local's CSV (itself the serial loop's, by the local group);
    --no-wait then collect; a failed run is reported by its task and run number and run again
    alone."""
    try:
        cluster = slurm_cluster.Cluster()
        cluster.__enter__()
    except slurm_cluster.Unavailable as e:
        raise Skip(f"no Slurm cluster here: {e}")
    try:
        sweep = ctx.big_sweep("big.toml", "big.sweep")
        ctx.sweep("run", sweep, "--local", check_status=0)
        expected = ctx.read("big.sweep/results.csv")
        ctx.sweep("run", ctx.big_sweep("slurm.toml", "slurm.sweep"), "--slurm", check_status=0)
        check(ctx.read("slurm.sweep/results.csv") == expected, "--slurm's CSV differs from --local's")

        waitless = ctx.big_sweep("waitless.toml", "waitless.sweep")
        done = ctx.sweep("run", waitless, "--slurm", "--no-wait", "--chunk", "500", check_status=0)
        check("avalanche-sweep collect" in done.stderr, done.stderr)
        again = ctx.sweep("run", waitless, "--slurm")
        check(again.returncode == 2 and "still queued or running" in again.stderr, again.stderr)
        deadline = time.monotonic() + 600
        while ctx.sweep("collect", waitless).returncode != 0:
            check(time.monotonic() < deadline, "the job sent without waiting did not end")
            time.sleep(0.5)
        check(ctx.read("waitless.sweep/results.csv") == expected, "the CSV of --no-wait then collect differs")

        failed_and_again(ctx, ["--slurm"])

        # Folders whose names Slurm's file name patterns, a shell or UTF-8 would read as more than names
        # (a backslash makes Slurm read no patterns, and drop it).
        odd = [os.path.join(os.fsencode(ctx.dir), name, b"s%A.toml") for name in
               (b"p%j%a%%%5 {} $(touch PWNED) \xff\nq", b"b\\%j\\")]
        for sweep in odd:
            os.makedirs(os.path.dirname(sweep))
            shutil.copy(ctx.path("letters.dat"), os.path.join(os.path.dirname(sweep), b"letters.dat"))
            with open(sweep, "w") as f:
                f.write('data = "letters.dat"\nnew = true\nkeep = ["network"]\n[axes]\nseed = [1, 2, 3]\n')
            ctx.sweep("run", sweep, "--slurm", "--chunk", "2", "--no-wait", check_status=0)
        deadline = time.monotonic() + 600
        while not all(ctx.sweep("collect", sweep).returncode == 0 for sweep in odd):
            check(time.monotonic() < deadline, "the jobs of the odd folders did not end")
            time.sleep(0.5)
        for sweep in odd:
            folder = os.path.join(os.path.dirname(sweep), b"s%A.sweep")
            with open(os.path.join(folder, b"results.csv")) as f:
                check([r["outcome"] for r in csv.DictReader(f)] == ["completed"] * 3, f"the runs of {sweep}")
            logs = os.listdir(os.path.join(folder, b"attempts", b"001", b"logs"))
            check(sorted(logs) == [b"1.log", b"2.log"], f"{sweep}: the array tasks' logs {logs}")
        check(not pwned(ctx), f"{pwned(ctx)}")
    finally:
        cluster.__exit__(None, None, None)


DASK_SWEEPS = [
    # noise, the modes, recall
    """data = "letters.dat"
new = true
[options]
mid = 6
sequences = 8
recall = true
[axes]
noise = [0, 0.25]
mode = ["continuous", "decay", "pass"]
seed = { from = 1, to = 20 }
""",
    # overflowing weights, training off, a starting network, the networks and reports kept
    """data = "huge.dat"
net = "huge.net"
keep = ["network", "report"]
[options]
sequences = 6
out-forgetting = 0
recall = true
[axes]
out-learning = [0.3, 0.9]
no-train = [false, true]
seed = [4, 5]
""",
    # a generated data axis, made by the example's own check of the sweep's folder
    """new = true
[options]
mid = 5
sequences = 4
recall = true
[axes]
data = { random = { inputs = 5, grid = [[4, 4], 8], patterns = [3, 9], seed = [1, 2] } }
seed = [1, 2]
""",
]


def group_dask(ctx):
    """The dask example gives --local's CSV and kept files (written in its attempt's folder, then
    named), through the batch runner's chunks and, where the Python module avalanche is built,
    through the module."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        raise Skip("no dask.distributed (Debian's python3-distributed)")
    subprocess.run([ctx.batch, "--data", ctx.path("huge.dat"), "--new", "--mid", "3", "--seed", "2", "--save",
                    ctx.path("huge.net")], check=True, capture_output=True)
    example = os.path.join(EXAMPLES, "sweep_dask.py")
    sweep_module = ctx.package
    engines = [("batch", sweep_module)]
    module = python_module(ctx)
    if module:
        engines.append(("module", module + os.pathsep + sweep_module))
    else:
        print("the Python module avalanche cannot be imported here: the example's module engine is not tried")
    for text in DASK_SWEEPS:
        sweep = ctx.write("dask.toml", text)
        ctx.sweep("run", sweep, "--local", check_status=0)
        expected = ctx.read("dask.sweep/results.csv")
        runs = ctx.path("dask.sweep", "runs")
        kept = {n: ctx.read(os.path.join(runs, n)) for n in os.listdir(runs)} if os.path.isdir(runs) else {}
        for engine, path in engines:
            shutil.rmtree(ctx.path("dask.sweep"))
            done = subprocess.run([sys.executable, example, sweep, "--engine", engine, "--workers", "2",
                                   "--batch", ctx.batch], cwd=ctx.dir, capture_output=True, text=True,
                                  timeout=600, env=dict(os.environ, PYTHONPATH=path))
            check(done.returncode == 0, f"the dask example, --engine {engine}: {done.stdout}{done.stderr[-3000:]}")
            check(ctx.read("dask.sweep/results.csv") == expected,
                  f"the dask example's CSV (--engine {engine}) differs")
            for name, data in kept.items():
                check(ctx.read(os.path.join(runs, name)) == data, f"--engine {engine}: the kept {name} differs")
                # Written in its attempt's folder, then named by collect, as --local's are.
                written = ctx.path("dask.sweep", "attempts", "001", "runs", name)
                check(os.path.exists(written) and os.path.samefile(written, os.path.join(runs, name)),
                      f"--engine {engine}: the kept {name} was not written in its attempt's folder")
        rows = list(csv.DictReader(io.StringIO(expected.decode())))
        check(all(r["outcome"] == "completed" for r in rows), expected.decode())
        if "huge" in text:
            check(any(r["overflow_sequence"] for r in rows), "the overflowing sweep did not overflow")
        shutil.rmtree(ctx.path("dask.sweep"))


# --- Names that try to run code ---------------------------------------------------------------

# Stand-ins for Slurm's commands: sbatch keeps the script and its arguments and gives a job id; the
# queue is empty; scontrol tells the MaxArraySize of $STAND_IN_MAX_ARRAY.
STAND_INS = {
    "sbatch": """#!/usr/bin/python3
import os, shutil, sys
folder = os.environ["STAND_IN_FOLDER"]
job = 1000 + len([n for n in os.listdir(folder) if n.endswith(".sh")])
shutil.copy(sys.argv[-1], os.path.join(folder, f"{job}.sh"))
with open(os.path.join(folder, f"{job}.args"), "wb") as f:
    f.write(b"\\0".join(os.fsencode(a) for a in sys.argv[1:]))
print(job)
""",
    "squeue": "#!/bin/sh\nexit 0\n",
    "scontrol": '#!/bin/sh\necho "MaxArraySize            = ${STAND_IN_MAX_ARRAY:-1001}"\n',
    "sinfo": '#!/bin/sh\necho "debug* 0/4/0/4"\n',
}


class StandIns:
    def __init__(self, ctx):
        self.folder = ctx.path("stand-ins")
        self.jobs = ctx.path("stand-ins", "jobs")
        os.makedirs(self.jobs)
        for name, text in STAND_INS.items():
            os.chmod(ctx.write(os.path.join("stand-ins", name), text), 0o755)
        self.env = {"PATH": self.folder + os.pathsep + os.environ["PATH"], "STAND_IN_FOLDER": self.jobs}

    def submitted(self):
        return sorted(int(n[:-3]) for n in os.listdir(self.jobs) if n.endswith(".sh"))

    def run_job(self, job):
        """Runs every array task of the job as Slurm would: the script in the --chdir folder, its
        output to --output's file (named as Slurm names it: its patterns read in the whole name,
        none where it has a backslash, which is dropped), $SLURM_ARRAY_TASK_ID set."""
        with open(os.path.join(self.jobs, f"{job}.args"), "rb") as f:
            args = [os.fsdecode(a) for a in f.read().split(b"\0")]
        options = dict(a[2:].split("=", 1) for a in args[:-1] if a.startswith("--") and "=" in a)
        first, last = map(int, options["array"].split("-"))
        for task in range(first, last + 1):
            output = os.path.join(options["chdir"], options["output"])
            if "\\" in output:
                output = output.replace("\\", "")
            else:
                output = re.sub("%([%aAjx])", lambda m: {"%": "%", "a": str(task), "x": "avalanche-sweep"}.get(
                    m.group(1), str(job)), output)
            try:
                log = open(output, "ab")
            except OSError as e:
                raise AssertionError(f"array task {task} of job {job}: Could not open stdout file {output}: {e}")
            with log:
                done = subprocess.run([os.path.join(self.jobs, f"{job}.sh")], cwd=options["chdir"], stdout=log,
                                      stderr=subprocess.STDOUT, env=dict(os.environ, SLURM_ARRAY_TASK_ID=str(task)))
            check(done.returncode == 0, f"array task {task} of job {job} ended with {done.returncode}")
            check(os.path.isfile(os.path.join(options["chdir"], f"{task}.log")), f"array task {task}: no log")
        return options


NAMES = [
    # (what, the sweep file's folder, the sweep file's name, its folder = ..., or None)
    ("Perl code in the sweep file's name", "", "s{=system('touch PWNED')=}.toml", None),
    ("Perl code in the sweep's folder", "", "f.toml", "a{=system(\"touch PWNED\")=}b"),
    ("Perl code in the sweep file's folder", "b{=system('touch PWNED')=}", "s.toml", None),
    ("GNU parallel's replacement strings", "r{}{#}{%}{.}/{/}{//}", "r{}{#}{.}{1}{%}.toml", None),
    ("a line break and a command in the name", "", "n\ntouch PWNED\n.toml", None),
    ("a line break in the sweep file's folder", "line\nbreak touch PWNED", "s.toml", None),
    ("quotes, a dollar and a backquote", "q'$(touch PWNED)`touch PWNED`", "q'\"$(touch PWNED)\".toml", None),
    ("bytes that are not UTF-8", b"u\xff\xfe", b"u\xfe\xff.toml", None),
    ("Slurm's file name patterns", "p%j%a%%%5", "p%x%A%.toml", None),
    ("Slurm's file name patterns and a backslash", "p%j%a%%\\", "p%x%A%\\n.toml", None),
]


def pwned(ctx):
    return [os.path.join(d, n) for d, folders, files in os.walk(os.fsencode(ctx.dir)) for n in folders + files
            if n.startswith(b"PWNED") or b"\nPWNED" in n]


def group_names(ctx):
    """Names that would run code or break a command where they reach one unquoted (GNU parallel's
    replacement strings, Perl code, line breaks, quotes, bytes that are not UTF-8) are only names:
    through --local, and through --slurm's job script run as Slurm would run it; and the cluster's
    MaxArraySize bounds the array tasks exactly."""
    stand_ins = StandIns(ctx)
    for what, where, name, folder in NAMES:
        base = os.path.join(os.fsencode(ctx.dir), os.fsencode(where)) if where else os.fsencode(ctx.dir)
        if where:
            os.makedirs(base)
            shutil.copy(ctx.path("letters.dat"), os.path.join(base, b"letters.dat"))
        path = os.path.join(base, os.fsencode(name))
        stem = os.path.splitext(os.path.basename(path))[0]
        sweep_folder = os.fsencode(folder) if folder else stem + b".sweep"
        keep = not any(c in sweep_folder for c in b"\t\n\r")
        # Where the folder's name may be in the runs' names, the data file generated into it too.
        top, axis = ("", "data = { random = { inputs = 5, grid = 8, patterns = 2, seed = 1 } }\n") if keep else \
            ('data = "letters.dat"\n', "")
        with open(path, "w") as f:
            f.write(top + "new = true\n" + (f"folder = '{folder}'\n" if folder else "") +
                    ('keep = ["network"]\n' if keep else "") + "[options]\nsequences = 2\n[axes]\n" + axis +
                    "seed = [1, 2, 3]\n")
        done = ctx.sweep("run", path, "--local", "--chunk", "1")
        check(done.returncode == 0, f"{what}, --local: {done.returncode} {done.stderr}")
        results = os.path.join(base, sweep_folder, b"results.csv")
        with open(results, errors="surrogateescape") as f:  # the data column names the folder as it is
            rows = list(csv.DictReader(f))
        check([r["outcome"] for r in rows] == ["completed"] * 3, f"{what}, --local: {rows}")
        if keep:
            check(os.path.isfile(os.path.join(base, sweep_folder, b"runs", b"1.net")), f"{what}: no kept network")
        check(not pwned(ctx), f"{what}, --local: {pwned(ctx)}")

        jobs = stand_ins.submitted()
        done = ctx.sweep("run", path, "--slurm", "--no-wait", "--chunk", "2", "--only", "1-3", env=stand_ins.env)
        check(done.returncode == 0, f"{what}, --slurm: {done.returncode} {done.stderr}")
        job = stand_ins.submitted()[-1]
        check(job not in jobs, f"{what}: nothing submitted")
        options = stand_ins.run_job(job)
        check(os.path.samefile(options["chdir"], os.path.join(base, sweep_folder, b"attempts", b"002", b"logs")),
              f"{what}: the tasks run in {options['chdir']!r}")
        check(not pwned(ctx), f"{what}, --slurm: {pwned(ctx)}")
        done = ctx.sweep("collect", path, env=stand_ins.env)
        check(done.returncode == 0, f"{what}, collect: {done.returncode} {done.stderr}")
        attempt = os.path.join(base, sweep_folder, b"attempts", b"002", b"results")
        lines = sorted(line.split(b"\t")[2] for n in os.listdir(attempt)
                       for line in open(os.path.join(attempt, n), "rb"))
        check(lines == [b"completed"] * 3, f"{what}: the array tasks' results {lines}")

    # MaxArraySize 5: array tasks 1 to 4 at most.
    sweep = ctx.write("array.toml", 'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n[axes]\n'
                                    'seed = [1, 2, 3, 4, 5, 6, 7, 8]\n')
    env = dict(stand_ins.env, STAND_IN_MAX_ARRAY="5")
    jobs = stand_ins.submitted()
    done = ctx.sweep("run", sweep, "--slurm", "--no-wait", "--chunk", "1", env=env)
    check(done.returncode == 2 and "MaxArraySize allows (4): give --chunk 2 or more" in done.stderr, done.stderr)
    check(stand_ins.submitted() == jobs and not os.listdir(ctx.path("array.sweep", "attempts")),
          "a job of too many array tasks was submitted or left an attempt")
    done = ctx.sweep("run", sweep, "--slurm", "--no-wait", "--chunk", "2", env=env)
    check(done.returncode == 0, done.stderr)
    options = stand_ins.run_job(stand_ins.submitted()[-1])
    check(options["array"] == "1-4", f"--array={options['array']}")
    ctx.sweep("collect", sweep, env=env, check_status=0)


# --- What stands where the sweep writes -------------------------------------------------------

NOBODY = 65534
# avalanche-sweep where the system gives no file without a name (O_TMPFILE), as some file systems
# do not: its replacements go through hidden named files.
NAMED_TEMPORARIES = """#!/usr/bin/python3
import os, sys
os.O_TMPFILE = 0  # a folder opened for writing: refused, as where there are no files without names
sys.path.insert(0, {module!r})
import avalanche_sweep
sys.exit(avalanche_sweep.main())
"""


def named_temporaries(ctx):
    path = ctx.path("named-temporaries")
    if not os.path.exists(path):
        module = ctx.package
        ctx.write("named-temporaries", NAMED_TEMPORARIES.format(module=module))
        os.chmod(path, 0o755)
    return path


def make(path, kind, victim):
    """Puts kind at path (victim: where a link points)."""
    if kind == "a named pipe":
        os.mkfifo(path)
    elif kind == "a character device":
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    elif kind == "a folder":
        os.mkdir(path)
    elif kind == "a link to a named pipe":
        os.mkfifo(victim)
        os.symlink(victim, path)
    elif kind in ("a link to a file", "a hard link"):
        with open(victim, "w") as f:
            f.write("victim\n")
        (os.symlink if kind == "a link to a file" else os.link)(victim, path)
    elif kind == "a link to no file yet":
        os.symlink(victim, path)
    else:
        with open(path, "w") as f:
            f.write("old\n")
        if kind == "another user's file":
            os.chown(path, NOBODY, NOBODY)
            os.chmod(path, 0o640)
        else:
            os.chmod(path, 0o444)


REFUSED = {"a named pipe": ("a named pipe", stat.S_ISFIFO), "a character device": ("a character device", stat.S_ISCHR),
           "a folder": ("a folder", stat.S_ISDIR), "a link to a named pipe": ("a named pipe", stat.S_ISFIFO)}
KINDS = list(REFUSED) + ["a link to a file", "a link to no file yet", "a hard link", "a read-only file",
                         "another user's file"]


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def check_written(what, kind, path, victim, done, ok_status, new, message):
    """What a replacement's rules make of kind at path: refused and left as it is, or written
    (through a link), its mode and owner kept, another name of a hard link keeping the old file."""
    where = f"{what}, {kind}"
    if kind in REFUSED:
        check(done.returncode == 1 and f"{message}: not a regular file ({REFUSED[kind][0]})" in done.stderr,
              f"{where}: {done.returncode} {done.stderr}")
        check(REFUSED[kind][1](os.stat(path).st_mode), f"{where}: it was replaced")
        return
    check(done.returncode == ok_status, f"{where}: {done.returncode} {done.stderr}")
    with open(path, "rb") as f:
        check(f.read() == new, f"{where}: not written")
    if kind.startswith("a link"):
        check(os.path.islink(path) and os.path.samefile(path, victim), f"{where}: the link was replaced")
    if kind == "a hard link":
        with open(victim) as f:
            check(f.read() == "victim\n", f"{where}: the other name's file was written")
    if kind == "a read-only file":
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o444, f"{where}: mode {os.stat(path).st_mode:o}")
    if kind == "another user's file":
        st = os.stat(path)
        check((st.st_uid, stat.S_IMODE(st.st_mode)) == (NOBODY, 0o640), f"{where}: {st.st_uid} {st.st_mode:o}")


def as_nobody(ctx):
    """The options that run a command as an unprivileged user, or None (with why) where none can be."""
    if os.geteuid() != 0:
        return None, "not root"
    probe = subprocess.run([ctx.sweep_program, "--help"], capture_output=True, user=NOBODY, group=NOBODY,
                           extra_groups=[])
    if probe.returncode != 0:
        return None, f"avalanche-sweep cannot run as uid {NOBODY}: {probe.stderr.decode(errors='replace')}"
    return {"user": NOBODY, "group": NOBODY, "extra_groups": []}, None


def group_targets(ctx):
    """Every file the sweep writes (the CSV, another output, a kept network, its description, its
    lock) meets pipes, devices, folders, links, read-only and others' files as the batch runner's
    outputs do; the names a writer used to leave behind are passed over; an unprivileged user's
    read-only files are refused; a full disk is said with the file's name and leaves nothing."""
    if os.geteuid() != 0:
        raise Skip("these cases make devices and others' files: not root")
    os.chmod(ctx.dir, 0o755)
    os.makedirs(ctx.path("victims"))
    sweep = ctx.write("t.toml", 'data = "letters.dat"\nnew = true\nkeep = ["network"]\n[options]\nsequences = 2\n'
                                '[axes]\nseed = [1, 2, 3]\n')
    ctx.sweep("run", sweep, "--local", check_status=0)
    csv_bytes = ctx.read("t.sweep/results.csv")
    network = ctx.read("t.sweep/attempts/001/runs/1.net")
    cases = [
        # (what, its path, the command, the status when written, the new contents, its name in the message)
        ("the CSV", "t.sweep/results.csv", ["collect", sweep], 0, csv_bytes, "t.sweep/results.csv"),
        ("collect --output", "out.csv", ["collect", sweep, "--output", "out.csv"], 0, csv_bytes, "out.csv"),
        ("a kept network", "t.sweep/runs/1.net", ["collect", sweep], 0, network,
         "not kept: run 1's network: t.sweep/runs/1.net"),
    ]
    skipped = set()
    for what, name, command, ok_status, new, message in cases:
        for kind in KINDS:
            path, victim = ctx.path(name), ctx.path("victims", f"{what} {kind}")
            remove(path)
            try:
                make(path, kind, victim)
            except PermissionError as e:
                skipped.add(f"{kind}: {e}")
                continue
            done = ctx.sweep(*command, timeout=60)
            check_written(what, kind, path, victim, done, ok_status, new, message)
            remove(path)
            check(not [n for n in os.listdir(os.path.dirname(path)) if n.startswith(".")],
                  f"{what}, {kind}: a temporary file was left")
    for reason in sorted(skipped):
        print(f"skipped {reason}")

    # The description of a sweep run for the first time, where something else stands.
    fresh = ctx.write("f.toml", 'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n[axes]\nseed = [1]\n')
    for kind in list(REFUSED) + ["a link to no file yet"]:
        path, victim = ctx.path("f.sweep", "sweep.json"), ctx.path("victims", f"sweep.json {kind}")
        os.makedirs(ctx.path("f.sweep"))
        try:
            make(path, kind, victim)
        except PermissionError:
            shutil.rmtree(ctx.path("f.sweep"))
            continue
        done = ctx.sweep("run", fresh, "--local", timeout=60)
        if kind in REFUSED:
            check_written("sweep.json", kind, path, victim, done, 0, b"", "f.sweep/sweep.json")
            check(sorted(os.listdir(ctx.path("f.sweep"))) == ["sweep.json"], f"sweep.json, {kind}: a folder was left")
        else:
            check(done.returncode == 0 and os.path.islink(path) and os.path.isfile(victim), f"sweep.json, {kind}")
        shutil.rmtree(ctx.path("f.sweep"))

    # The lock is only opened, never through a link, never written.
    for kind in list(REFUSED) + ["a link to a file", "a link to no file yet", "a hard link", "a read-only file"]:
        path, victim = ctx.path("t.sweep", "lock"), ctx.path("victims", f"lock {kind}")
        remove(path)
        try:
            make(path, kind, victim)
        except PermissionError:
            continue
        done = ctx.sweep("run", sweep, "--local", timeout=60)
        if kind in REFUSED or kind.startswith("a link"):
            shown = "a symbolic link" if kind.startswith("a link") else REFUSED[kind][0]
            check(done.returncode == 1 and f"t.sweep/lock: not a regular file ({shown})" in done.stderr,
                  f"the lock, {kind}: {done.returncode} {done.stderr}")
        else:
            check(done.returncode == 0 and "every run of the sweep is done" in done.stderr,
                  f"the lock, {kind}: {done.stderr}")
        if os.path.lexists(victim) and not stat.S_ISFIFO(os.lstat(victim).st_mode):
            with open(victim) as f:
                check(f.read() == "victim\n", f"the lock, {kind}: the file it reaches was written")
        remove(path)

    # What earlier writers named their new files, now links to a file, are left alone.
    for name in ("t.sweep/results.csv.partial", "f.sweep/sweep.json.partial"):
        os.makedirs(ctx.path(os.path.dirname(name)), exist_ok=True)
        make(ctx.path(name), "a link to a file", ctx.path("victims", os.path.basename(name)))
    ctx.sweep("collect", sweep, check_status=0)
    ctx.sweep("run", fresh, "--local", check_status=0)
    for name in ("results.csv.partial", "sweep.json.partial"):
        with open(ctx.path("victims", name)) as f:
            check(f.read() == "victim\n", f"{name}: the file it reaches was written")

    # collect --output names no file the sweep reads, nor its own but the CSV.
    os.symlink("letters.dat", ctx.path("to-data"))
    os.link(ctx.path("letters.dat"), ctx.path("hard-data"))
    for output in ("t.toml", "letters.dat", "./letters.dat", "to-data", "hard-data", "t.sweep/sweep.json",
                   "t.sweep/lock", "t.sweep/attempts/001/results/1.tsv", "t.sweep/runs/new.csv"):
        before = {n: ctx.read(n) for n in ("t.toml", "letters.dat", "t.sweep/sweep.json")}
        done = ctx.sweep("collect", sweep, "--output", output)
        check(done.returncode == 2 and "--output names" in done.stderr, f"--output {output}: {done.stderr}")
        check(all(ctx.read(n) == data for n, data in before.items()), f"--output {output} wrote over a file")
        check(not os.path.exists(ctx.path("t.sweep/runs/new.csv")), f"--output {output} was written")
    ctx.sweep("collect", sweep, "--output", "t.sweep/results.csv", check_status=0)

    # Where the system has no files without names, the new file's hidden name is gone once it is done.
    named = ctx.sweep("collect", sweep, "--output", "named.csv", program=named_temporaries(ctx), check_status=0)
    check(ctx.read("named.csv") == csv_bytes and not [n for n in os.listdir(ctx.dir) if n.startswith(".")],
          f"collect through a named temporary file: {named.stderr}")

    # An unprivileged user's read-only files are refused and left as they are.
    nobody, why = as_nobody(ctx)
    if nobody is None:
        print(f"skipped the unprivileged user's cases: {why}")
    else:
        for path in [ctx.path("t.sweep")] + [os.path.join(d, n) for d, folders, files in os.walk(ctx.path("t.sweep"))
                                             for n in folders + files]:
            os.lchown(path, NOBODY, NOBODY)
        for what, name, command, _, _, message in cases:
            path = ctx.path(name)
            remove(path)
            make(path, "a read-only file", None)
            os.chown(path, NOBODY, NOBODY)
            done = ctx.sweep(*command, timeout=60, **nobody)
            check(done.returncode == 1 and f"{message}: Permission denied" in done.stderr,
                  f"{what}, read-only, as uid {NOBODY}: {done.returncode} {done.stderr}")
            check(ctx.read(name) == b"old\n", f"{what}, read-only, as uid {NOBODY}: written")
            remove(path)
        ctx.sweep("collect", sweep, check_status=0, **nobody)
        check(os.stat(ctx.path("t.sweep", "results.csv")).st_uid == NOBODY, "the CSV is not the user's")

    full_disk(ctx)


def full_disk(ctx):
    """On a full file system collect and run say "No space left on device" with the file's name,
    exit with status 1 and leave nothing: the old CSV as it was, no attempt, no folder."""
    small = ctx.path("small")
    os.mkdir(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", small],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        print(f"skipped the full disk: cannot mount a small file system: {mounted.stderr.strip()}")
        return
    try:
        shutil.copy(ctx.path("letters.dat"), small)
        sweep = ctx.write("small/s.toml", 'data = "letters.dat"\nnew = true\n[options]\nsequences = 2\n'
                                          '[axes]\nseed = [1, 2, 3]\n')
        fresh = ctx.write("small/g.toml", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1]\n')
        ctx.sweep("run", sweep, "--local", check_status=0)
        before = ctx.read("small/s.sweep/results.csv")
        listing = sorted(os.listdir(ctx.path("small/s.sweep")))
        fd = os.open(ctx.path("small/filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError as e:
            check(e.errno == errno.ENOSPC, f"filling the small file system: {e}")
        finally:
            os.close(fd)
        for program in (ctx.sweep_program, named_temporaries(ctx)):
            done = ctx.sweep("collect", sweep, program=program)
            check(done.returncode == 1 and "small/s.sweep/results.csv: No space left on device" in done.stderr,
                  f"collect on a full disk ({program}): {done.returncode} {done.stderr}")
            check(ctx.read("small/s.sweep/results.csv") == before, "the CSV changed")
            check(sorted(os.listdir(ctx.path("small/s.sweep"))) == listing, f"collect left a file ({program})")
        done = ctx.sweep("run", sweep, "--local", "--only", "1")
        check(done.returncode == 1 and "No space left on device" in done.stderr and "Traceback" not in done.stderr,
              f"run on a full disk: {done.returncode} {done.stderr}")
        check(os.listdir(ctx.path("small/s.sweep/attempts")) == ["001"], "run left an attempt")
        done = ctx.sweep("run", fresh, "--local")
        check(done.returncode == 1 and "small/g.sweep/sweep.json: No space left on device" in done.stderr,
              f"a new sweep on a full disk: {done.returncode} {done.stderr}")
        check(not os.path.exists(ctx.path("small/g.sweep")), "a new sweep on a full disk left its folder")
        # A file the sweep makes afresh (an attempt's chunk, its job's id) is not left half-written.
        sys.path.insert(0, ctx.package)
        from avalanche_sweep import WriteError, write_new
        try:
            write_new(ctx.path("small/job"), b"1234\n")
            check(False, "write_new on a full disk did not fail")
        except WriteError as e:
            check("No space left on device" in str(e), f"write_new on a full disk: {e}")
        check(not os.path.lexists(ctx.path("small/job")), "write_new on a full disk left its file")
    finally:
        subprocess.run(["umount", "-l", small], capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=["files", "local", "data", "slurm", "dask", "names", "targets"])
    parser.add_argument("--sweep", required=True)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--package", help="the folder of the package avalanche_sweep (default: the command's)")
    args = parser.parse_args()
    # ctest's timeout ends a test with SIGTERM: the cluster is stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ctx = Context(args.sweep, args.batch, args.runs, args.package)
    try:
        globals()["group_" + args.group](ctx)
    except Skip as e:
        print(f"skipped: {e}")
        return SKIP
    except AssertionError as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        shutil.rmtree(ctx.dir, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
