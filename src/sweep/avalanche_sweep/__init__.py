"""Parameter sweeps of the avalanche batch runner: the sweep file, its plan, its runs on GNU parallel
or a Slurm cluster in chunks, and one CSV of their results.

The command is `avalanche-sweep` (plan, run, collect); from Python, `load(path)` gives a `Sweep`,
whose `runs()` are the plan, `chunk_lines(numbers, attempt)` the runs as the batch runner's `--runs`
file takes them, and `collect(sweep)` writes the CSV from the results files in the sweep's folder.

The package's modules, each above those it imports: errors (SweepError, WriteError); safewrite (how
every file of the sweep is written, read and hashed); plan (the options, the kept outputs, the
limits, the generated data files, the Sweep); sweepfile (load: the sweep file read and checked, its
data axis included); runset (sets of run numbers); results (the results files); folder (the sweep's
folder: its inputs' SHA-256, its generated data files, its attempts); collect (the CSV and the
report); progress (the wait for an attempt's runs); local and slurm (the engines); cli (the command).
"""

from .cli import RUN_EPILOG, USAGE, main
from .collect import collect, csv_header, csv_row, input_columns, report_state, write_csv
from .errors import SweepError, WriteError
from .folder import Folder, write_chunks
from .local import PARALLEL_JOB, run_local
from .plan import (DATA_LIMIT, GENERATED_KEYS, KEEP, LISTED_VALUES, NAME_LIMIT, OPTIONS, RUN_LIMIT, Generated, Spaced,
                   Sweep, attempt_name, check_kept_names)
from .progress import Progress
from .results import RESULT_FIELDS, Results, Row
from .runset import RunSet, parse_runs
from .safewrite import Replacement, follow_links, read_regular, sha256_of, write_new
from .slurm import job_active, job_script, run_slurm, slurm_cpus, slurm_max_index
from .sweepfile import SWEEP_FILE_LIMIT, TOP_KEYS, load

__all__ = [
    "DATA_LIMIT", "GENERATED_KEYS", "KEEP", "LISTED_VALUES", "NAME_LIMIT", "OPTIONS", "PARALLEL_JOB", "RESULT_FIELDS",
    "RUN_EPILOG", "RUN_LIMIT", "SWEEP_FILE_LIMIT", "TOP_KEYS", "USAGE", "Folder", "Generated", "Progress",
    "Replacement", "Results", "Row", "RunSet", "Spaced", "Sweep", "SweepError", "WriteError", "attempt_name",
    "check_kept_names", "collect", "csv_header", "csv_row", "follow_links", "input_columns", "job_active", "job_script",
    "load", "main", "parse_runs", "read_regular", "report_state", "run_local", "run_slurm", "sha256_of", "slurm_cpus",
    "slurm_max_index", "write_chunks", "write_csv", "write_new",
]
