"""Tests of avalanche-sweep as a user runs it: bad sweep files refused with their line; a sweep of
thousands of runs through a plain serial loop of avalanche-batch, through --local and through a
one-node Slurm cluster giving the same CSV byte for byte; a stopped sweep resumed; failed runs
reported by number and run again alone.

    sweep_test.py files|local|slurm --sweep PATH --batch PATH [--runs N]

Exit status 0 passed, 1 failed, 77 skipped (the reason on standard output)."""

import argparse
import csv
import hashlib
import io
import os
import shlex
import shutil
import signal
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
    def __init__(self, sweep, batch, runs):
        self.sweep_program, self.batch, self.runs = sweep, batch, runs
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

    def sweep(self, *args, check_status=None, timeout=600):
        done = subprocess.run([self.sweep_program, *args], cwd=self.dir, capture_output=True, text=True,
                              timeout=timeout)
        if check_status is not None:
            check(done.returncode == check_status,
                  f"avalanche-sweep {' '.join(args)}: status {done.returncode}, not {check_status}\n"
                  f"{done.stdout[-2000:]}{done.stderr[-3000:]}")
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


def serial_csv(ctx, sweep_file, axes):
    """Every line of the plan run alone by avalanche-batch, its network saved to hash it, and the
    CSV written here from the summaries, as the sweep's CSV is to be."""
    plan = ctx.sweep("plan", sweep_file, check_status=0).stdout.splitlines()
    scratch = tempfile.mkdtemp(prefix="avalanche-serial-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        out = io.StringIO()
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["run"] + [a.replace("-", "_") for a in axes if a != "seed"] +
                        ["seed", "clock_time", "training_cycles", "winner", "recall_error", "overflow_sequence",
                         "exit_status", "network_sha256", "outcome", "message"])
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
                if axis == "seed":
                    continue
                option = "--" + axis
                values.append(args[args.index(option) + 1] if option in args else "")
            with open(net, "rb") as f:
                sha = hashlib.sha256(f.read()).hexdigest()
            writer.writerow([number] + values + [
                summary["seed"], summary["clock time"], summary["training cycles"], summary["winner"],
                summary.get("recall error", ""), summary.get("weights overflowed at sequence", ""), 0, sha,
                "completed", ""])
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
     'data = "sweep.toml"\nnew = true\n[axes]\nseed = [1]\n', 1, "the batch runner cannot use the inputs"),
    ("a network that does not fit the data",
     'data = "huge.dat"\nnet = "small.net"\n[axes]\nseed = [1]\n', 2, "the batch runner cannot use the inputs"),
    ("no seeds", 'data = "letters.dat"\nnew = true\n[axes]\nnoise = [0, 0.5]\n', 3, "the sweep needs its seeds"),
    ("a value twice", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1, 2, 1]\n', 4, "the value 1 twice"),
    ("an option both fixed and swept",
     'data = "letters.dat"\nnew = true\n[options]\nseed = 1\n[axes]\nseed = [1, 2]\n', 6,
     "both fixed in [options] and an axis"),
    ("not TOML", 'data = "letters.dat"\nnew = true\n[axes]\nseed = [1, 2,,]\n', 4, "not TOML as written"),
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
            done = ctx.sweep(command[0], "sweep.toml", *command[1:])
            check(done.returncode == 2, f"{what}, {command[0]}: status {done.returncode}\n{done.stderr}")
            check(f"sweep.toml:{line}: " in done.stderr and message in done.stderr,
                  f"{what}, {command[0]}: expected line {line} and {message!r}, got {done.stderr!r}")
            check(not os.path.exists(ctx.path("sweep.sweep")), f"{what}: the sweep's folder was made")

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


def failed_and_again(ctx, engine):
    """A run whose network cannot be saved fails, the others go on; its row says so; the run is
    reported by number and, once the fault is gone, run again alone. The outputs kept are the
    batch runner's own."""
    sweep = ctx.write("kept.toml", """\
data = "huge.dat"
new = true
keep = ["network", "trace", "report", "manifest"]
[options]
mid = 2
sequences = 30
out-forgetting = 0
recall = true
[axes]
out-learning = [0.5, 0.9]
seed = [1, 2, 3]
""")
    ctx.sweep("plan", sweep, check_status=0)
    os.makedirs(ctx.path("kept.sweep", "runs", "2.net"))  # where run 2's network is to be saved
    done = ctx.sweep("run", sweep, *engine, check_status=1)
    check("failed: runs 2\n" in done.stderr and f"{' '.join(engine)} --only 2" in done.stderr, done.stderr)
    if "--slurm" in engine:
        check("array task 1: runs 2 not completed" in done.stderr, done.stderr)
    rows = list(csv.DictReader(io.StringIO(ctx.read("kept.sweep/results.csv").decode())))
    check([r["outcome"] for r in rows] == ["completed", "failed"] + ["completed"] * 4, str(rows))
    check(rows[1]["exit_status"] == "1" and "2.net" in rows[1]["message"] and rows[1]["clock_time"] == "",
          str(rows[1]))
    check(rows[3]["overflow_sequence"] != "", "the overflowing runs say when they overflowed")
    os.rmdir(ctx.path("kept.sweep", "runs", "2.net"))
    before = {n: ctx.read(f"kept.sweep/runs/{n}.rpt") for n in (1, 3)}
    ctx.sweep("run", sweep, *engine, check_status=0)
    rows = list(csv.DictReader(io.StringIO(ctx.read("kept.sweep/results.csv").decode())))
    check(all(r["outcome"] == "completed" for r in rows), str(rows))
    check(all(ctx.read(f"kept.sweep/runs/{n}.rpt") == before[n] for n in before), "a completed run was run again")
    # Each run's kept files are the batch runner's alone.
    plan = ctx.sweep("plan", sweep, check_status=0).stdout.splitlines()
    for number in (2, 4):
        kept = {ext: ctx.read(f"kept.sweep/runs/{number}.{ext}") for ext in ("net", "trace.csv", "rpt")}
        os.remove(ctx.path(f"kept.sweep/runs/{number}.rpt"))
        args = shlex.split(plan[number - 1].partition("\t")[2])
        subprocess.run([ctx.batch, *args], cwd=ctx.dir, check=True, capture_output=True)
        for ext, data in kept.items():
            check(ctx.read(f"kept.sweep/runs/{number}.{ext}") == data, f"run {number}'s .{ext} differs")
        net_sha = hashlib.sha256(kept["net"]).hexdigest()
        check(rows[number - 1]["network_sha256"] == net_sha, f"run {number}'s network's SHA-256")
    shutil.rmtree(ctx.path("kept.sweep"))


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
]


def group_dask(ctx):
    """The dask example gives --local's CSV and kept files, through the batch runner's chunks and,
    where the Python module avalanche is built, through the module."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        raise Skip("no dask.distributed (Debian's python3-distributed)")
    subprocess.run([ctx.batch, "--data", ctx.path("huge.dat"), "--new", "--mid", "3", "--seed", "2", "--save",
                    ctx.path("huge.net")], check=True, capture_output=True)
    example = os.path.join(EXAMPLES, "sweep_dask.py")
    sweep_module = os.path.dirname(os.path.realpath(ctx.sweep_program))
    engines = [("batch", sweep_module)]
    build = os.path.dirname(os.path.dirname(sweep_module))
    modules = [os.path.join(d, f) for d, _, files in os.walk(build) if "CMakeFiles" not in d
               for f in files if f.startswith("avalanche.") and f.endswith(".so")]
    if modules and subprocess.run([sys.executable, "-c", "import avalanche"], capture_output=True,
                                  env=dict(os.environ, PYTHONPATH=os.path.dirname(modules[0]))).returncode == 0:
        engines.append(("module", os.path.dirname(modules[0]) + os.pathsep + sweep_module))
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
        rows = list(csv.DictReader(io.StringIO(expected.decode())))
        check(all(r["outcome"] == "completed" for r in rows), expected.decode())
        if "huge" in text:
            check(any(r["overflow_sequence"] for r in rows), "the overflowing sweep did not overflow")
        shutil.rmtree(ctx.path("dask.sweep"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=["files", "local", "slurm", "dask"])
    parser.add_argument("--sweep", required=True)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--runs", type=int, default=2000)
    args = parser.parse_args()
    # ctest's timeout ends a test with SIGTERM: the cluster is stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ctx = Context(args.sweep, args.batch, args.runs)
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
