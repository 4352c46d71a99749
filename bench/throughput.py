#!/usr/bin/python3
"""What a user's runs cost on one core of this machine, in one command: the example sweep
(examples/letters.toml at 1,000 sequences a run) as runs a second; the batch runner's step against
the Numba peer's (bench/numba_peer.py), training and recall, side by side; and a 100,000-sequence
run of the benchmarks' sound network without noise, as a whole command; the sweep and the long
run as they run by default (exact repeats skipped) and with every sequence stepped
(--no-skip-repeats), the step always stepped.

    bench/throughput.py [--build build/release] [--cpu N] [--rounds 5] [--sweep-rounds 3]
                        [--sequences 20000] [--no-sweep]

Everything runs pinned to one processor (--cpu; by default the last this process may use), in
interleaved rounds, and each figure is given as its minimum, median and maximum over the rounds
(the machine may be shared). Times are processor time (user plus system, the processes' own
accounting) unless marked wall. The batch runner's time per step is that of a long run's whole
command less that of the same command with one sequence (its start-up); the peer's is that of its
run after the compiler's warm-up. The sound network is the one of bench_network: 10 input units (a
stimulus falling from 1 to 0.1), 10 avalanche units, an 8 by 8 grid, the letters A to J, the
default parameters, seed 1. Needs python3-numba for the peer (the rest runs without it).
"""

import argparse
import os
import platform
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from numpy_peer import LETTERS  # noqa: E402

try:
    import numba_peer
except ImportError as missing:
    numba_peer = None
    peer_missing = str(missing)

PATTERNS = 10


def sound_data(path):
    """The sound network's data file: the stimulus and the ten letters, a row of the grid a line."""
    lines = ["1 10 8 8 10", " ".join(f"{(10 - j) / 10:g}" for j in range(10))]
    for letter in LETTERS:
        lines.append("")
        lines += [" ".join(str(row >> (7 - x) & 1) for x in range(8)) for row in letter]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def spread(values, unit="", digits=0):
    """min / median / max of the values."""
    if not values:
        return "-"
    low, mid, high = min(values), statistics.median(values), max(values)
    return f"{low:.{digits}f} / {mid:.{digits}f} / {high:.{digits}f}{unit}"


def command_times(command, cwd):
    """(processor seconds, wall seconds) of one whole command, which must succeed."""
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: status {process.returncode}: {error[-2000:]}")
    return usage.ru_utime + usage.ru_stime, wall


def tree_times(command, cwd):
    """(processor seconds of the command and every process it waited for, wall seconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    wall = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: status {done.returncode}: {done.stderr[-2000:]}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def processor_name():
    try:
        with open("/proc/cpuinfo") as f:
            text = f.read()
    except OSError:
        return platform.processor() or "unknown processor"
    name = re.search(r"^model name\s*:\s*(.*)$", text, re.M)
    family = re.search(r"^cpu family\s*:\s*(\d+)$", text, re.M)
    flags = re.search(r"^flags\s*:\s*(.*)$", text, re.M)
    wide = "AVX-512" if flags and "avx512f" in flags.group(1).split() else "no AVX-512"
    kind = f" (family {int(family.group(1)):X}h)" if family else ""
    return f"{name.group(1) if name else 'unknown processor'}{kind}, {wide}, {os.cpu_count()} processors"


# --- The example sweep -------------------------------------------------------------------------


def sweep_figures(build, work, rounds):
    """ms per run of letters.toml at 1,000 sequences a run: through avalanche-sweep run --local
    --jobs 1 (GNU parallel, chunks of the batch runner, the CSV), and as one chunk of the batch
    runner alone."""
    sweep = os.path.join(build, "src", "sweep", "avalanche-sweep")
    batch = os.path.join(build, "src", "batch", "avalanche-batch")
    examples = os.path.join(HERE, "..", "examples")
    shutil.copy(os.path.join(examples, "letters.dat"), work)
    with open(os.path.join(examples, "letters.toml")) as f:
        text = f.read()
    text, changed = re.subn(r"(?m)^sequences = \d+", "sequences = 1000", text)
    if changed != 1:
        raise RuntimeError("examples/letters.toml no longer sets sequences in one line")
    toml = os.path.join(work, "letters.toml")
    with open(toml, "w") as f:
        f.write(text)
    plan = subprocess.run([sweep, "plan", toml], capture_output=True, text=True, check=True).stdout.splitlines()
    runs = len(plan)
    # The chunk file: the plan's lines, each option a field.
    chunk = os.path.join(work, "all.runs")
    with open(chunk, "w") as f:
        for line in plan:
            number, _, rest = line.partition("\t")
            f.write("\t".join([number, *shlex.split(rest)]) + "\n")
    # The same chunk with every sequence stepped.
    stepped = os.path.join(work, "stepped.runs")
    with open(chunk) as f, open(stepped, "w") as g:
        g.writelines(line.rstrip("\n") + "\t--no-skip-repeats\n" for line in f)
    results = os.path.join(work, "all.tsv")
    figures = {what: [] for what in ("sweep", "sweep wall", "chunk", "chunk wall", "stepped", "stepped wall")}
    for r in range(rounds):
        order = ["sweep", "chunk", "stepped"] if r % 2 == 0 else ["stepped", "chunk", "sweep"]
        for what in order:
            if what == "sweep":
                shutil.rmtree(os.path.join(work, "letters.sweep"), ignore_errors=True)
                cpu, wall = tree_times([sweep, "run", toml, "--local", "--jobs", "1"], work)
            else:
                if os.path.exists(results):
                    os.remove(results)
                cpu, wall = tree_times([batch, "--runs", chunk if what == "chunk" else stepped, "--results", results],
                                       work)
            figures[what].append(cpu / runs * 1e3)
            figures[what + " wall"].append(wall / runs * 1e3)
    return runs, figures


# --- The step against the peer ---------------------------------------------------------------------


def step_figures(build, work, rounds, sequences):
    """ns per step of the batch runner and of the Numba peer, training from a new network and
    recall on the network that training leaves, in interleaved rounds."""
    batch = os.path.join(build, "src", "batch", "avalanche-batch")
    data = sound_data(os.path.join(work, "sound.dat"))
    trained = os.path.join(work, "trained.net")
    subprocess.run([batch, "--data", data, "--new", "--seed", "1", "--sequences", str(sequences), "--save", trained,
                    "--quiet"], check=True)
    commands = {
        "training": [batch, "--data", data, "--new", "--seed", "1", "--quiet", "--no-skip-repeats", "--sequences"],
        "recall": [batch, "--data", data, "--net", trained, "--no-train", "--quiet", "--no-skip-repeats",
                   "--sequences"],
    }
    steps = sequences * PATTERNS

    def peer_network(kind):
        net = numba_peer.Network()
        net.seed(1)
        if kind == "recall":
            net.read_net(trained)
        net.read_data(data)
        if kind == "training":
            net.initialize()
        net.train = kind == "training"
        return net

    if numba_peer:
        peer_network("training").run(1)  # the compiler's warm-up
    figures = {}
    for kind in commands:
        for name in ("batch", "start-up", "peer", "ratio"):
            figures[(kind, name)] = []
    for r in range(rounds):
        for kind, command in commands.items():
            def batch_step():
                long_cpu, _ = command_times(command + [str(sequences)], work)
                short_cpu, _ = command_times(command + ["1"], work)
                figures[(kind, "start-up")].append(short_cpu * 1e3)
                return (long_cpu - short_cpu) / (steps - PATTERNS) * 1e9

            def peer_step():
                net = peer_network(kind)
                started = time.process_time()
                net.run(sequences)
                return (time.process_time() - started) / steps * 1e9

            if numba_peer and r % 2:
                p = peer_step()
                b = batch_step()
            else:
                b = batch_step()
                p = peer_step() if numba_peer else None
            figures[(kind, "batch")].append(b)
            if p is not None:
                figures[(kind, "peer")].append(p)
                figures[(kind, "ratio")].append(p / b)
    return figures


def long_run_figures(build, work, rounds):
    """Whole-command ms of 100,000 sequences of the sound network without noise."""
    batch = os.path.join(build, "src", "batch", "avalanche-batch")
    data = os.path.join(work, "sound.dat")
    if not os.path.exists(data):
        sound_data(data)
    figures = {"skipped": ([], []), "stepped": ([], [])}
    for r in range(rounds):
        for kind in (("skipped", "stepped") if r % 2 == 0 else ("stepped", "skipped")):
            c, w = command_times([batch, "--data", data, "--new", "--seed", "1", "--sequences", "100000", "--quiet"] +
                                 (["--no-skip-repeats"] if kind == "stepped" else []), work)
            figures[kind][0].append(c * 1e3)
            figures[kind][1].append(w * 1e3)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--cpu", type=int, help="the processor to pin to (default: the last one allowed)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of the step and the long run (default 5)")
    parser.add_argument("--sweep-rounds", type=int, default=3, help="rounds of the sweep (default 3)")
    parser.add_argument("--sequences", type=int, default=20000,
                        help="sequences of the step's long runs (default 20000)")
    parser.add_argument("--no-sweep", action="store_true", help="leave out the sweep (about 8 s a round)")
    args = parser.parse_args()
    if args.rounds < 1 or args.sweep_rounds < 1 or args.sequences < 2:
        parser.error("--rounds and --sweep-rounds take 1 or more, --sequences 2 or more")
    build = os.path.abspath(args.build)
    if not os.access(os.path.join(build, "src", "batch", "avalanche-batch"), os.X_OK):
        parser.error(f"no batch runner in {build}: build the release preset first")
    allowed = sorted(os.sched_getaffinity(0))
    cpu = allowed[-1] if args.cpu is None else args.cpu
    if cpu not in allowed:
        parser.error(f"--cpu {cpu}: not one of the processors allowed ({allowed[0]}-{allowed[-1]})")
    os.sched_setaffinity(0, {cpu})  # the children inherit it, as under taskset

    print(f"{processor_name()}; pinned to processor {cpu}")
    if numba_peer:
        import numba
        print(f"Numba {numba.__version__}; ", end="")
    else:
        print(f"no Numba peer ({peer_missing}: Debian's python3-numba, run by /usr/bin/python3); ", end="")
    print("figures are min / median / max over the rounds\n")
    work = tempfile.mkdtemp(prefix="avalanche-throughput-")
    try:
        if not args.no_sweep:
            runs, sweep = sweep_figures(build, work, args.sweep_rounds)
            print(f"The example sweep (letters.toml, 1,000 sequences a run, {runs} runs), {args.sweep_rounds} rounds:")
            print(f"  avalanche-sweep run --local --jobs 1  {spread(sweep['sweep'], ' ms a run', 3)}"
                  f"   wall {spread(sweep['sweep wall'], ' ms', 3)}")
            per_second = [1e3 / v for v in sweep["sweep wall"]]
            print(f"                                        {spread(per_second, ' runs a second (wall)')}")
            print(f"  one chunk of the batch runner (--runs) {spread(sweep['chunk'], ' ms a run', 3)}"
                  f"   wall {spread(sweep['chunk wall'], ' ms', 3)}")
            print(f"  the chunk, every sequence stepped      {spread(sweep['stepped'], ' ms a run', 3)}"
                  f"   wall {spread(sweep['stepped wall'], ' ms', 3)}\n")

        steps = step_figures(build, work, args.rounds, args.sequences)
        print(f"The step on the sound network, runs of {args.sequences} sequences, {args.rounds} rounds:")
        for kind in ("training", "recall"):
            print(f"  {kind}:")
            print(f"    avalanche-batch    {spread(steps[(kind, 'batch')], ' ns a step', 1)}"
                  f"   (start-up and one sequence {spread(steps[(kind, 'start-up')], ' ms', 2)})")
            if numba_peer:
                print(f"    Numba peer         {spread(steps[(kind, 'peer')], ' ns a step', 0)}")
                print(f"    peer / batch       {spread(steps[(kind, 'ratio')], ' times', 1)}")
        print()

        long_runs = long_run_figures(build, work, args.rounds)
        print(f"100,000 sequences of the sound network without noise, the whole command, {args.rounds} rounds:")
        for kind, label in (("skipped", "avalanche-batch   "), ("stepped", "--no-skip-repeats ")):
            cpu_ms, wall_ms = long_runs[kind]
            print(f"  {label} {spread(cpu_ms, ' ms', 1)}   wall {spread(wall_ms, ' ms', 1)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
