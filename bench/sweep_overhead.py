#!/usr/bin/python3
"""Where a sweep's time per run goes: the sweep of examples/letters.toml (2,000 runs) as a serial loop
of avalanche-batch, as one chunk in one process, through GNU parallel one run a job (with and without
a shell wrapper), through avalanche-sweep --local, and through a one-node Slurm cluster.

    bench/sweep_overhead.py [--build build/release] [--repeat 5] [--no-slurm]

Prints each figure's range over the repeats (the machine is shared, so ranges, not one number)."""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "sweep"))
import slurm_cluster  # noqa: E402


def timed(action, repeat):
    seconds = []
    for _ in range(repeat):
        started = time.monotonic()
        action()
        seconds.append(time.monotonic() - started)
    return min(seconds), max(seconds)


def show(what, span, runs):
    low, high = span
    print(f"{what:58s} {low:7.2f} - {high:6.2f} s   {low / runs * 1e3:6.2f} - {high / runs * 1e3:6.2f} ms a run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-slurm", action="store_true")
    args = parser.parse_args()
    batch = os.path.abspath(os.path.join(args.build, "src", "batch", "avalanche-batch"))
    sweep = os.path.abspath(os.path.join(args.build, "src", "sweep", "avalanche-sweep"))
    work = tempfile.mkdtemp(prefix="avalanche-sweep-bench-")
    try:
        for name in ("letters.dat", "letters.toml"):
            shutil.copy(os.path.join(HERE, "..", "examples", name), work)
        toml = os.path.join(work, "letters.toml")
        plan = subprocess.run([sweep, "plan", toml], capture_output=True, text=True, check=True).stdout.splitlines()
        runs = len(plan)
        lines = [(n, shlex.split(rest)) for n, _, rest in (line.partition("\t") for line in plan)]
        scratch = tempfile.mkdtemp(prefix="bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        cores = os.cpu_count()
        print(f"{runs} runs of letters.toml on {cores} processors; {args.repeat} repeats\n")

        def help_loop():
            for _ in range(runs):
                subprocess.run([batch, "--help"], stdout=subprocess.DEVNULL)

        def serial(extra):
            def loop():
                for _, a in lines:
                    subprocess.run([batch, *a, *extra], cwd=work, stdout=subprocess.DEVNULL, check=True)
            return loop

        chunk = os.path.join(work, "all.runs")
        with open(chunk, "w") as f:
            f.write("".join("\t".join([n, *a]) + "\n" for n, a in lines))

        def one_chunk():
            results = os.path.join(work, "all.tsv")
            if os.path.exists(results):
                os.remove(results)
            subprocess.run([batch, "--runs", chunk, "--results", results], cwd=work, check=True)

        commands = os.path.join(work, "commands")
        with open(commands, "w") as f:
            f.write("".join(shlex.join([batch, *a, "--quiet"]) + "\n" for _, a in lines))

        def parallel_per_run(wrapper):
            def go():
                command = ["parallel", "--will-cite", "--jobs", str(cores)]
                if wrapper:
                    command += ["sh", "-c", "{}"]
                subprocess.run(command, stdin=open(commands), cwd=work, check=True)
            return go

        def sweep_run(engine, folder="letters.sweep", sweep_file=toml):
            def go():
                shutil.rmtree(os.path.join(work, folder), ignore_errors=True)
                subprocess.run([sweep, "run", sweep_file, *engine], cwd=work, check=True, stderr=subprocess.DEVNULL)
            return go

        show("avalanche-batch --help, one process each", timed(help_loop, 1), runs)
        show("serial loop of avalanche-batch (plan's options)", timed(serial([]), args.repeat), runs)
        in_memory = ["--save", os.path.join(scratch, "n.net")]
        show("  the same, each saving its network to /dev/shm", timed(serial(in_memory), args.repeat), runs)
        show("  the same, each saving its network to disk", timed(serial(["--save", os.path.join(work, "n.net")]),
                                                                args.repeat), runs)
        show("one process, --runs, a fork a run (hash of the network)", timed(one_chunk, args.repeat), runs)
        show(f"GNU parallel -j {cores}, one run a job, sh -c wrapper", timed(parallel_per_run(True), 1), runs)
        show(f"GNU parallel -j {cores}, one run a job", timed(parallel_per_run(False), 1), runs)
        show(f"avalanche-sweep run --local (-j {cores})", timed(sweep_run(["--local"]), args.repeat), runs)
        kept = os.path.join(work, "kept.toml")
        with open(toml) as f, open(kept, "w") as g:
            g.write('keep = ["network"]\n' + f.read())
        show("  the same, keeping every network (fsync)",
             timed(sweep_run(["--local"], "kept.sweep", kept), args.repeat), runs)
        if not args.no_slurm:
            try:
                with slurm_cluster.Cluster():
                    show(f"avalanche-sweep run --slurm (one node, {cores} CPUs)", timed(sweep_run(["--slurm"]),
                                                                                       args.repeat), runs)
                    show("  the same, --chunk 100 (two waves)", timed(sweep_run(["--slurm", "--chunk", "100"]),
                                                                      args.repeat), runs)
                # Slurm's default lets the controller put off a batch job's scheduling by up to 3 s.
                with slurm_cluster.Cluster(scheduler="batch_sched_delay=0"):
                    sweep_run(["--slurm"])()  # the controller's first job is slower
                    show("  the same, one wave, SchedulerParameters=batch_sched_delay=0",
                         timed(sweep_run(["--slurm"]), args.repeat), runs)
            except slurm_cluster.Unavailable as e:
                print(f"no Slurm: {e}")
        shutil.rmtree(scratch, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
