"""The sweep's folder: its description (sweep.json) with the SHA-256 of every input, its generated data
files, its lock, its attempts with their chunks, results and logs, and the kept outputs named by run
number."""

import errno
import fcntl
import itertools
import json
import os
import re
import secrets
import shutil
import stat
import subprocess

from .errors import SweepError, WriteError
from .plan import KEEP, attempt_name, check_kept_names
from .results import Results
from .safewrite import (Replacement, follow_links, keep_as, not_regular, read_regular, same_file, sha256_of,
                        sync_folder, write_new)
from .sweepfile import SWEEP_FILE_LIMIT, batch_message, parallel_map, run_batch


def _made_folders(path, shown):
    """Makes path and the folders above it that are not there; returns those made, the outermost first."""
    missing = []
    while not os.path.isdir(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    made = []
    try:
        for folder in reversed(missing):
            os.mkdir(folder)
            made.append(folder)
    except OSError as e:
        _remove_folders(made)
        raise WriteError(f"{shown}: {e.strerror}")
    return made


def _remove_folders(folders):
    for folder in reversed(folders):
        try:
            os.rmdir(folder)
        except OSError:
            pass


class Folder:
    """The sweep's folder: its description, one folder per attempt (chunks, results, logs, the
    outputs its runs wrote), the outputs it keeps by run number, and the CSV."""

    def __init__(self, sweep):
        self.sweep = sweep
        self.root = sweep.folder_path
        self.inputs = {}  # the SHA-256 of every input by its name, once checked

    def shown(self, *parts):
        return os.path.relpath(os.path.join(self.root, *parts))

    def exists(self):
        return os.path.isfile(os.path.join(self.root, "sweep.json"))

    def check(self, create=False):
        """The folder's results must be of this sweep, and of its inputs as they were when the folder
        was made (self.inputs: their SHA-256); with create, makes the folder for it, its generated
        data files first."""
        described = os.path.join(self.root, "sweep.json")
        mine = self.sweep.description()
        if os.path.isfile(described):
            try:
                theirs = json.loads(read_regular(described, SWEEP_FILE_LIMIT))
                if not isinstance(theirs, dict):
                    raise ValueError("not a JSON object")
                recorded = theirs.pop("inputs", None)
                if recorded is not None and not (isinstance(recorded, dict) and all(
                        isinstance(v, str) for v in recorded.values())):
                    raise ValueError("its inputs are not their SHA-256 by name")
            except (OSError, ValueError) as e:
                raise SweepError(f"{self.shown('sweep.json')} is not a sweep's description ({e}): move or remove "
                                 "that folder, or give this sweep another (folder = ...)")
            if theirs != mine:
                changed = [k for k in mine if theirs.get(k) != mine[k]]
                raise SweepError(
                    f"{self.shown()} holds the results of another plan (its {', '.join(changed)} differ "
                    f"from {self.sweep.path}'s): move or remove that folder, or give this sweep another "
                    "(folder = ...)")
            self.inputs = self._checked_inputs(recorded or {})
            if recorded is None or len(recorded) != len(self.inputs):
                # A folder made before its inputs were recorded takes them as they are now.
                self._describe(dict(mine, inputs=self.inputs))
        elif create:
            made = _made_folders(self.root, self.shown())
            subfolders, files = [], []
            try:
                subs = ("attempts",) + (("runs",) if self.sweep.keep else ()) + (("data",) if self.sweep.generated
                                                                                 else ())
                for sub in subs:
                    path = os.path.join(self.root, sub)
                    if not os.path.isdir(path):
                        try:
                            os.mkdir(path)
                        except OSError as e:
                            raise WriteError(f"{self.shown(sub)}: {e.strerror}")
                        subfolders.append(path)
                names = list(self.sweep.generated)
                files = [n for n in names if not os.path.lexists(os.path.join(self.sweep.base, n))]
                self._make_data([(n, n) for n in names])
                self.inputs = {name: self._sha256(name) for name in self.sweep.inputs()}
                self._describe(dict(mine, inputs=self.inputs))
            except BaseException:
                for name in files:
                    try:
                        os.unlink(os.path.join(self.sweep.base, name))
                    except OSError:
                        pass
                _remove_folders(made + subfolders)
                raise

    def _describe(self, description):
        with Replacement(os.path.join(self.root, "sweep.json"), self.shown("sweep.json")) as r:
            r.write((json.dumps(description, indent=1) + "\n").encode())

    def _sha256(self, name):
        try:
            return sha256_of(os.path.join(self.sweep.base, name))
        except OSError as e:
            raise SweepError(f"cannot read {self.sweep.input_kind(name)} {name}: {e.strerror}")

    def _make_data(self, files):
        """Has the batch runner write generated data files: (the file's name in the plan, the name
        to write it under), each relative to the sweep file's folder."""
        if not files:
            return
        batch = self.sweep.batch
        if not batch:
            raise SweepError("the generated data files are made by the batch runner: set AVALANCHE_BATCH to "
                             "avalanche-batch's path")
        runs = parallel_map(lambda f: run_batch([batch, "--make-data", f[1]] +
                                                self.sweep.generated[f[0]].make_data_arguments(), self.sweep.base),
                            files)
        for (name, _), done in zip(files, runs):
            if done.returncode != 0:
                why = batch_message(done.stderr).removeprefix("avalanche-batch: ")
                raise (WriteError if done.returncode == 1 else SweepError)(
                    f"the batch runner did not make the generated data file {name}: {why}")

    def _checked_inputs(self, recorded):
        """The SHA-256 of every input, each as recorded (where it is); a generated data file that is
        not there made again, and kept only where it is then the one recorded."""
        base = self.sweep.base
        missing = [n for n in self.sweep.generated if not os.path.lexists(os.path.join(base, n))]
        if missing:
            data = os.path.join(self.root, "data")
            if not os.path.isdir(data):
                try:
                    os.mkdir(data)
                except OSError as e:
                    raise WriteError(f"{self.shown('data')}: {e.strerror}")
            hidden = {n: os.path.join(os.path.dirname(n), f".{os.path.basename(n)}.{secrets.token_hex(3)}")
                      for n in missing}
            try:
                self._make_data(list(hidden.items()))
                for name, made in hidden.items():
                    sha, old = self._sha256(made), recorded.get(name)
                    if old is not None and sha != old:
                        raise SweepError(
                            f"the generated data file {name} is not there, and made again it is not the file the "
                            f"sweep's runs read (SHA-256 {sha[:16]}... now, {old[:16]}... in "
                            f"{self.shown('sweep.json')}): results of two inputs never mix in one CSV: move or "
                            "remove that folder, or give this sweep another (folder = ...)")
                    target = os.path.join(base, name)
                    keep_as(os.path.join(base, made), target, os.path.relpath(target))
            finally:
                for made in hidden.values():
                    try:
                        os.unlink(os.path.join(base, made))
                    except OSError:
                        pass
        hashes = {}
        for name in self.sweep.inputs():
            sha, old = self._sha256(name), recorded.get(name)
            if old is not None and sha != old:
                raise SweepError(
                    f"{self.sweep.input_kind(name)} {name} has changed since {self.shown()} recorded it (SHA-256 "
                    f"{sha[:16]}... now, {old[:16]}... in {self.shown('sweep.json')}): results of two inputs "
                    "never mix in one CSV: put it back as it was, or move or remove that folder, or give this "
                    "sweep another (folder = ...)")
            hashes[name] = sha
        return hashes

    def lock(self):
        """Held while a run of this sweep is under way, so that two cannot run it at once: a regular
        file of the folder's own, opened (never through a link) but never written."""
        path, shown = os.path.join(self.root, "lock"), self.shown("lock")
        try:
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                raise WriteError(f"{shown}: {not_regular(mode)}")
        except FileNotFoundError:
            pass
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC,
                         0o644)
        except OSError as e:
            raise WriteError(f"{shown}: {not_regular(stat.S_IFLNK) if e.errno == errno.ELOOP else e.strerror}")
        handle = open(fd, "rb")
        mode = os.fstat(fd).st_mode
        try:
            if not stat.S_ISREG(mode):
                raise WriteError(f"{shown}: {not_regular(mode)}")
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            handle.close()
            raise SweepError(f"another avalanche-sweep is running this sweep ({self.shown()})")
        except BaseException:
            handle.close()
            raise
        return handle

    def attempts(self):
        try:
            names = os.listdir(os.path.join(self.root, "attempts"))
        except OSError:
            return []
        return sorted(int(n) for n in names if re.fullmatch(r"[0-9]{1,9}", n))

    def attempt_path(self, number, *parts):
        return os.path.join(self.root, "attempts", attempt_name(number), *parts)

    def new_attempt(self, engine):
        """Makes the next attempt's folder afresh, with its chunks, results and logs folders (and runs,
        for the outputs kept); returns its number."""
        number = (self.attempts() or [0])[-1] + 1
        while True:
            for what in self.sweep.keep:
                if KEEP[what][0] in ("--save", "--report"):
                    check_kept_names(self.sweep, what, number, lambda m: self._refuse(m))
            try:
                os.mkdir(self.attempt_path(number))
                break
            except FileExistsError:
                number += 1
            except OSError as e:
                raise WriteError(f"{self.shown('attempts', attempt_name(number))}: {e.strerror}")
        try:
            for sub in ("chunks", "results", "logs") + (("runs",) if self.sweep.keep else ()):
                try:
                    os.mkdir(self.attempt_path(number, sub))
                except OSError as e:
                    raise WriteError(f"{self.shown('attempts', attempt_name(number), sub)}: {e.strerror}")
            self.write_new(number, "engine", (engine + "\n").encode())
        except BaseException:
            self.remove_attempt(number)
            raise
        return number

    def _refuse(self, message):
        raise SweepError(message, self.sweep.path)

    def write_new(self, attempt, name, data, mode=0o644):
        write_new(self.attempt_path(attempt, name), data, self.shown("attempts", attempt_name(attempt), name), mode)

    def remove_attempt(self, number):
        """An attempt whose runs never started, removed whole (a failure to make it leaves nothing)."""
        shutil.rmtree(self.attempt_path(number), ignore_errors=True)

    def results(self):
        """The last line of every run in the results files, the later attempts' over the earlier."""
        rows = Results(self.sweep.count)
        for attempt in self.attempts():
            folder = self.attempt_path(attempt, "results")
            try:
                names = os.listdir(folder)
            except OSError:
                continue
            for name in sorted((n for n in names if re.fullmatch(r"[0-9]{1,9}\.tsv", n)), key=lambda n: int(n[:-4])):
                rows.read(attempt, os.path.join(folder, name))
        return rows

    def keep_outputs(self, rows):
        """Gives the outputs a run wrote in its attempt's folder their names in runs/, once its row
        is written: those of the attempt its last row is of. Returns what could not be put in place."""
        failures = []
        if not self.sweep.keep:
            return failures
        endings = {KEEP[what][1]: what for what in self.sweep.keep}
        pattern = re.compile(r"([0-9]+)(" + "|".join(re.escape(e) for e in endings) + r")")
        places = set()
        for attempt in self.attempts():
            try:
                names = os.listdir(self.attempt_path(attempt, "runs"))
            except OSError:
                continue
            for name in sorted(names):
                m = pattern.fullmatch(name)
                if not m or len(m.group(1)) != self.sweep.width or rows.attempt_of(int(m.group(1))) != attempt:
                    continue
                number, what = int(m.group(1)), endings[m.group(2)]
                source = self.attempt_path(attempt, "runs", name)
                target = os.path.join(self.sweep.base, self.sweep.output(number, what))
                if same_file(source, target):
                    continue
                try:
                    if not places:
                        os.makedirs(os.path.join(self.root, "runs"), exist_ok=True)
                    keep_as(source, target, os.path.relpath(target))
                    places.add(os.path.dirname(follow_links(target)))
                except WriteError as e:
                    failures.append(f"run {number}'s {what}: {e}")
                except OSError as e:
                    failures.append(f"run {number}'s {what}: {self.shown('runs')}: {e.strerror}")
        for place in places:
            sync_folder(place)
        return failures

    def pending_job(self):
        """A Slurm job of this sweep that the queue still holds: (attempt, job id), or None."""
        attempts = self.attempts()
        if not attempts:
            return None
        try:
            job = read_regular(self.attempt_path(attempts[-1], "job"), 4096).decode("ascii", "replace").strip()
        except OSError:
            return None
        if not job.isascii() or not job.isdigit():
            return None
        try:
            queued = subprocess.run(["squeue", "-h", "-j", job, "-o", "%i"], stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, errors="replace", timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return None
        return (attempts[-1], job) if queued.returncode == 0 and queued.stdout.strip() else None


def write_chunks(folder, attempt, sweep, numbers, size):
    """Cuts the runs into chunks of size runs, chunk c (from 1) in chunks/c.runs, each written as it
    is made; returns the number of chunks (numbers.split(size) gives their runs again)."""
    chunks = 0
    for chunks, runs in enumerate(numbers.split(size), 1):
        lines = (sweep.chunk_lines(batch, attempt).encode("utf-8", "surrogateescape")
                 for batch in _batches(runs, 1000))
        folder.write_new(attempt, os.path.join("chunks", f"{chunks}.runs"), lines)
    folder.write_new(attempt, "chunks.list", (f"{c}\n".encode() for c in range(1, chunks + 1)))
    return chunks


def _batches(numbers, size):
    numbers = iter(numbers)
    while batch := list(itertools.islice(numbers, size)):
        yield batch
