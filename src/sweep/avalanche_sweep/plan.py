"""The plan of a sweep: the batch runner's options it may set, what it keeps of each run, its limits, the
data files it may make, and the Sweep, whose runs are the product of its axes, each with its batch
runner's arguments."""

import hashlib
import itertools
import os
from dataclasses import dataclass, field
from decimal import Decimal


# The batch runner's options a sweep may set, with what each takes: (kind, low, high).
OPTIONS = {
    "seed": ("whole", 0, 65535),
    "mid": ("whole", 1, 10),
    "sequences": ("whole", 1, 2**31 - 1),
    "mode": ("choice", ("continuous", "decay", "pass")),
    "no-train": ("flag",),
    "recall": ("flag",),
    "curve-every": ("whole", 1, 2**31 - 1),
    "stop-on-runaway": ("flag",),
    "no-skip-repeats": ("flag",),
    "noise": ("unit",),
    "aval-activity": ("unit",),
    "aval-threshold": ("unit",),
    "aval-forgetting": ("unit",),
    "aval-learning": ("unit",),
    "out-activity": ("unit",),
    "out-threshold": ("unit",),
    "out-forgetting": ("unit",),
    "out-learning": ("unit",),
}
# What the sweep keeps of each run, in its folder's runs/ by run number (written in its attempt's
# runs/ until its row is): the option and the name's end.
KEEP = {
    "network": ("--save", ".net"),
    "trace": ("--trace", ".trace.csv"),
    "curve": ("--curve", ".curve.csv"),
    "report": ("--report", ".rpt"),
    "manifest": ("--manifest", ".json"),
    "picture": ("--png", ".png"),
}
# The batch runner's file names fit its 80-character buffers (79 bytes and the end).
NAME_LIMIT = 79
# The most runs a sweep may plan, and so the most values an axis may have: the tool's memory stays
# within about 10 bytes a run (some 100 MB), its chunk, results and CSV files within a few GB.
RUN_LIMIT = 10_000_000
# An axis of more values is described in sweep.json by its count, ends and digest, not value by value.
LISTED_VALUES = 10_000
# The most data files a sweep may have: each is read by the batch runner before the runs, hashed by
# every run and collect, and a generated one made by a run of the batch runner of its own.
DATA_LIMIT = 100_000
# The keys of a generated data axis ({ random = { ... } }), in the order of its files' names: the
# batch runner's --make-data options.
GENERATED_KEYS = ("inputs", "grid", "patterns", "density", "values", "stimulus", "seed")


def value_text(value):
    """A value as the batch runner is given it (and the CSV shows it)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, Decimal):
        return format(value.normalize(), "f")
    return str(value)


class Spaced:
    """A range's values, each computed when it is asked for: first + i * gap, as whole numbers where
    the option takes them."""

    def __init__(self, first, gap, count, whole=False):
        self.first, self.gap, self.count, self.whole = first, gap, count, whole

    def __len__(self):
        return self.count

    def __getitem__(self, index):
        if index < 0:
            index += self.count
        if not 0 <= index < self.count:
            raise IndexError(index)
        value = self.first + index * self.gap
        return int(value) if self.whole else value

    def __iter__(self):
        return (self[i] for i in range(self.count))


def _product(axes):
    """The product of the axes' values, the last axis the fastest, without holding any axis whole."""
    if sum(len(values) for values in axes) <= 100_000:
        yield from itertools.product(*axes)
        return

    def walk(depth):
        if depth < 0:
            yield ()
            return
        for head in walk(depth - 1):
            for value in axes[depth]:
                yield head + (value,)

    yield from walk(len(axes) - 1)


def shortest(number):
    """A number as the shortest text that reads back to the same double (0 for -0): the batch runner
    reads it as the Python module takes the float."""
    return repr(float(number) + 0.0)


@dataclass(frozen=True)
class Generated:
    """A data file of a generated data axis: the batch runner's --make-data parameters, checked."""

    inputs: tuple  # (columns, rows)
    grid: tuple  # (columns, rows)
    patterns: int
    density: object  # an int or Decimal, 0 to 1
    values: tuple | None  # (low, high), or None for binary
    stimulus: str  # "ones" or "random"
    seed: int

    def name(self):
        """The file's name, from its parameters: i1x5-g8x8-p9-d0.5-s1.dat, with -vLOW,HIGH for grey
        values and -random for a random stimulus."""
        grey = f"-v{shortest(self.values[0])},{shortest(self.values[1])}" if self.values else ""
        stimulus = "-random" if self.stimulus == "random" else ""
        return (f"i{self.inputs[0]}x{self.inputs[1]}-g{self.grid[0]}x{self.grid[1]}-p{self.patterns}"
                f"-d{shortest(self.density)}{grey}{stimulus}-s{self.seed}.dat")

    def make_data_arguments(self):
        """The batch runner's options after --make-data FILE."""
        values = f"{shortest(self.values[0])},{shortest(self.values[1])}" if self.values else "binary"
        return ["--inputs", f"{self.inputs[0]},{self.inputs[1]}", "--grid", f"{self.grid[0]},{self.grid[1]}",
                "--patterns", str(self.patterns), "--seed", str(self.seed), "--density", shortest(self.density),
                "--values", values, "--stimulus", self.stimulus]


@dataclass
class Sweep:
    """A sweep file read and checked: its inputs, fixed options, axes and what it keeps."""

    path: str
    base: str  # the folder the runs run in: the sweep file's
    data: str | None  # the data file of every run, or None where data is an axis
    net: str | None
    new: bool
    folder: str  # as the runs name it (relative to base where given so)
    keep: list
    fixed: list  # (name, value)
    axes: list  # (name, values): a list, or a range's Spaced
    count: int = 0
    width: int = 1
    lines: dict = field(default_factory=dict)
    generated: dict = field(default_factory=dict)  # a generated data axis's files: name -> Generated
    batch: str | None = None  # the batch runner the inputs were checked with, which makes generated files

    def data_names(self):
        """Every data file of the sweep, as the runs name it: the data file, or the data axis's."""
        if self.data is not None:
            return [self.data]
        return list(dict(self.axes)["data"])

    def data_of(self, values):
        """The data file of the run of these axes' values."""
        if self.data is not None:
            return self.data
        return values[[name for name, _ in self.axes].index("data")]

    def inputs(self):
        """The files every run reads, as the runs name them: its data files, then the starting network."""
        return self.data_names() + ([self.net] if self.net else [])

    def input_kind(self, name):
        if name == self.net:
            return "the starting network"
        return "the generated data file" if name in self.generated else "the data file"

    @property
    def folder_path(self):
        return os.path.join(self.base, self.folder)

    def values(self, number):
        """The axes' values of run number (from 1): the first axis the outermost."""
        index = number - 1
        picked = []
        for _, values in reversed(self.axes):
            index, at = divmod(index, len(values))
            picked.append(values[at])
        return tuple(reversed(picked))

    def runs(self):
        """(run number, the axes' values) of every run, in run order."""
        return enumerate(_product([values for _, values in self.axes]), 1)

    def output(self, number, what):
        """The name a kept output of run number has once its run's row is written."""
        return os.path.join(self.folder, "runs", f"{number:0{self.width}d}{KEEP[what][1]}")

    def written(self, number, what, attempt):
        """The name the run writes a kept output under, in its attempt's folder, until its row is
        written: a run stopped halfway leaves nothing under the names of done runs."""
        return os.path.join(self.folder, "attempts", attempt_name(attempt), "runs",
                            f"{number:0{self.width}d}{KEEP[what][1]}")

    def arguments(self, number, values=None, attempt=None):
        """The batch runner's arguments for run number (its kept outputs written in attempt's
        folder where one is given)."""
        if values is None:
            values = self.values(number)
        args = ["--data", self.data_of(values)] + (["--net", self.net] if self.net else ["--new"])
        for name, value in self.fixed + [(name, v) for (name, _), v in zip(self.axes, values) if name != "data"]:
            if OPTIONS[name][0] == "flag":
                args += [f"--{name}"] if value else []
            else:
                args += [f"--{name}", value_text(value)]
        for what in self.keep:
            args += [KEEP[what][0], self.written(number, what, attempt) if attempt else self.output(number, what)]
        return args

    def chunk_lines(self, numbers, attempt=None):
        """The runs as the batch runner's --runs file takes them: number and arguments, tab-separated."""
        return "".join("\t".join([str(n)] + self.arguments(n, attempt=attempt)) + "\n" for n in numbers)

    def seed_of(self, number, values):
        for name, value in self.fixed:
            if name == "seed":
                return value
        return values[[name for name, _ in self.axes].index("seed")]

    def swept_names(self):
        """The options swept (the data file and the seed have columns of their own)."""
        return [name for name, _ in self.axes if name not in ("seed", "data")]

    def description(self):
        """What the plan is made of, to tell whether a folder's results are of this sweep."""
        return {
            "data": self.data, "net": self.net, "new": self.new, "keep": self.keep,
            "options": [[n, value_text(v)] for n, v in self.fixed],
            "axes": [[n, _described(values)] for n, values in self.axes],
            "runs": self.count,
        }


def generated_path(folder, name):
    """Where a generated data file is written, as the runs name it: in the sweep's folder's data/."""
    return os.path.join(folder, "data", name)


def _described(values):
    """An axis's values in sweep.json: listed, or where there are many, by their count and ends, and
    their step or digest."""
    if len(values) <= LISTED_VALUES:
        return [value_text(v) for v in values]
    described = {"values": len(values), "first": value_text(values[0]), "last": value_text(values[-1])}
    if isinstance(values, Spaced):
        described["step"] = value_text(values.gap)
    else:
        described["sha256"] = hashlib.sha256("".join(value_text(v) + "\n" for v in values).encode()).hexdigest()
    return described


def attempt_name(number):
    return f"{number:03d}"


def check_kept_names(sweep, what, attempt, fail):
    """The kept networks and reports are named in the batch runner's 80-character buffers: their
    names as the runs write them, in attempt's folder, must fit."""
    name = sweep.written(sweep.count, what, attempt)
    if len(os.fsencode(name)) > NAME_LIMIT:
        fail(f"the kept {what}'s names (such as {name}) are longer than the batch runner's {NAME_LIMIT} "
             "characters: name a shorter folder")
