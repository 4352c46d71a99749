"""The CSV of a sweep's results, the kept outputs named as it is written, and the report of the runs'
state."""

import csv
import itertools
import os
import shlex
import sys

from .folder import Folder
from .plan import value_text
from .results import Results
from .runset import RunSet
from .safewrite import Replacement, TextTo


def csv_header(sweep):
    return (["run"] + [n.replace("-", "_") for n in sweep.swept_names()] +
            ["seed", "clock_time", "training_cycles", "winner", "recall_error", "recall_error_cued",
             "recall_identified", "recall_chain_broken_at", "overflow_sequence", "runaway_sequence",
             "exit_status", "network_sha256", "outcome", "message"] + input_columns(sweep))


def _run_fields(sweep, number, values, row):
    swept = [value_text(v) for (name, _), v in zip(sweep.axes, values) if name not in ("seed", "data")]
    seed = value_text(sweep.seed_of(number, values))
    if row is None:
        return [str(number)] + swept + [seed] + [""] * 11 + ["not run", ""]
    return ([str(number)] + swept + [seed, row.clock_time, row.training_cycles, row.winner, row.recall_error,
                                     row.recall_error_cued, row.recall_identified, row.recall_chain_broken_at,
                                     row.overflow_sequence, row.runaway_sequence, row.exit_status,
                                     row.network_sha256, row.outcome, row.message])


def input_columns(sweep):
    """The columns of the files each run read, after those of its results: the data file's name (as
    the run was given it) and SHA-256, and the starting network's SHA-256 where there is one."""
    return ["data", "data_sha256"] + (["net_sha256"] if sweep.net else [])


def input_fields(sweep, values, inputs):
    data = sweep.data_of(values)
    return [data, inputs.get(data, "")] + ([inputs.get(sweep.net, "")] if sweep.net else [])


def csv_row(sweep, number, values, row, inputs=None):
    """A run's row; inputs: the SHA-256 of each input by its name."""
    return _run_fields(sweep, number, values, row) + input_fields(sweep, values, inputs or {})


def write_csv(sweep, rows, out, inputs=None):
    """One row per run, by run number; a run without results says "not run"."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(csv_header(sweep))
    for number, values in sweep.runs():
        writer.writerow(csv_row(sweep, number, values, rows.get(number), inputs))


def collect(sweep, output=None):
    """Gives the runs' kept outputs their names (rows.unkept: those that could not take them) and
    writes the CSV of the sweep's results (to output, or results.csv in its folder); returns
    (path, rows). The folder's plan and inputs are checked first, so that results of other inputs
    are never written."""
    folder = Folder(sweep)
    if folder.exists():
        folder.check()
    rows = folder.results() if folder.exists() else Results(sweep.count)
    try:
        rows.unkept = folder.keep_outputs(rows)
        path = output or os.path.join(folder.root, "results.csv")
        if path == "-":
            out = TextTo(sys.stdout.buffer)
            sys.stdout.flush()
            write_csv(sweep, rows, out, folder.inputs)
            sys.stdout.buffer.flush()
            return path, rows
        with Replacement(path, path if output else folder.shown("results.csv")) as r:
            write_csv(sweep, rows, TextTo(r), folder.inputs)
        return path, rows
    finally:
        rows.close()


def report_state(sweep, rows, command, out=sys.stderr):
    completed, failed = rows.state.count(1), RunSet((n, n) for n in rows.numbers(2))
    missing = sweep.count - completed - len(failed)
    print(f"{sweep.count} runs: {completed} completed, {len(failed)} failed, {missing} not run", file=out)
    if failed:
        print(f"failed: runs {failed.text(20)}", file=out)
        for n in itertools.islice(failed, 5):
            row = rows.get(n)
            if row:
                print(f"  run {n}: exit status {row.exit_status}: {row.message}", file=out)
    if failed or missing:
        # Failed runs alone, where there are few spans of them (a plain run runs them too).
        few = failed and not missing and len(failed.starts) <= 20
        again = f"--only {failed.text().replace(' ', '')}" if few else ""
        print(f"run them again with: avalanche-sweep run {shlex.quote(sweep.path)} {command} {again}".rstrip(),
              file=out)
    for line in rows.unkept[:5]:
        print(f"not kept: {line}", file=out)
    if len(rows.unkept) > 5:
        print(f"not kept: {len(rows.unkept) - 5} more outputs", file=out)
    if rows.unkept:
        print("each stays in its attempt's folder (attempts/NNN/runs); collect keeps it once its name is free",
              file=out)
    return 0 if not failed and not missing and not rows.unkept else 1
