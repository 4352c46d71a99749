"""A trace read back with NumPy holds the float32 bits the reference model holds, nan for nan."""

import io
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import avalanche_oracle as oracle  # noqa: E402

try:
    import numpy as np
except ImportError:
    sys.exit('trace_numpy: NumPy is missing for %s (Debian: python3-numpy, run by /usr/bin/python3)'
             % sys.executable)

# Subnormal, negative zero, huge, whole numbers past 2^24 and infinite values in
# the data; the first run overflows, so NaN follows, and the second runs its
# saved network in recall with noise.
DATA = (b'1 4 2 2 3\n1e-40 -0 3e38 123456792\n-0 1e-45 3.4028235e38 1e-39\n'
        b'0.1 1e39 -1e39 16777217\n2.5e-38 -7e-44 1 -0\n')
RUNS = [
    ['--data', 'x.dat', '--new', '--mid', '3', '--seed', '7', '--sequences', '3', '--trace', 't.csv',
     '--save', 'a.net', '--recall'],
    ['--data', 'x.dat', '--net', 'a.net', '--seed', '8', '--no-train', '--noise', '0.3', '--mode', 'pass',
     '--trace', 't.csv', '--recall'],
]


def as_f32(values):
    """The model's values (doubles that hold float32 values exactly) as float32."""
    return np.array(values, dtype=np.float64).astype(np.float32)


def same_bits(got, want):
    """Equal bits, or NaN on both sides (the text keeps no NaN payload or sign)."""
    got, want = np.asarray(got, dtype=np.float32), np.asarray(want, dtype=np.float32)
    nan = np.isnan(want)
    return got.shape == want.shape and bool(np.all(np.isnan(got) == nan)) and bool(
        np.all(got[~nan].view(np.uint32) == want[~nan].view(np.uint32)))


def check_runs(binary, problems):
    kinds = set()
    with tempfile.TemporaryDirectory(prefix='trace-numpy-') as d:
        bdir, odir = os.path.join(d, 'bin'), os.path.join(d, 'ref')
        for side in (bdir, odir):
            os.mkdir(side)
            with open(os.path.join(side, 'x.dat'), 'wb') as fh:
                fh.write(DATA)
        for args in RUNS:
            where = 'avalanche-batch ' + ' '.join(args)
            p = subprocess.run([binary] + args, cwd=bdir, capture_output=True, timeout=60)
            info = {}
            _, _, orc = oracle.batch(args, odir, info=info)
            if p.returncode != 0 or orc != 0:
                problems.append('%s: exit status %d, the model %d' % (where, p.returncode, orc))
                continue
            name = os.path.join(bdir, 't.csv')
            table = np.loadtxt(name, delimiter=',', skiprows=1, dtype=np.float32, ndmin=2)
            # the README's way, by column names
            named = np.atleast_1d(np.genfromtxt(name, delimiter=',', names=True, dtype=np.float32))
            if not same_bits(np.stack([named[n] for n in named.dtype.names], axis=1), table):
                problems.append('%s: genfromtxt by names reads other values than loadtxt' % where)
            rows = info['trace']
            ints = np.array([r[:4] for r in rows], dtype=np.float32)
            values = as_f32([r[4] for r in rows])
            if table.shape != (len(rows), 4 + values.shape[1]):
                problems.append('%s: trace of shape %s, the model holds %d rows of %d columns'
                                % (where, table.shape, len(rows), 4 + values.shape[1]))
                continue
            if not np.array_equal(table[:, :4], ints):
                problems.append('%s: sequence, pattern, clock or winner differ' % where)
            if not same_bits(table[:, 4:], values):
                bad = np.argwhere(~((table[:, 4:].view(np.uint32) == values.view(np.uint32))
                                    | (np.isnan(table[:, 4:]) & np.isnan(values))))
                r, c = bad[0]
                problems.append('%s: row %d column %d reads back as %r (bits %08x), the model holds %r (%08x)'
                                % (where, r + 1, c + 5, table[r, 4 + c], table[r, 4 + c].view(np.uint32),
                                   values[r, c], values[r, c].view(np.uint32)))
            flat = values.ravel()
            finite = flat[np.isfinite(flat)]
            kinds.update(k for k, met in (
                ('subnormal', np.any((finite != 0) & (np.abs(finite) < np.finfo(np.float32).tiny))),
                ('negative zero', np.any((finite == 0) & np.signbit(finite))),
                ('huge', np.any(np.abs(finite) > 1e37)),
                ('whole past 2^24', np.any((np.abs(finite) > 2 ** 24) & (np.abs(finite) < 1e10))),
                ('nan', np.any(np.isnan(flat))), ('inf', np.any(flat == np.inf)), ('-inf', np.any(flat == -np.inf)),
            ) if met)
    missing = {'subnormal', 'negative zero', 'huge', 'whole past 2^24', 'nan', 'inf', '-inf'} - kinds
    if missing:
        problems.append('the runs no longer meet: %s' % ', '.join(sorted(missing)))


def check_numbers(problems):
    """The model's number text over every power of two, its neighbours and random patterns: NumPy
    reads it back to the same bits, and its digits are NumPy's shortest."""
    rng = random.Random(20240601)
    patterns = set()
    for e in range(0, 255):
        for m in (0, 1, 0x7FFFFF):
            patterns.add(e << 23 | m)
            patterns.add(max((e << 23 | m) - 1, 0))
    patterns.update(rng.getrandbits(32) & 0x7FFFFFFF for _ in range(20000))
    patterns = sorted(b for b in patterns if b < 0x7F800000)
    values = [struct.unpack('<f', struct.pack('<I', b | (0x80000000 if i % 3 == 0 else 0)))[0]
              for i, b in enumerate(patterns)]
    texts = [oracle.f32_text(v) for v in values]
    back = np.loadtxt(io.StringIO('\n'.join(texts)), dtype=np.float32)
    if not same_bits(back, as_f32(values)):
        i = int(np.argmax(back.view(np.uint32) != as_f32(values).view(np.uint32)))
        problems.append('%r written as %s reads back as %r' % (values[i], texts[i], back[i]))
    for v, t in zip(values, texts):
        if v == 0:
            continue
        mant, ex = np.format_float_scientific(np.float32(abs(v)), unique=True, trim='-').split('e')
        digits, q = oracle._shortest_f32(abs(v))
        stripped = digits.rstrip('0')
        want = mant.replace('.', '').rstrip('0')
        if stripped != want or q + len(digits) - 1 != int(ex):
            problems.append('%r: digits %s e%d, NumPy %s' % (v, digits, q + len(digits) - 1, mant + 'e' + ex))
            break
        if abs(v) >= 1 and 'e' not in t and '.' not in t and int(t.lstrip('-')) != int(abs(v)):
            problems.append('%r: a whole number written as %s, not exactly' % (v, t))
            break


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: trace_numpy.py AVALANCHE-BATCH')
    problems = []
    check_runs(os.path.abspath(sys.argv[1]), problems)
    check_numbers(problems)
    for p in problems:
        print('FAIL: ' + p)
    print('trace read back with NumPy %s: %s' % (np.__version__, 'ok' if not problems else
                                                '%d problems' % len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
