"""The sweep file read and checked (load): its keys, options, ranges, names and data axis, each fault
with its line."""

import concurrent.futures
import json
import math
import os
import re
import struct
import subprocess
import tempfile
import tomllib
from decimal import Decimal

from .errors import SweepError
from .plan import (DATA_LIMIT, GENERATED_KEYS, KEEP, NAME_LIMIT, OPTIONS, RUN_LIMIT, Generated, Spaced, Sweep,
                   check_kept_names, generated_path, shortest, value_text)
from .safewrite import not_regular, read_regular


TOP_KEYS = ("data", "net", "new", "folder", "keep", "options", "axes")
# A sweep file is read whole, and no larger than this.
SWEEP_FILE_LIMIT = 64 << 20


def _key_parts(text):
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"|\'([^\']*)\'|([A-Za-z0-9_-]+)', text)
    return tuple(a or b or c for a, b, c in parts)


def _key_lines(text):
    """The line of each key, as (table, ..., key) -> line number, for the forms the file writes."""
    lines = {}
    table = ()
    header = re.compile(r"\s*\[\s*([^\[\]]+?)\s*\]\s*(#.*)?$")
    key = re.compile(r"""\s*((?:"(?:[^"\\]|\\.)*"|'[^']*'|[A-Za-z0-9_-]+)"""
                     r"""(?:\s*\.\s*(?:"(?:[^"\\]|\\.)*"|'[^']*'|[A-Za-z0-9_-]+))*)\s*=""")
    for number, line in enumerate(text.splitlines(), 1):
        m = header.match(line)
        if m:
            table = _key_parts(m.group(1))
            lines.setdefault(table, number)
            continue
        m = key.match(line)
        if m:
            lines.setdefault(table + _key_parts(m.group(1)), number)
    return lines


def _float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def _check(name, value, fail):
    """Checks one value of an option as the batch runner would; fail(message) raises."""
    kind = OPTIONS[name][0]
    if kind == "whole":
        low, high = OPTIONS[name][1:]
        if type(value) is not int or not low <= value <= high:
            fail(f"{name} takes a whole number from {low} to {high}, not {_shown(value)}")
    elif kind == "unit":
        ok = isinstance(value, (int, Decimal)) and not isinstance(value, bool)
        if ok:
            number = float(value)
            ok = math.isfinite(number) and abs(number) < 2.0 and 0.0 <= _float32(number) < 1.0
        if not ok:
            fail(f"{name} takes a value with 0 <= V < 1 (in single precision), not {_shown(value)}")
    elif kind == "choice":
        if value not in OPTIONS[name][1]:
            fail(f"{name} takes {', '.join(OPTIONS[name][1][:-1])} or {OPTIONS[name][1][-1]}, not {_shown(value)}")
    elif type(value) is not bool:
        fail(f"{name} takes true or false, not {_shown(value)}")


def _shown(value):
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, Decimal):
        return str(value)
    if isinstance(value, (dict, list)):
        return "a " + ("table" if isinstance(value, dict) else "list")
    return value_text(value)


def _expand_range(name, spec, fail, kind=None, check=None):
    """An axis given as { from = A, to = B, step = S } or { from = A, to = B, count = N }: its values,
    computed one by one as they are used (a range may have up to RUN_LIMIT of them). kind ("whole"
    or "unit") and check(value) are the option's unless given."""
    kind = kind or OPTIONS[name][0]
    check = check or (lambda v: _check(name, v, fail))
    if kind not in ("whole", "unit"):
        fail(f"{name} cannot take a range: list its values")
    unknown = set(spec) - {"from", "to", "step", "count"}
    if unknown:
        fail(f"a range has from, to and step or count, not {', '.join(sorted(unknown))}")
    if "from" not in spec or "to" not in spec:
        fail("a range needs from and to")
    if "step" in spec and "count" in spec:
        fail("a range takes step or count, not both")
    start, stop = spec["from"], spec["to"]
    for bound in (start, stop):
        check(bound)
    if "count" in spec:
        count = spec["count"]
        if type(count) is not int or count < 1:
            fail(f"count takes a whole number of at least 1, not {_shown(count)}")
        if count > RUN_LIMIT:
            fail(f"the range has {count} values, more than the {RUN_LIMIT} a sweep may have")
        if count == 1:
            values = [start]
        else:
            gap = (Decimal(stop) - Decimal(start)) / (count - 1)
            if gap == 0:
                fail(f"the axis {name} has the value {value_text(start)} twice")
            if kind == "whole" and gap != gap.to_integral_value():
                fail(f"{count} whole numbers from {start} to {stop} are not evenly spaced: give a step")
            values = Spaced(Decimal(start), gap, count, whole=kind == "whole")
    else:
        step = spec.get("step", 1 if kind == "whole" else None)
        if step is None:
            fail(f"a range of {name} needs a step or a count")
        if isinstance(step, bool) or not isinstance(step, (int, Decimal)) or not step > 0 or \
                (kind == "whole" and type(step) is not int):
            fail(f"step takes a {'whole number' if kind == 'whole' else 'value'} above 0, not {_shown(step)}")
        if stop < start:
            fail(f"the range from {value_text(start)} to {value_text(stop)} is empty")
        count = int((Decimal(stop) - Decimal(start)) / Decimal(step)) + 1
        if count > RUN_LIMIT:
            fail(f"the range has {count} values, more than the {RUN_LIMIT} a sweep may have")
        values = Spaced(start, step, count)
    # The values run from the first to the last one by one way: between two that pass, all pass.
    for v in (values[0], values[-1]):
        check(v)
    return values


def _is_pair(value, kinds):
    return isinstance(value, list) and len(value) == 2 and all(
        isinstance(v, kinds) and not isinstance(v, bool) for v in value)


def _one_or_list(value, single):
    """A key's value, or its list of values: single(v) tells a lone value (which may be a list)."""
    if single(value):
        return [value]
    if isinstance(value, list) and value and all(single(v) for v in value):
        return value
    return None


def _generated_values(key, spec, fail):
    """The values of one key of a generated data axis (a value, a list or a range), each as the
    Generated takes it, checked as the batch runner's --make-data checks it."""
    def whole(low, high):
        def check(v):
            if type(v) is not int or not low <= v <= high:
                fail(f"{key} takes a whole number from {low} to {high}, not {_shown(v)}")
        return check

    def number_in(v, low, high):
        return isinstance(v, (int, Decimal)) and not isinstance(v, bool) and math.isfinite(float(v)) and \
            low <= float(v) <= high

    if key in ("inputs", "grid"):
        most, units = (10, 10) if key == "inputs" else (8, 64)
        sizes = _one_or_list(spec, lambda v: type(v) is int or _is_pair(v, int))
        # A list of two whole numbers is one size: several sizes are a list of lists.
        if sizes is None or (len(sizes) > 1 and not any(isinstance(v, list) for v in sizes)):
            fail(f"{key} takes N (one column of N rows), [C, R] or a list of sizes ([[4, 4], [1, 8]]), not "
                 f"{_shown(spec)}")
        values = []
        for v in sizes:
            columns, rows = (1, v) if type(v) is int else v
            if not (1 <= columns <= most and 1 <= rows <= most and columns * rows <= units):
                limit = "at most 10 units" if key == "inputs" else "columns and rows each from 1 to 8"
                fail(f"{key} takes {limit}, not {columns} x {rows}")
            values.append((columns, rows))
        return values, [f"{c}x{r}" for c, r in values]
    if key in ("patterns", "seed", "density"):
        if key == "density":
            def check(v):
                if not number_in(v, 0, 1):
                    fail(f"density takes a value from 0 to 1, not {_shown(v)}")
            kind = "unit"
        else:
            check, kind = whole(1, 10) if key == "patterns" else whole(0, 2**64 - 1), "whole"
        if isinstance(spec, dict):
            values = _expand_range(key, spec, fail, kind=kind, check=check)
        else:
            values = spec if isinstance(spec, list) else [spec]
            if not values:
                fail(f"{key} is empty: give it at least one value")
            for v in values:
                check(v)
        return values, [shortest(v) if key == "density" else str(v) for v in values]
    if key == "values":
        def single(v):
            return v == "binary" or _is_pair(v, (int, Decimal))
        values = _one_or_list(spec, single)
        if values is None:
            fail(f'values takes "binary", [LOW, HIGH] or a list of them (["binary", [0.2, 0.8]]), not {_shown(spec)}')
        for v in values:
            if v != "binary" and not (number_in(v[0], 0, 1) and number_in(v[1], 0, 1) and
                                      _float32(float(v[0])) <= _float32(float(v[1]))):
                fail(f"values takes [LOW, HIGH] with 0 <= LOW <= HIGH <= 1 (in single precision), not "
                     f"[{_shown(v[0])}, {_shown(v[1])}]")
        values = [None if v == "binary" else tuple(v) for v in values]
        return values, ["binary" if v is None else f"{shortest(v[0])},{shortest(v[1])}" for v in values]
    values = _one_or_list(spec, lambda v: v in ("ones", "random"))
    if values is None:
        fail(f'stimulus takes "ones", "random" or a list of them, not {_shown(spec)}')
    return values, values


def _generated_axis(spec, fail):
    """A data axis of generated files, { random = { KEY = VALUES, ... } }: the product of its keys'
    values, the first key written the outermost; returns the files as Generated, in order.
    fail(message, *keys) fails at the line of the keys under the axis."""
    if set(spec) != {"random"} or not isinstance(spec["random"], dict):
        fail('the axis data takes a list of data files (["a.dat", "b.dat"]) or a generated set '
             '{ random = { inputs = ..., grid = ..., patterns = ..., seed = ... } }')
    table = spec["random"]
    unknown = [k for k in table if k not in GENERATED_KEYS]
    if unknown:
        fail(f"a generated data set has {', '.join(GENERATED_KEYS)}, not {', '.join(map(_shown, unknown))}",
             "random", unknown[0])
    missing = [k for k in ("inputs", "grid", "patterns", "seed") if k not in table]
    if missing:
        fail(f"a generated data set needs {', '.join(missing)}", "random")
    defaults = {"density": Decimal("0.5"), "values": None, "stimulus": "ones"}
    keys = list(table) + [k for k in defaults if k not in table]
    axes, count = [], 1
    for key in keys:
        at = lambda m: fail(m, "random", key)  # noqa: E731
        if key in table:
            values, texts = _generated_values(key, table[key], at)
            seen = set()
            for text in texts:
                if text in seen:
                    at(f"the data axis's {key} has the value {text} twice")
                seen.add(text)
        else:
            values = [defaults[key]]
        axes.append(values)
        count *= len(values)
        if count > DATA_LIMIT:
            at(f"the data axis makes {count} data files with its {key}, more than the {DATA_LIMIT} a sweep may have")
    order = [keys.index(k) for k in GENERATED_KEYS]
    return [Generated(*(picked[i] for i in order)) for picked in _product(axes)]


def _product(axes):
    if not axes:
        yield ()
        return
    for head in _product(axes[:-1]):
        for value in axes[-1]:
            yield head + (value,)


def load(path, batch=None):
    """Reads and checks a sweep file; raises SweepError with the line at fault. With batch (the
    batch runner's path), also has it read the data file and the starting network once."""
    shown = path
    path = os.path.abspath(path)
    try:
        raw = read_regular(path, SWEEP_FILE_LIMIT)
    except OSError as e:
        raise SweepError(f"cannot read the sweep file: {e.strerror}", shown)
    try:
        text = raw.decode("utf-8")
        doc = tomllib.loads(text, parse_float=Decimal)
    except UnicodeDecodeError:
        raise SweepError("the sweep file is not UTF-8 text", shown)
    except tomllib.TOMLDecodeError as e:
        m = re.search(r"\(at line (\d+), column \d+\)", str(e))
        raise SweepError("not TOML as written: " + re.sub(r"\s*\(at line \d+, column \d+\)", "", str(e)), shown,
                         int(m.group(1)) if m else None)
    lines = _key_lines(text)

    def line_of(*keys):
        while keys:
            if keys in lines:
                return lines[keys]
            keys = keys[:-1]
        return None

    def fail(message, *keys):
        raise SweepError(message, shown, line_of(*keys))

    text_lines = text.splitlines()

    def fail_at_value(message, value, *keys, skip=0):
        """At the line of the value itself (after skip others like it) where a list runs over
        several lines."""
        start = line_of(*keys)
        if start and not isinstance(value, (dict, list)):
            token = re.compile(r"(?<![\w.\"])" + re.escape(_shown(value)) + r"(?![\w.\"])")
            for number in range(start, min(len(text_lines), start + 10000) + 1):
                line = text_lines[number - 1]
                if number > start and re.match(r"\s*(\[|[A-Za-z0-9_\"'-]+\s*=)", line):
                    break
                found = token.findall(line.split("=", 1)[1] if number == start and "=" in line else line)
                if len(found) > skip:
                    raise SweepError(message, shown, number)
                skip -= len(found)
        raise SweepError(message, shown, start)

    for key in doc:
        if key not in TOP_KEYS:
            if key in OPTIONS:
                fail(f"{key} goes in [options] (the same for every run) or [axes] (swept)", key)
            fail(f"unknown key {_shown(key)}: a sweep file has {', '.join(TOP_KEYS)}", key)

    base = os.path.dirname(path)

    def file_name(value, what, at, takes):
        """A name of a file the runs read, relative to the sweep file's folder; at(message) fails."""
        if not isinstance(value, str) or not value:
            at(f"{takes}, not {_shown(value)}")
        if any(c in value for c in "\t\n\r"):
            at(f"the {what}'s name has a tab or a line break")
        if len(os.fsencode(value)) > NAME_LIMIT:
            at(f"the {what}'s name is longer than {NAME_LIMIT} characters")
        full = os.path.join(base, value)
        if not os.path.isfile(full):
            if os.path.exists(full):
                at(f"the {what} {value} is {not_regular(os.stat(full).st_mode)}")
            at(f"the {what} {value} is not there (names are relative to the sweep file's folder)")
        if not os.access(full, os.R_OK):
            at(f"the {what} {value} cannot be read")
        return value

    def name_of(key, what):
        return file_name(doc[key], what, lambda m: fail(m, key), f"{key} takes the {what}'s file name")

    axes_doc, options_doc = doc.get("axes"), doc.get("options")
    data_axis = isinstance(axes_doc, dict) and "data" in axes_doc
    if "data" in doc and data_axis:
        fail("data is both at the top of the sweep file and an axis in [axes]: give it one of them", "axes", "data")
    if "data" not in doc and not data_axis and not (isinstance(options_doc, dict) and "data" in options_doc):
        fail("the sweep needs its data: data = \"FILE.dat\" at the top, or a data axis in [axes]")
    data = name_of("data", "data file") if "data" in doc else None
    new = doc.get("new", False)
    if type(new) is not bool:
        fail(f"new takes true or false, not {_shown(new)}", "new")
    net = name_of("net", "starting network") if "net" in doc else None
    if new == (net is not None):
        fail("the sweep starts from a saved network (net = \"FILE.net\") or a new one (new = true), one of them",
             "net" if net else "new")

    stem = os.path.splitext(os.path.basename(path))[0]
    folder = doc.get("folder", stem + ".sweep")
    if not isinstance(folder, str) or not folder or ("folder" in doc and any(c in folder for c in "\t\n\r")):
        fail(f"folder takes a folder's name, not {_shown(folder)}", "folder")
    # Beside the sweep file, so that a sweep file from elsewhere writes nowhere else.
    if folder.startswith("/") or ".." in folder.split("/") or os.path.normpath(folder) == ".":
        fail(f"folder takes a folder beside the sweep file (a name relative to its folder, without ..), "
             f"not {_shown(folder)}", "folder")
    folder = os.path.normpath(folder)

    keep = doc.get("keep", [])
    if not isinstance(keep, list) or any(not isinstance(k, str) for k in keep):
        fail(f"keep takes a list of {', '.join(KEEP)}", "keep")
    for k in keep:
        if k not in KEEP:
            fail(f"keep takes {', '.join(KEEP)}, not {_shown(k)}", "keep")
    if len(set(keep)) != len(keep):
        fail("keep names an output twice", "keep")

    def options_table(table):
        value = doc.get(table, {})
        if not isinstance(value, dict):
            fail(f"[{table}] is a table of the batch runner's options", table)
        for name in value:
            if name == "data" and table == "axes":
                continue
            if name not in OPTIONS:
                batch_only = {"data", "net", "new"}
                outputs = {"report", "save", "png", "trace", "curve", "manifest", "quiet"}
                if name.lstrip("-") in OPTIONS:
                    fail(f"an option is named without its dashes: {name.lstrip('-')}", table, name)
                if name == "data":
                    fail("data goes at the top of the sweep file, before the tables, or in [axes] to sweep over "
                         "data files", table, name)
                if name in batch_only:
                    fail(f"{name} goes at the top of the sweep file, before the tables", table, name)
                if name in outputs:
                    fail(f"the runs' outputs are kept with keep = [{', '.join(json.dumps(k) for k in KEEP)}]",
                         table, name)
                fail(f"unknown option {_shown(name)}: the batch runner's options are {', '.join(OPTIONS)}",
                     table, name)
        return value

    fixed_table = options_table("options")
    if "axes" not in doc:
        fail("the sweep needs its axes: an [axes] table of options, each with a list or a range of values")
    axes_table = options_table("axes")
    if not axes_table:
        fail("the [axes] table is empty: a sweep needs at least one axis", "axes")

    fixed = []
    for name, value in fixed_table.items():
        if name in axes_table:
            fail(f"{name} is both fixed in [options] and an axis in [axes]", "axes", name)
        _check(name, value, lambda m: fail(m, "options", name))
        fixed.append((name, value))

    axes = []
    count = 1
    generated = {}
    for name, spec in axes_table.items():
        at = lambda m: fail(m, "axes", name)  # noqa: E731
        if name == "data":
            values, generated = _data_axis(spec, base, folder, lambda m, *keys: fail(m, "axes", "data", *keys),
                                           fail_at_value, file_name)
        elif isinstance(spec, dict):
            values = _expand_range(name, spec, at)
        elif isinstance(spec, list):
            values = spec
            if not values:
                at(f"the axis {name} is empty: give it at least one value")
            for v in values:
                _check(name, v, lambda m: fail_at_value(m, v, "axes", name))
        else:
            at(f"the axis {name} takes a list [A, B, ...] or a range {{ from = A, to = B, step = S }}")
        seen = set()
        for v in values if isinstance(values, list) else ():  # a range's values differ by its step
            if value_text(v) in seen:
                fail_at_value(f"the axis {name} has the value {value_text(v)} twice", v, "axes", name, skip=1)
            seen.add(value_text(v))
        axes.append((name, values))
        count *= len(values)
        if count > RUN_LIMIT:
            at(f"the sweep has {count} runs with this axis, more than the {RUN_LIMIT} a sweep may have: "
               "split it into several sweep files")

    names = dict(fixed) | {name: None for name, _ in axes}
    if "seed" not in names:
        fail("the sweep needs its seeds: seed in [options] (one) or in [axes] (a list or a range), so that "
             "every run can be repeated", "axes")
    if "curve-every" in names and "curve" not in keep:
        fail("curve-every (how often the learning curve is drawn) goes with keep = [\"curve\"]", *(
            ("options", "curve-every") if "curve-every" in fixed_table else ("axes", "curve-every")))
    if "mid" in names and net is not None:
        fail("mid (the new network's avalanche units) goes with new = true", *(
            ("options", "mid") if "mid" in fixed_table else ("axes", "mid")))

    sweep = Sweep(path=shown, base=base, data=data, net=net, new=new, folder=folder, keep=keep, fixed=fixed,
                  axes=axes, count=count, width=len(str(count)), lines=lines, generated=generated, batch=batch)
    where = "folder" if "folder" in doc else "keep"
    if keep and any(c in folder for c in "\t\n\r"):
        fail("the sweep's folder's name (the sweep file's, with .sweep) has a tab or a line break, which the "
             "kept outputs' names cannot have: name another folder (folder = ...)", where)
    for what in keep:
        if KEEP[what][0] in ("--save", "--report"):
            check_kept_names(sweep, what, 999, lambda m: fail(m, where))
    if batch:
        _check_inputs(sweep, batch, fail, fail_at_value)
    return sweep


def _data_axis(spec, base, folder, at, fail_at_value, file_name):
    """The data axis's files, as the runs name them, and where it is generated, each file's
    Generated by its name."""
    if isinstance(spec, dict):
        if any(c in folder for c in "\t\n\r"):
            at("the sweep's folder's name (the sweep file's, with .sweep) has a tab or a line break, which the "
               "generated data files' names cannot have: name another folder (folder = ...)")
        generated = {generated_path(folder, g.name()): g for g in _generated_axis(spec, at)}
        longest = max(generated, key=lambda n: len(os.fsencode(n)))
        if len(os.fsencode(longest)) > NAME_LIMIT:
            at(f"the generated data files' names (such as {longest}) are longer than the batch runner's "
               f"{NAME_LIMIT} characters: name a shorter folder (folder = ...)")
        return list(generated), generated
    if not isinstance(spec, list):
        at('the axis data takes a list of data files (["a.dat", "b.dat"]) or a generated set '
           '{ random = { ... } }')
    if not spec:
        at("the axis data is empty: give it at least one data file")
    if len(spec) > DATA_LIMIT:
        at(f"the axis data has {len(spec)} data files, more than the {DATA_LIMIT} a sweep may have")
    files = {}
    for value in spec:
        at_value = lambda m: fail_at_value(m, value, "axes", "data")  # noqa: E731
        file_name(value, "data file", at_value, "the axis data takes data files' names")
        st = os.stat(os.path.join(base, value))
        other = files.setdefault((st.st_dev, st.st_ino), value)
        if other != value:
            at_value(f"the axis data names one file twice: {other} and {value}")
    return spec, {}


def batch_message(stderr):
    """The batch runner's message, without its usage lines, on one line."""
    lines = stderr.splitlines()
    lines = lines[:next((i for i, line in enumerate(lines) if line.startswith("usage:")), len(lines))]
    return " ".join(line.strip() for line in lines if line.strip())


def run_batch(args, cwd):
    """The batch runner run with args in cwd, its messages kept."""
    try:
        return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, errors="replace")
    except OSError as e:
        raise SweepError(f"cannot start the batch runner {args[0]}: {e.strerror}")


def parallel_map(function, items):
    """function of each item, in order, a few at once (each waits on a process of its own)."""
    items = list(items)
    if len(items) <= 1:
        return [function(item) for item in items]
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(function, items))


def _check_inputs(sweep, batch, fail, fail_at_value):
    """The batch runner reads each data file with the network once, as every run will; of a generated
    data axis, one file of each of its sizes, made in a scratch folder."""
    args = ["--net", sweep.net] if sweep.net else ["--new"]
    mids = [v for n, v in sweep.fixed if n == "mid"] + [vs[0] for n, vs in sweep.axes if n == "mid"]
    if mids:
        args += ["--mid", str(mids[0])]
    args += ["--seed", "0", "--mode", "pass", "--quiet"]
    with tempfile.TemporaryDirectory(prefix="avalanche-sweep-") as scratch:
        if sweep.generated:
            samples = {}
            for name, g in sweep.generated.items():
                samples.setdefault((g.inputs, g.grid), name)
            checks = [(name, os.path.join(scratch, f"{i}.dat")) for i, name in enumerate(samples.values())]
            made = parallel_map(lambda c: run_batch([batch, "--make-data", c[1]] +
                                                     sweep.generated[c[0]].make_data_arguments(), sweep.base), checks)
            for (name, _), done in zip(checks, made):
                if done.returncode != 0:
                    fail(f"the batch runner cannot make the generated data file {name}: "
                         f"{batch_message(done.stderr)}", "axes", "data")
        else:
            checks = [(name, name) for name in sweep.data_names()]
        runs = parallel_map(lambda c: run_batch([batch, "--data", c[1]] + args, sweep.base), checks)
    for (name, _), done in zip(checks, runs):
        if done.returncode == 0:
            continue
        what = f"{sweep.input_kind(name)} {name}" + (f" with the starting network {sweep.net}" if sweep.net else "")
        message = f"the batch runner cannot use {what}: {batch_message(done.stderr)}"
        if sweep.data is not None:
            fail(message, "net" if sweep.net else "data")
        if sweep.generated:
            fail(message, "axes", "data")
        fail_at_value(message, name, "axes", "data")
