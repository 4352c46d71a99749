"""The results files the batch runner's --runs writes: their lines, and the last one of every run."""

import array
import re

from .safewrite import open_regular


# The columns of the results files the batch runner's --runs writes.
RESULT_FIELDS = ("run", "exit_status", "outcome", "clock_time", "training_cycles", "winner", "seed",
                 "recall_error", "recall_error_cued", "recall_identified", "recall_chain_broken_at",
                 "overflow_sequence", "runaway_sequence", "network_sha256", "message")


class Row:
    """A run's line of a results file, its fields by name."""

    def __init__(self, fields):
        self.fields = fields

    def __getattr__(self, name):
        try:
            return self.fields[RESULT_FIELDS.index(name)]
        except ValueError:
            raise AttributeError(name) from None


# A run's number as the batch runner writes it: ASCII digits, no leading zero.
_RUN_NUMBER = re.compile(rb"[1-9][0-9]{0,17}")


def _parse_row(line):
    """A results line (bytes or text) as a Row, or None: a line cut short, one of other fields, or one
    without a run number as the batch runner writes them."""
    if isinstance(line, str):
        line = line.encode("utf-8", "surrogateescape")
    if not line.endswith(b"\n"):
        return None
    fields = line[:-1].split(b"\t")
    if len(fields) != len(RESULT_FIELDS) or not _RUN_NUMBER.fullmatch(fields[0]):
        return None
    return Row([f.decode("utf-8", "replace") for f in fields])


class Results:
    """The last line of every run in the results files, the later attempts' over the earlier. For
    each run it holds whether the run completed and where its line is, read again when asked for
    (rows[n], rows.get(n)), so that a sweep of millions of runs takes some 10 bytes a run."""

    OFFSET_BITS = 40

    def __init__(self, count):
        self.state = bytearray(count + 1)  # 0 no line, 1 completed, 2 another outcome
        self.where = array.array("Q", bytes(8 * (count + 1)))  # the file's index and the line's offset
        self.files = []  # (attempt, path)
        self.open_files = {}
        self.unkept = []  # the kept outputs that could not be put in place, said as "run N's what: why"

    def read(self, attempt, path):
        f = open_regular(path)
        if f is None:
            return
        index = len(self.files)
        self.files.append((attempt, path))
        offset, whole = 0, True
        with f:
            while piece := f.readline(1 << 16):
                at, offset = offset, offset + len(piece)
                # A line starts after a line break: the rest of a line too long to be a row is not one.
                starts, whole = whole, piece.endswith(b"\n")
                if not (starts and whole) or piece.count(b"\t") != len(RESULT_FIELDS) - 1:
                    continue
                number, _, rest = piece.partition(b"\t")
                if not _RUN_NUMBER.fullmatch(number) or int(number) >= len(self.state):
                    continue
                n = int(number)
                self.state[n] = 1 if rest.split(b"\t", 2)[1] == b"completed" else 2
                self.where[n] = index << self.OFFSET_BITS | at

    def __contains__(self, number):
        return 0 < number < len(self.state) and self.state[number] != 0

    def __len__(self):
        return len(self.state) - self.state.count(0)

    def completed(self, number):
        return 0 < number < len(self.state) and self.state[number] == 1

    def attempt_of(self, number):
        return self.files[self.where[number] >> self.OFFSET_BITS][0] if number in self else None

    def get(self, number, default=None):
        if number not in self:
            return default
        index, offset = self.where[number] >> self.OFFSET_BITS, self.where[number] & ((1 << self.OFFSET_BITS) - 1)
        f = self.open_files.get(index)
        if f is None:
            if len(self.open_files) >= 64:
                self.open_files.pop(next(iter(self.open_files))).close()
            f = self.open_files[index] = open_regular(self.files[index][1])
            if f is None:
                return default
        f.seek(offset)
        return _parse_row(f.readline(1 << 16)) or default

    def __getitem__(self, number):
        row = self.get(number)
        if row is None:
            raise KeyError(number)
        return row

    def numbers(self, outcome):
        """The runs whose last line is completed (outcome 1) or another outcome (2), in order."""
        return (m.start() for m in re.finditer(bytes([outcome]), self.state))

    def close(self):
        for f in self.open_files.values():
            f.close()
        self.open_files.clear()
