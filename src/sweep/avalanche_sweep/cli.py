"""The avalanche-sweep command: its arguments, plan, run and collect, and their exit statuses."""

import argparse
import itertools
import os
import re
import shlex
import subprocess
import sys
import time

from .collect import collect, report_state
from .errors import SweepError, WriteError
from .folder import Folder
from .local import run_local
from .runset import RunSet, parse_runs
from .safewrite import follow_links, same_file
from .slurm import failed_tasks, run_slurm
from .sweepfile import load


def _batch_path(batch):
    path = os.environ.get("AVALANCHE_BATCH") or batch
    if not path:  # python3 -m avalanche_sweep, which knows of no build's batch runner
        raise SweepError("no batch runner named: set AVALANCHE_BATCH to avalanche-batch's path")
    if not os.access(path, os.X_OK):
        raise SweepError(f"no batch runner at {path!r}: set AVALANCHE_BATCH to avalanche-batch's path")
    return os.path.abspath(path)


USAGE = """\
avalanche-sweep plan SWEEP
avalanche-sweep run SWEEP --local [--jobs N] [--chunk K] [--only RUNS]
avalanche-sweep run SWEEP --slurm [--partition P] [--chunk K] [--no-wait] [--only RUNS] [-- SBATCH-OPTIONS]
avalanche-sweep collect SWEEP [--output FILE]"""
RUN_EPILOG = """\
Ctrl-C stops the sweep after each chunk's current run; the same command goes on with the runs not
done. Options after -- go to sbatch (-- --time=30 --mem=200M).
Exit status: 0 every run completed, 1 some failed or have not run, 2 a bad sweep file or option,
or an input changed since the sweep's folder recorded it (nothing ran), 130 stopped."""


class _Version(argparse.Action):
    """--version: the batch runner's, which names the build the two came from."""

    def __init__(self, option_strings, dest, batch=None, **kwargs):
        super().__init__(option_strings, dest, nargs=0, **kwargs)
        self.batch = batch

    def __call__(self, parser, namespace, values, option_string=None):
        try:
            out = subprocess.run([_batch_path(self.batch), "--version"], capture_output=True, text=True,
                                 check=True).stdout
        except (SweepError, OSError, subprocess.CalledProcessError) as e:
            parser.exit(1, f"avalanche-sweep: {e}\n")
        sys.stdout.write(out.replace("avalanche-batch", "avalanche-sweep", 1))
        parser.exit(0)


def main(argv=None, batch=None):
    argv = sys.argv[1:] if argv is None else argv
    extra = []
    if "--" in argv:
        at = argv.index("--")
        argv, extra = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser(
        prog="avalanche-sweep", usage=USAGE.replace("\n", "\n       "),
        description="Parameter sweeps of avalanche-batch: the product of the sweep file's axes, run through "
                    "GNU parallel on this machine or as a Slurm job array, collected into one CSV.")
    parser.add_argument("--version", action=_Version, batch=batch,
                        help="print the version and the commit of the build, then exit")
    lines = USAGE.splitlines()
    commands = parser.add_subparsers(dest="command", required=True, metavar="plan|run|collect")
    plan = commands.add_parser("plan", usage=lines[0], prog="avalanche-sweep plan",
                               help="list the runs, one a line: its number and its batch options")
    plan.add_argument("sweep")
    run = commands.add_parser("run", usage="\n       ".join(lines[1:3]), epilog=RUN_EPILOG, prog="avalanche-sweep run",
                              formatter_class=argparse.RawDescriptionHelpFormatter,
                              help="run the runs not yet done (or --only these), then collect")
    run.add_argument("sweep")
    engine = run.add_mutually_exclusive_group(required=True)
    engine.add_argument("--local", action="store_true", help="on this machine, through GNU parallel")
    engine.add_argument("--slurm", action="store_true", help="as a Slurm job array (sbatch)")
    run.add_argument("--jobs", type=int, help="--local: runs at once (default: the processors)")
    run.add_argument("--chunk", type=int, help="runs per GNU parallel job or array task")
    run.add_argument("--partition", help="--slurm: the partition")
    run.add_argument("--no-wait", action="store_true", help="--slurm: submit and return; collect later")
    run.add_argument("--only", help="these runs alone, done or not (3,7,10-20)")
    gather = commands.add_parser("collect", usage=lines[3], prog="avalanche-sweep collect",
                                 help="write the CSV of the results (default SWEEP's folder/results.csv)")
    gather.add_argument("sweep")
    gather.add_argument("--output", help="the CSV's path, or - for standard output")
    try:
        args = parser.parse_args(argv)
    except OSError as e:  # --help or --version on a full or closed standard output
        print(f"avalanche-sweep: cannot write to standard output: {e.strerror}", file=sys.stderr)
        return 1
    if extra and not (args.command == "run" and args.slurm):
        parser.error("options after -- go to sbatch, with run --slurm")
    try:
        if args.command == "run":
            for name in ("jobs", "chunk"):
                if getattr(args, name) is not None and getattr(args, name) < 1:
                    parser.error(f"--{name} takes a whole number of at least 1")
            if args.local and (args.partition or args.no_wait):
                parser.error("--partition and --no-wait go with --slurm")
            if args.slurm and args.jobs:
                parser.error("--jobs goes with --local")
            return _run(args, extra, batch)
        sweep = load(args.sweep, _batch_path(batch) if args.command == "plan" else None)
        if args.command == "plan":
            # Bytes, so that a name's undecodable bytes come out as they are.
            out = []
            for number, values in sweep.runs():
                out.append(f"{number}\t{shlex.join(sweep.arguments(number, values))}\n")
                if len(out) >= 1000:
                    sys.stdout.buffer.write("".join(out).encode("utf-8", "surrogateescape"))
                    out = []
            sys.stdout.buffer.write("".join(out).encode("utf-8", "surrogateescape"))
            sys.stdout.buffer.flush()
            return 0
        folder = Folder(sweep)
        if not folder.exists():
            print(f"avalanche-sweep: nothing of this sweep has run yet (its folder would be "
                  f"{folder.shown()})", file=sys.stderr)
            return 1
        if sweep.generated:  # a generated data file that is not there is made again
            sweep.batch = _batch_path(batch)
        folder.check()
        if args.output and args.output != "-":
            _check_output(sweep, args.output)
        pending = folder.pending_job()
        path, rows = collect(sweep, args.output)
        if path != "-":
            print(f"{os.path.relpath(path)}", file=sys.stderr)
        if pending:
            print(f"Slurm job {pending[1]} of this sweep is still running", file=sys.stderr)
        return report_state(sweep, rows, "--slurm" if pending else "--local")
    except WriteError as e:
        print(f"avalanche-sweep: {e}", file=sys.stderr)
        return 1
    except SweepError as e:
        print(f"avalanche-sweep: {e}", file=sys.stderr)
        return 2
    except BrokenPipeError:
        return 1
    except KeyboardInterrupt:  # before the runs started, or after: what was under way is undone
        print("avalanche-sweep: stopped", file=sys.stderr)
        return 130
    except OSError as e:
        print(f"avalanche-sweep: {e.filename + ': ' if e.filename else ''}{e.strerror}", file=sys.stderr)
        return 1


def _resolved(name):
    return os.path.realpath(follow_links(name))


def _check_output(sweep, output):
    """collect --output may name no file the sweep reads (the sweep file, its data files or starting
    network) nor one of its folder but its CSV."""
    target = _resolved(output)
    for what, name in [("the sweep file", sweep.path)] + [(sweep.input_kind(n), os.path.join(sweep.base, n))
                                                         for n in sweep.inputs()]:
        if target == _resolved(name) or same_file(output, name):
            raise SweepError(f"--output names {what} {os.path.relpath(name)}: give the CSV a name of its own")
    root = _resolved(sweep.folder_path)
    if target.startswith(root + os.sep) and target != os.path.join(root, "results.csv"):
        raise SweepError(f"--output names a file of the sweep's folder {os.path.relpath(sweep.folder_path)}, "
                         "which is the sweep's own: give the CSV a name outside it")


def _run(args, extra, batch):
    batch = _batch_path(batch)
    sweep = load(args.sweep, batch)
    folder = Folder(sweep)
    only = parse_runs(args.only, sweep.count) if args.only else None
    folder.check(create=True)
    lock = folder.lock()
    try:
        pending = folder.pending_job()
        if pending:
            raise SweepError(f"Slurm job {pending[1]} of this sweep is still queued or running: wait for it "
                             f"(squeue -j {pending[1]}) or cancel it (scancel {pending[1]}) first")
        numbers = _to_do(folder, sweep, only)
        engine = "--local" if args.local else "--slurm"
        if not numbers:
            path, rows = collect(sweep)
            print(f"every run of the sweep is done; {os.path.relpath(path)}", file=sys.stderr)
            return report_state(sweep, rows, engine)
        started = time.monotonic()
        if args.local:
            attempt, stopped, status = run_local(sweep, folder, batch, numbers, args.jobs, args.chunk)
            size = None
        else:
            attempt, size, job, stopped = run_slurm(sweep, folder, batch, numbers, args.partition, args.chunk,
                                                    not args.no_wait, extra)
            if args.no_wait:
                print(f"follow it with: squeue -j {job}; then: avalanche-sweep collect "
                      f"{shlex.quote(sweep.path)}", file=sys.stderr)
                return 0
        seconds = time.monotonic() - started
        path, rows = collect(sweep)
        done = sum(1 for n in numbers if rows.completed(n))
        print(f"{done} of {len(numbers)} runs completed in {seconds:.2f} s; {os.path.relpath(path)}",
              file=sys.stderr)
        log = folder.attempt_path(attempt, "logs")
        if size:
            for task, bad in itertools.islice(failed_tasks(numbers, size, rows), 20):
                print(f"array task {task}: runs {bad.text(20)} not completed "
                      f"(its log: {os.path.relpath(os.path.join(log, f'{task}.log'))})", file=sys.stderr)
        elif done < len(numbers):
            print(f"the runs' messages: {os.path.relpath(os.path.join(log, 'messages.log'))}", file=sys.stderr)
        if stopped:
            print("stopped: the same command goes on where this one stopped", file=sys.stderr)
            return 130
        return report_state(sweep, rows, engine)
    finally:
        lock.close()


def _to_do(folder, sweep, only):
    """The runs to run: only's, or those without a completed row."""
    if only is not None:
        return only
    rows = folder.results()
    rows.close()
    return RunSet((m.start(), m.end() - 1) for m in re.compile(rb"[^\x01]+").finditer(rows.state, 1))
