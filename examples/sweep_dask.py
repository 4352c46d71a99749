#!/usr/bin/python3
"""A sweep on a dask.distributed cluster: avalanche-sweep's plan of the sweep file, its runs carried
out in the cluster's workers by the Python module avalanche (or, with --engine batch, by the batch
runner's --runs), and the CSV avalanche-sweep collect writes, byte for byte the one of --local.

    PYTHONPATH=build/release/python:build/release/src/sweep /usr/bin/python3 examples/sweep_dask.py \\
        examples/letters.toml [--scheduler tcp://HOST:8786] [--workers 4] [--chunk 100] [--engine module]

Without --scheduler a cluster of --workers processes is started on this machine. Each task is a
chunk of runs, given as the lines of the batch runner's --runs file that GNU parallel's and Slurm's
chunks hold; its results lines come back to this process, which writes them to the sweep's folder as
an attempt of its own, so `avalanche-sweep collect SWEEP` and `run` (which goes on with the runs not
done) see them as they see those of GNU parallel and Slurm. The runs write the outputs the sweep
keeps in the attempt's folder, and collect names them by run number once their rows are written.
"""

import argparse
import decimal
import hashlib
import math
import os
import subprocess
import sys
import tempfile

import avalanche_sweep

# The options of the plan's lines that take a value; the others are flags.
VALUED = {"--data", "--net", "--mid", "--seed", "--sequences", "--mode", "--noise", "--save", "--trace",
          "--report", "--png", "--manifest", "--curve", "--curve-every"}
PARAMETERS = ["aval-activity", "aval-threshold", "aval-forgetting", "aval-learning",
              "out-activity", "out-threshold", "out-forgetting", "out-learning"]


def options_of(args):
    """The plan's batch options as a dict: --name -> value, or True for a flag."""
    options, i = {}, 0
    while i < len(args):
        if args[i] in VALUED or args[i][2:] in PARAMETERS:
            options[args[i]] = args[i + 1]
            i += 2
        else:
            options[args[i]] = True
            i += 1
    return options


def shortest(value):
    """A double as the batch runner's summary writes it (C++'s shortest round trip, to_chars)."""
    if value != value:
        return "nan"
    if value in (math.inf, -math.inf):
        return "inf" if value > 0 else "-inf"
    sign, digits, exponent = decimal.Decimal(repr(value)).normalize().as_tuple()
    digits = "".join(map(str, digits)) or "0"
    point = len(digits) + exponent  # where the decimal point falls after the first digit's place
    if point <= 0:
        fixed = "0." + "0" * -point + digits
    elif point >= len(digits):
        fixed = digits + "0" * (point - len(digits))
    else:
        fixed = digits[:point] + "." + digits[point:]
    power = point - 1
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + \
        f"e{'-' if power < 0 else '+'}{abs(power):02d}"
    text = fixed if len(fixed) <= len(scientific) else scientific
    if text is fixed and point > len(digits):
        text = str(int(abs(value)))  # a whole number is written with all its digits
    return ("-" if sign else "") + text


def run_in_module(base, number, args):
    """One run through the Python module, as avalanche-batch ARGS gives it: seeded first, the network
    loaded or made for the data, the options applied, the sequences run, recall scored, the network
    saved (to a scratch file where the plan keeps none) to take its SHA-256."""
    import warnings

    import avalanche

    o = options_of(args)
    path = lambda name: os.path.join(base, name)  # noqa: E731
    seed = int(o["--seed"])
    data = avalanche.read_data(path(o["--data"]))
    if "--net" in o:
        net = avalanche.Network.load(path(o["--net"]), seed=seed)
    else:
        net = avalanche.Network(inputs=data.inputs, avalanche=int(o.get("--mid", 10)), grid=data.grid, seed=seed)
    for name in PARAMETERS:
        if "--" + name in o:
            net.params[name.replace("-", "_")] = float(o["--" + name])
    if "--noise" in o:
        net.noise = True
        net.params.noise_level = float(o["--noise"])
    net.training = "--no-train" not in o
    net.mode = o.get("--mode", "continuous")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # an overflow: the row tells it
        run = net.run(data, sequences=int(o.get("--sequences", 1)),
                      report=path(o["--report"]) if "--report" in o else None,
                      stop_on_runaway="--stop-on-runaway" in o)
    recall = ["", "", "", ""]
    if "--recall" in o:
        r = net.recall(data)
        recall = [shortest(r.error), shortest(r.error_cued), int(r.identified[1:].sum()),
                  "" if r.chain_broken_at is None else r.chain_broken_at]
    if "--save" in o:
        net.save(path(o["--save"]))
        with open(path(o["--save"]), "rb") as f:
            sha = hashlib.sha256(f.read()).hexdigest()
    else:
        with tempfile.TemporaryDirectory() as scratch:
            net.save(os.path.join(scratch, "n.net"))
            with open(os.path.join(scratch, "n.net"), "rb") as f:
                sha = hashlib.sha256(f.read()).hexdigest()
    fields = ([number, 0, "completed", net.clock, net.cycles, net.winner, seed] + recall +
              [run.overflow or "", run.runaway_sequence or "", sha, ""])
    return "\t".join(map(str, fields)) + "\n"


def run_chunk(engine, base, chunk, batch):
    """A task: the results lines (bytes) of the runs of chunk, a --runs file's lines (run number and
    arguments, tab-separated)."""
    if engine == "batch":
        with tempfile.TemporaryDirectory() as scratch:
            runs, results = os.path.join(scratch, "c.runs"), os.path.join(scratch, "c.tsv")
            with open(runs, "wb") as f:
                f.write(chunk.encode("utf-8", "surrogateescape"))
            subprocess.run([batch, "--runs", runs, "--results", results], cwd=base, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(results, "rb") as f:
                return f.read()
    lines = []
    for line in chunk.split("\n")[:-1]:
        number, *args = line.split("\t")
        try:
            lines.append(run_in_module(base, number, args))
        except Exception as e:  # a failed run says so in its row, as the batch runner's would
            why = " ".join(f"{type(e).__name__}: {e}".split())
            lines.append(f"{number}\t1\tfailed" + "\t" * 12 + f"{why}\n")
    return "".join(lines).encode("utf-8", "surrogateescape")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sweep")
    parser.add_argument("--scheduler", help="the dask scheduler's address (default: a cluster started here)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="workers of the cluster started here")
    parser.add_argument("--chunk", type=int, help="runs a task (default: four tasks a worker)")
    parser.add_argument("--engine", choices=["module", "batch"], default="module")
    parser.add_argument("--batch", default=os.environ.get("AVALANCHE_BATCH", "build/release/src/batch/avalanche-batch"))
    args = parser.parse_args()
    from dask.distributed import Client, LocalCluster, as_completed

    batch = os.path.abspath(args.batch)
    sweep = avalanche_sweep.load(args.sweep, batch)
    if args.engine == "module" and set(sweep.keep) - {"network", "report"}:
        parser.error("the module keeps networks and reports; for traces, curves, pictures and manifests use --engine "
                     "batch")
    folder = avalanche_sweep.Folder(sweep)
    folder.check(create=True)
    rows = folder.results()
    todo = [n for n in range(1, sweep.count + 1) if n not in rows or rows[n].outcome != "completed"]
    if todo:
        workers = args.workers if not args.scheduler else 1
        size = args.chunk or max(1, math.ceil(len(todo) / (4 * workers)))
        chunks = [todo[i:i + size] for i in range(0, len(todo), size)]
        attempt = folder.new_attempt(f"dask --engine {args.engine} --chunk {size}")
        # Processes of one thread: the module's network lives in the process's globals.
        cluster = None if args.scheduler else LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                                           processes=True, dashboard_address=None)
        with Client(args.scheduler or cluster) as client:
            # The engines' chunk lines: the kept outputs written in the attempt's folder, named by collect.
            tasks = {client.submit(run_chunk, args.engine, sweep.base, sweep.chunk_lines(runs, attempt), batch,
                                   pure=False): c for c, runs in enumerate(chunks, 1)}
            for future in as_completed(tasks):
                folder.write_new(attempt, os.path.join("results", f"{tasks[future]}.tsv"), future.result())
        if cluster:
            cluster.close()
    path, rows = avalanche_sweep.collect(sweep)
    print(os.path.relpath(path), file=sys.stderr)
    return avalanche_sweep.report_state(sweep, rows, "--local")


if __name__ == "__main__":
    sys.exit(main())
