"""Differential test: avalanche-batch against the reference model on fixed and seeded random experiments."""

import argparse
import hashlib
import json
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import avalanche_oracle as oracle  # noqa: E402

# Cases where the batch runner is known to be wrong; each maps to why.  They are
# reported but do not fail the test; one that agrees is announced, so that its
# entry can be removed once it agrees in every build (an overflow may happen to
# wrap in an optimised build and only trap under the sanitizers).
EXPECTED_DISAGREEMENTS = {
}

# ---------------------------------------------------------------------------
# Fixtures


def net_bytes(sizes, params, cycles, w2, w1, aw, f0=0, f1=6, f8=None, f9=None):
    """A network file in the layout the program writes."""
    xi, yi, xm, ym, xo, yo = sizes
    h = [0] * 32
    h[0], h[1] = f0, f1
    h[2:8] = sizes
    h[8] = xi * yi * xm * ym if f8 is None else f8
    h[9] = xm * ym * xo * yo if f9 is None else f9
    h[10] = cycles
    p = [0.0] * 10
    (p[1], p[2], p[3], p[5], p[6], p[7], p[8], p[9]) = params
    return (struct.pack('<32i', *[oracle.i32(v) for v in h]) + struct.pack('<10f', *p)
            + b''.join(struct.pack('<f', v) for v in w2 + w1 + aw))


def random_net(rng, xi, yi, xm, ym, xo, yo):
    mid = xm * ym

    def w(n):
        scale = rng.choice([0.25, 1.0, 3.0])
        return [oracle.f(rng.uniform(-scale, scale)) for _ in range(n)]
    params = [oracle.f(rng.uniform(0, 0.99)) for _ in range(8)]
    cycles = rng.choice([0, 1, 7, rng.randrange(0, 100000), -3])
    return net_bytes((xi, yi, xm, ym, xo, yo), params, cycles,
                     w(xo * yo * mid), w(mid * xi * yi), w(mid * mid))


def number_text(rng, v, style):
    """v written the way some user might write it."""
    if style == 'plain':
        return rng.choice(['%g', '%.1f', '%.2f', '%.3f', '%.4f']) % v
    forms = ['%g' % v, '%.3f' % v, '%.2e' % v, '%.1E' % v, '%.6f' % v]
    t = rng.choice(forms)
    if rng.random() < 0.15 and not t.startswith('-'):
        t = '+' + t
    if rng.random() < 0.15 and t.startswith('0.'):
        t = t[1:]
    if rng.random() < 0.1 and t.startswith('-0.'):
        t = '-' + t[2:]
    if rng.random() < 0.1 and 'e' not in t.lower() and '.' not in t:
        t = t + '.'
    if rng.random() < 0.05 and t[:1].isdigit():
        t = '00' + t
    return t


def random_value(rng, kind):
    if kind == 'binary':
        return float(rng.randrange(2))
    if kind == 'unit':
        return round(rng.random(), rng.randrange(1, 5))
    if kind == 'wide':
        return round(rng.uniform(-2, 3), rng.randrange(1, 5))
    if kind == 'tiny':
        return rng.choice([0.0, 1.0, rng.uniform(0, 1) * 10 ** -rng.randrange(1, 42)])
    return rng.choice([0.0, 0.25, 0.5, 0.75, 1.0])


def data_text(rng, xi, yi, xo, yo, count, written=None, kind=None, layout=None, junk=None):
    """A data file: header, stimulus, `written` patterns (default: count, at most 12)."""
    if written is None:
        written = min(count, 12)
    kind = kind or rng.choice(['binary', 'unit', 'unit', 'wide', 'tiny', 'quarters'])
    style = rng.choice(['plain', 'plain', 'fancy'])
    layout = layout or rng.choice(['rows', 'rows', 'one', 'line', 'tabs', 'mixed'])
    num = lambda: number_text(rng, random_value(rng, kind), style)  # noqa: E731
    lines = [[str(xi), str(yi), str(xo), str(yo), str(count)]]
    lines += [[num() for _ in range(xi)] for _ in range(yi)]
    for _ in range(written):
        lines.append([])
        lines += [[num() for _ in range(xo)] for _ in range(yo)]
    if layout == 'one':
        text = '\n'.join(t for ln in lines for t in ln)
    elif layout == 'line':
        text = ' '.join(t for ln in lines for t in ln)
    elif layout == 'tabs':
        text = '\n'.join('\t'.join(ln) for ln in lines)
    elif layout == 'mixed':
        seps = [' ', '  ', '\t', '\n', '\r\n', ' \n\t', '\n\n', '\f', '\v', '\r']
        text = ''.join(t + rng.choice(seps) for ln in lines for t in ln)
    else:
        text = '\n'.join(' '.join(ln) for ln in lines)
    if rng.random() < 0.2:
        text = rng.choice(['\n', '  ', '\n\n\t', '\r\n']) + text
    if junk is None:
        junk = rng.choice(['', '\n', '\n', '\n\n\n', '\nend of sequence\n', ' 9 9 9\n',
                           ';', 'x', ' # made by hand\n', '\x1a'])
    text += junk
    if rng.random() < 0.25:
        text = text.replace('\r\n', '\n').replace('\n', '\r\n')
    return text.encode()


def param_text(rng):
    return rng.choice(['0', '0.0', '.5', '5e-1', '%.1f' % rng.uniform(0, 0.95),
                       '%.3f' % rng.uniform(0, 0.999), '%.6f' % rng.uniform(0, 0.999),
                       '%g' % rng.uniform(0, 0.2), '0.999'])


def random_options(rng, small):
    args = ['--seed', str(rng.randrange(65536))]
    mode = rng.choice([None, 'continuous', 'decay', 'pass'])
    if mode:
        args += ['--mode', mode]
    if rng.random() < 0.8:
        top = 40 if small and mode == 'decay' else (12 if small else 4)
        args += ['--sequences', str(rng.randint(1, top))]
    if rng.random() < 0.3:
        args.append('--no-train')
    if rng.random() < 0.35:
        args += ['--noise', rng.choice(['0', '0.05', '%.2f' % rng.uniform(0, 0.99), '%.4f' % (rng.random() * 0.9)])]
    for opt in oracle.PARAMS:
        if rng.random() < 0.2:
            args += [opt, param_text(rng)]
    return args


def random_shape(rng):
    while True:
        xi, yi = rng.randint(1, 10), rng.randint(1, 10)
        if xi * yi <= 10:
            break
    if rng.random() < 0.5:
        xi, yi = 1, rng.randint(1, 10)
    return xi, yi, rng.randint(1, 8), rng.randint(1, 8)


def random_mid(rng):
    while True:
        xm, ym = rng.randint(1, 10), rng.randint(1, 10)
        if xm * ym <= 10:
            return xm, ym


def outputs(rng, args, files, report='r.rpt', save='s.net', trace=0.5):
    """Adds --report, --save, --trace, --recall, --manifest and --quiet at random, with old files
    to append to or replace."""
    if rng.random() < 0.6:
        args += ['--report', report]
        if rng.random() < 0.3:
            files[report] = b'an older report\r\n' * rng.randint(1, 3)
    if rng.random() < 0.6:
        args += ['--save', save]
        if rng.random() < 0.3:
            files[save] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 6000)))
    if rng.random() < trace:
        args += ['--trace', 't.csv']
        if rng.random() < 0.3:
            files['t.csv'] = b'an older trace\n' * rng.randint(1, 2000)
    if rng.random() < 0.4:
        args.append('--recall')
    if rng.random() < 0.25:
        args += ['--curve', 'c.csv']
        if rng.random() < 0.5:
            args += ['--curve-every', str(rng.choice([1, 2, 3, 7, 1000]))]
        if rng.random() < 0.2:
            files['c.csv'] = b'an older curve\n' * rng.randint(1, 20)
    if rng.random() < 0.15 and '--stop-on-runaway' not in args:
        args.append('--stop-on-runaway')
    if rng.random() < 0.1:
        args += ['--manifest', 'm.json']
    if rng.random() < 0.2:
        args.append('--quiet')
    return args


# ---------------------------------------------------------------------------
# Random experiments: (name, fixture files, list of argument lists run in turn)


def exp_new(rng):
    xi, yi, xo, yo = random_shape(rng)
    count = rng.randint(1, 12)
    files = {'in.dat': data_text(rng, xi, yi, xo, yo, count)}
    args = ['--data', 'in.dat', '--new']
    if rng.random() < 0.85:
        args += ['--mid', str(rng.randint(1, 10))]
    args += random_options(rng, xi * yi * xo * yo <= 16)
    return files, [outputs(rng, args, files)]


def exp_chain(rng):
    xi, yi, xo, yo = random_shape(rng)
    count = rng.randint(1, 11)
    files = {'in.dat': data_text(rng, xi, yi, xo, yo, count)}
    first = ['--data', 'in.dat', '--new', '--mid', str(rng.randint(1, 10)), '--save', 'a.net']
    first += random_options(rng, False)
    data2 = 'in.dat'
    if rng.random() < 0.4:
        files['other.dat'] = data_text(rng, xi, yi, xo, yo, rng.randint(1, 11))
        data2 = 'other.dat'
    second = ['--data', data2, '--net', 'a.net'] + random_options(rng, False)
    if rng.random() < 0.5 and '--no-train' not in second:
        second.append('--no-train')
    second = outputs(rng, second, files, save=rng.choice(['a.net', 'b.net']))
    stages = [first, second]
    if rng.random() < 0.3:
        third = ['--data', data2, '--net', 'a.net', '--no-train', '--report', 'recall.rpt']
        if rng.random() < 0.5:
            third += ['--trace', 'recall.csv', '--recall']
        stages.append(third + random_options(rng, False)[:2])
    return files, stages


def exp_crafted_net(rng):
    xi, yi, xo, yo = random_shape(rng)
    xm, ym = random_mid(rng)
    blob = random_net(rng, xi, yi, xm, ym, xo, yo)
    if rng.random() < 0.2:
        blob += bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
    files = {'net.net': blob, 'in.dat': data_text(rng, xi, yi, xo, yo, rng.randint(1, 12))}
    args = ['--data', 'in.dat', '--net', 'net.net'] + random_options(rng, False)
    return files, [outputs(rng, args, files)]


def exp_overflow(rng):
    """A network whose weights go to infinity and NaN within a few sequences: strong lateral and
    input weights, low thresholds; sometimes a weight that is not finite in the file already."""
    xi, yi, xo, yo = random_shape(rng)
    xm, ym = random_mid(rng)
    mid = xm * ym

    def w(n, scale):
        return [oracle.f(rng.uniform(-scale, scale)) for _ in range(n)]
    params = [oracle.f(rng.uniform(0, 0.99)) for _ in range(8)]
    params[3] = oracle.f(rng.uniform(0, 0.1))  # avalanche threshold
    params[7] = oracle.f(rng.uniform(0, 0.1))  # grid threshold
    w2 = w(xo * yo * mid, rng.choice([1.0, 1e20, 3e38]))
    w1 = w(mid * xi * yi, rng.choice([1.0, 1e3, 1e10, 1e30]))
    aw = [abs(v) for v in w(mid * mid, rng.choice([1e2, 1e4, 1e8, 1e19, 3e38]))]
    if rng.random() < 0.1:
        block = rng.choice([w2, w1, aw])
        block[rng.randrange(len(block))] = rng.choice([math.inf, -math.inf, math.nan])
    files = {'net.net': net_bytes((xi, yi, xm, ym, xo, yo), params, rng.randrange(100), w2, w1, aw),
             'in.dat': data_text(rng, xi, yi, xo, yo, rng.randint(2, 10), kind=rng.choice(['unit', 'binary']))}
    args = ['--data', 'in.dat', '--net', 'net.net'] + random_options(rng, False)
    return files, [outputs(rng, args, files, trace=0.8)]


def exp_runaway(rng):
    """A network whose activities grow past 1e6 with its weights finite: moderate input and lateral
    weights, a low avalanche threshold; run long, with and without --stop-on-runaway."""
    xi, yi, xo, yo = random_shape(rng)
    xm, ym = random_mid(rng)
    mid = xm * ym

    def w(n, scale):
        return [oracle.f(rng.uniform(-scale, scale)) for _ in range(n)]
    params = [oracle.f(v) for v in (0.35, 0.5, 0.1, rng.uniform(0, 0.1), 0.05, 0.95, 0.1, 0.25)]
    w2 = w(xo * yo * mid, 1.0)
    w1 = w(mid * xi * yi, rng.choice([1, 10, 100, 1000]))
    aw = [abs(v) for v in w(mid * mid, rng.choice([1, 10, 100, 1000]))]
    files = {'net.net': net_bytes((xi, yi, xm, ym, xo, yo), params, 0, w2, w1, aw),
             'in.dat': data_text(rng, xi, yi, xo, yo, rng.randint(1, 10), kind=rng.choice(['unit', 'binary']))}
    args = ['--data', 'in.dat', '--net', 'net.net', '--seed', str(rng.randrange(65536)),
            '--sequences', str(rng.randint(1, 80))]
    if rng.random() < 0.5:
        args.append('--stop-on-runaway')
    return files, [outputs(rng, args, files, trace=0.3)]


def exp_bad_data(rng):
    xi, yi, xo, yo = random_shape(rng)
    count = rng.randint(1, 10)
    good = data_text(rng, xi, yi, xo, yo, count, layout='rows', junk='')
    how = rng.choice(['truncate', 'token', 'header', 'mismatch', 'count'])
    files = {}
    args = ['--data', 'bad.dat', '--new', '--seed', str(rng.randrange(65536))]
    if how == 'truncate':
        bad = good[:rng.randrange(len(good))]
    elif how == 'token':
        toks = good.split(b' ')
        k = rng.randrange(len(toks))
        toks[k] = rng.choice([b'abc', b'-', b'.', b'1e', b'1e+', b'+', b'--1', b'x1', b'e5', b',', b'\x00'])
        bad = b' '.join(toks)
    elif how == 'header':
        hdr = [str(xi), str(yi), str(xo), str(yo), str(count)]
        k = rng.randrange(5)
        hdr[k] = rng.choice(['0', '-1', '11', '9', '100', 'x', '2.5', '1e1', '+3', ''])
        bad = (' '.join(hdr) + '\n').encode() + good.split(b'\n', 1)[1]
    elif how == 'count':
        bad = good.replace(('%d %d %d %d %d' % (xi, yi, xo, yo, count)).encode(),
                           ('%d %d %d %d %d' % (xi, yi, xo, yo, count + rng.randint(1, 3))).encode(), 1)
    else:
        xm, ym = random_mid(rng)
        dims = [xi, yi, xo, yo]
        k = rng.randrange(4)
        dims[k] = dims[k] % (8 if k >= 2 else 10) + 1
        if dims[0] * dims[1] > 10:
            dims[0], dims[1] = 1, dims[1] if dims[1] <= 10 else 10
        files['net.net'] = random_net(rng, xi, yi, xm, ym, xo, yo)
        bad = data_text(rng, dims[0], dims[1], dims[2], dims[3], count)
        args = ['--data', 'bad.dat', '--net', 'net.net', '--seed', str(rng.randrange(65536))]
    files['bad.dat'] = bad
    return files, [outputs(rng, args, files)]


def exp_bad_net(rng):
    xi, yi, xo, yo = random_shape(rng)
    xm, ym = random_mid(rng)
    good = random_net(rng, xi, yi, xm, ym, xo, yo)
    how = rng.choice(['truncate', 'truncate', 'type', 'size', 'count'])
    bad = bytearray(good)
    if how == 'truncate':
        bad = bad[:rng.randrange(len(good))]
    elif how == 'type':
        struct.pack_into('<i', bad, 4, rng.choice([0, 5, 7, -6, 0x10006, 60]))
    elif how == 'size':
        field = rng.randint(2, 7)
        struct.pack_into('<i', bad, 4 * field, rng.choice([0, -1, 11, 12, 100, 32767, -32768]))
    else:
        struct.pack_into('<i', bad, 32, xi * yi * xm * ym + rng.choice([-1, 1, 50, 0x10000]))
    files = {'bad.net': bytes(bad), 'in.dat': data_text(rng, xi, yi, xo, yo, rng.randint(1, 10))}
    args = ['--data', 'in.dat', '--net', 'bad.net', '--seed', str(rng.randrange(65536))]
    return files, [outputs(rng, args, files)]


def exp_bad_option(rng):
    files = {'in.dat': data_text(rng, 1, 3, 2, 2, 2)}
    base = ['--data', 'in.dat', '--new', '--seed', '5']
    bad = rng.choice([
        ['--mid', '0'], ['--mid', '11'], ['--mid', 'x'], ['--seed', '65536'], ['--seed', '-1'],
        ['--sequences', '0'], ['--sequences', '-2'], ['--sequences', 'many'], ['--mode', 'fast'],
        ['--noise', '1'], ['--noise', '-0.1'], ['--noise', 'loud'], ['--aval-activity', '1'],
        ['--out-learning', '1.5'], ['--aval-threshold', '-0.01'], ['--out-forgetting', 'half'],
        ['--bogus'], ['extra'], ['--sequences'], ['--report'], ['--curve-every', 'x'], ['--curve', ''],
        ['--curve', 'c.csv', '--curve-every', '-3'], ['--curve-every', '2'],
    ])
    args = base + bad
    which = rng.random()
    if which < 0.1:
        args = ['--new', '--seed', '5']
    elif which < 0.2:
        args = ['--data', 'in.dat', '--seed', '5']
    elif which < 0.3:
        args = ['--data', 'in.dat', '--new', '--net', 'x.net']
    elif which < 0.35:
        args = ['--data', 'in.dat', '--net', 'x.net', '--mid', '3']
    return files, [args]


KINDS = [(exp_new, 38), (exp_chain, 18), (exp_crafted_net, 18), (exp_overflow, 10), (exp_runaway, 6),
         (exp_bad_data, 12), (exp_bad_net, 9), (exp_bad_option, 5)]


def random_experiment(seed, index):
    rng = random.Random(seed * 1000003 + index)
    total = sum(w for _, w in KINDS)
    pick = rng.randrange(total)
    for fn, w in KINDS:
        if pick < w:
            break
        pick -= w
    files, stages = fn(rng)
    return ('random-%d-%s' % (index, fn.__name__[4:]), files, stages)


# ---------------------------------------------------------------------------
# Fixed experiments: files written by hand, and the messages of bad files.

EXAMPLE = b'1 3 2 2 2\n1 0 0.5\n1 0\n0 1\n0 1\n1 0\n'


def fixed_experiments():
    ex = []

    def add(name, files, *stages):
        ex.append((name, files, [list(s) for s in stages]))

    run = ['--new', '--mid', '3', '--seed', '1', '--sequences', '4', '--report', 'r.rpt', '--save', 's.net']
    add('example', {'ex.dat': EXAMPLE}, ['--data', 'ex.dat'] + run)
    add('example-one-per-line', {'ex.dat': b'\n'.join(EXAMPLE.split()) + b'\n'}, ['--data', 'ex.dat'] + run)
    add('example-crlf', {'ex.dat': EXAMPLE.replace(b'\n', b'\r\n') + b'\r\n\r\n'}, ['--data', 'ex.dat'] + run)
    add('example-tabs-and-notes', {'ex.dat': b'1\t3\t2\t2\t2\n\t1\t0\t0.5\n1\t0\n0\t1\n\n0\t1\n1\t0\n\nthe end\n'},
        ['--data', 'ex.dat'] + run)
    add('signs-and-exponents',
        {'ex.dat': b'1 3 2 2 2\n+1.0E+00 -0.0 5e-1\n1. .0\n0.000e5 1E0\n  +0 00001\n1.00 -.25e-0\n'},
        ['--data', 'ex.dat'] + run)
    add('glued-junk-after-last', {'ex.dat': b'1 3 2 2 2 1 0 .5 1 0 0 1 0 1 1 0;comment'}, ['--data', 'ex.dat'] + run)
    add('number-then-junk-after-last', {'ex.dat': b'1 3 2 2 2 1 0 .5 1 0 0 1 0 1 1 0.5.5 x'},
        ['--data', 'ex.dat'] + run)
    add('header-count-with-fraction', {'ex.dat': b'1 3 2 2 1.5 1 0 1 1 0 0 1'}, ['--data', 'ex.dat'] + run)
    add('twelve-patterns', {'ex.dat': b'1 2 1 1 12\n1 0\n' + b'\n'.join(b'%d' % (i % 2) for i in range(12))},
        ['--data', 'ex.dat', '--new', '--mid', '4', '--seed', '9', '--sequences', '3', '--report', 'r.rpt'])
    add('eleven-counted-ten-written', {'ex.dat': b'1 2 1 1 11\n1 0\n' + b' '.join(b'1' for _ in range(10))},
        ['--data', 'ex.dat', '--new', '--seed', '9'])
    add('more-patterns-than-units', {'ex.dat': b'1 2 2 1 5\n1 1\n1 0\n0 1\n1 1\n0 0\n1 0\n'},
        ['--data', 'ex.dat', '--new', '--mid', '3', '--seed', '77', '--sequences', '6', '--report', 'r.rpt',
         '--save', 's.net'])
    add('largest-network', {'big.dat': b'1 10 8 8 10\n' + b' '.join(b'%.2f' % ((i * 37 % 100) / 100)
                                                                     for i in range(10 + 640))},
        ['--data', 'big.dat', '--new', '--seed', '65535', '--sequences', '2', '--report', 'r.rpt', '--save', 's.net'],
        ['--data', 'big.dat', '--net', 's.net', '--no-train', '--report', 'r2.rpt', '--seed', '3'])
    add('halfway-decimal', {'h.dat': b'1 1 1 1 2\n0.9\n0.5\n1.0000000596046447753906250008673617379884035\n'},
        ['--data', 'h.dat', '--new', '--mid', '2', '--seed', '4', '--sequences', '3', '--save', 's.net'])
    add('tiny-and-huge-values', {'t.dat': b'1 2 2 1 3\n1e-40 0.9\n1e-45 3e38\n-2e-39 1.5\n1e-38 -7\n'},
        ['--data', 't.dat', '--new', '--mid', '3', '--seed', '8', '--sequences', '3', '--report', 'r.rpt',
         '--save', 's.net'])
    add('long-decay', {'d.dat': b'1 1 2 2 3\n1\n1 1 1 1\n0.5 0.5 0.5 0.5\n1 0 1 0\n'},
        ['--data', 'd.dat', '--new', '--mid', '2', '--seed', '2', '--sequences', '2', '--save', 'a.net'],
        ['--data', 'd.dat', '--net', 'a.net', '--mode', 'decay', '--sequences', '40', '--report', 'r.rpt',
         '--save', 'a.net'])
    add('noise-level-zero-clips', {'n.dat': b'1 1 2 1 2\n1\n1.5 -0.2\n0.5 2\n'},
        ['--data', 'n.dat', '--new', '--mid', '2', '--seed', '6', '--noise', '0', '--report', 'r.rpt'])
    add('pass-runs-one', {'ex.dat': EXAMPLE},
        ['--data', 'ex.dat', '--new', '--seed', '12', '--mode', 'pass', '--sequences', '5', '--report', 'r.rpt'])
    add('every-parameter', {'ex.dat': EXAMPLE},
        ['--data', 'ex.dat', '--new', '--seed', '13', '--sequences', '3', '--aval-activity', '0.25',
         '--aval-threshold', '0.1', '--aval-forgetting', '0.05', '--aval-learning', '0.9',
         '--out-activity', '0.5', '--out-threshold', '0', '--out-forgetting', '0.2', '--out-learning', '0.3',
         '--noise', '0.125', '--report', 'r.rpt', '--save', 's.net'],
        ['--data', 'ex.dat', '--net', 's.net', '--seed', '14', '--no-train', '--report', 'r.rpt'])
    add('save-over-longer-file', {'ex.dat': EXAMPLE, 's.net': b'\xab' * 5000},
        ['--data', 'ex.dat', '--new', '--mid', '2', '--seed', '15', '--save', 's.net'])
    add('header-over-lines-with-signs', {'ex.dat': b'+1\n+3\n2\n\n2\n2\n\n1 0 0.5\n1 0 0 1 0 1 1 0\n'},
        ['--data', 'ex.dat'] + run)
    add('byte-order-mark', {'ex.dat': b'\xef\xbb\xbf' + EXAMPLE}, ['--data', 'ex.dat'] + run)
    add('save-over-directory', {'ex.dat': EXAMPLE, 'target': None},
        ['--data', 'ex.dat', '--new', '--seed', '1', '--report', 'r.rpt', '--save', 'target'])
    add('huge-pattern-count', {'h.dat': b'1 1 1 1 99999999999\n1\n' + b'1 0 ' * 5},
        ['--data', 'h.dat', '--new', '--seed', '3', '--report', 'r.rpt'])
    add('huge-header-size', {'h.dat': b'4294967297 1 1 1 1\n1\n1\n'}, ['--data', 'h.dat', '--new', '--seed', '3'])
    add('exponents-out-of-range', {'h.dat': b'1 2 1 1 2\n1e999999999999 1e-999999999999\n-1e99999\n1e-99999\n'},
        ['--data', 'h.dat', '--new', '--mid', '2', '--seed', '3', '--report', 'r.rpt', '--save', 's.net'])
    add('infinite-values', {'h.dat': b'1 1 1 1 2\n1\n1e39 -1e39\n'},
        ['--data', 'h.dat', '--new', '--mid', '2', '--seed', '3', '--report', 'r.rpt', '--save', 's.net'])
    # the trace and the recall error
    trace = ['--trace', 't.csv', '--recall']
    add('trace-example', {'ex.dat': EXAMPLE}, ['--data', 'ex.dat'] + run + trace)
    add('trace-subnormal-and-huge', {'t.dat': b'1 2 2 1 3\n1e-40 -0\n1e-45 3e38\n-2e-39 1.5\n1e-38 -7\n'},
        ['--data', 't.dat', '--new', '--mid', '3', '--seed', '8', '--sequences', '3', '--mode', 'decay'] + trace)
    # 2^-96: the digits that read back lie above a power of two, not at its nearest decimal
    add('trace-power-of-two-and-whole', {'p.dat': b'1 3 1 1 2\n1.2621775e-29 123456792 3e+10\n7.888609e-31\n-0\n'},
        ['--data', 'p.dat', '--new', '--mid', '2', '--seed', '9', '--sequences', '2'] + trace)
    add('trace-infinite-values', {'h.dat': b'1 1 1 1 2\n1\n1e39 -1e39\n'},
        ['--data', 'h.dat', '--new', '--mid', '2', '--seed', '3', '--sequences', '3'] + trace)
    add('trace-largest-network', {'big.dat': b'1 10 8 8 10\n' + b' '.join(b'%.3f' % ((i * 53 % 1000) / 999)
                                                                           for i in range(10 + 640))},
        ['--data', 'big.dat', '--new', '--seed', '4', '--sequences', '3', '--noise', '0.2'] + trace)
    for mode in ('continuous', 'decay', 'pass'):
        add('recall-after-training-' + mode, {'ex.dat': EXAMPLE},
            ['--data', 'ex.dat', '--new', '--mid', '3', '--seed', '21', '--sequences', '30', '--save', 'a.net'],
            ['--data', 'ex.dat', '--net', 'a.net', '--seed', '22', '--mode', mode, '--no-train', '--recall',
             '--trace', 'r.csv'],
            ['--data', 'ex.dat', '--net', 'a.net', '--seed', '23', '--mode', mode, '--noise', '0.4', '--recall',
             '--trace', 'r.csv', '--save', 'a.net'])
    add('trace-replaces-longer-file', {'ex.dat': EXAMPLE, 't.csv': b'x' * 100000},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--trace', 't.csv', '--quiet'])
    add('trace-in-missing-directory', {'ex.dat': EXAMPLE},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--report', 'r.rpt', '--trace', 'nodir/t.csv', '--save', 's.net'])
    add('trace-kept-when-data-bad', {'bad.dat': b'1 3 2 2', 't.csv': b'an older trace\n'},
        ['--data', 'bad.dat', '--new', '--seed', '5', '--trace', 't.csv'])
    add('trace-kept-when-save-fails', {'ex.dat': EXAMPLE, 't.csv': b'an older trace\n'},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--trace', 't.csv', '--save', 'nodir/s.net'])
    # the recall scored against the stored patterns, the learning curve and runaway
    with open(os.path.join(ROOT, 'examples', 'letters.dat'), 'rb') as fh:
        letters = {'letters.dat': fh.read()}  # three A's: a repeated pattern
    learns = ['--out-learning', '0.7', '--out-forgetting', '0.02', '--out-threshold', '0.5']
    scored = ['--recall', '--curve', 'c.csv']
    add('recall-letters', dict(letters),
        ['--data', 'letters.dat', '--new', '--seed', '1', '--sequences', '50', '--curve-every', '7',
         '--trace', 't.csv', '--save', 'a.net'] + learns + scored,
        ['--data', 'letters.dat', '--net', 'a.net', '--seed', '2', '--sequences', '3', '--no-train'] + scored,
        ['--data', 'letters.dat', '--net', 'a.net', '--seed', '3', '--sequences', '20', '--noise', '0.5',
         '--manifest', 'm.json'] + scored)
    add('recall-letters-chain-breaks', dict(letters),
        ['--data', 'letters.dat', '--new', '--seed', '6', '--sequences', '50', '--out-learning', '0.7',
         '--out-forgetting', '0.05', '--manifest', 'm.json'] + scored)
    add('recall-one-pattern', {'one.dat': b'1 2 2 1 1\n1 0.5\n1 0\n'},
        ['--data', 'one.dat', '--new', '--mid', '3', '--seed', '4', '--sequences', '5', '--curve-every', '2']
        + scored)
    rng = random.Random(7)
    w = lambda n, scale: [oracle.f(rng.uniform(-scale, scale)) for _ in range(n)]  # noqa: E731
    w2, w1 = w(12, 1.0), w(6, 100)
    lateral = [abs(v) for v in w(9, 10)]
    away = {'rw.dat': b'1 2 2 2 3\n1 0.5\n1 0 0 1\n0 1 1 0\n1 1 0 0\n',
            'rw.net': net_bytes((1, 2, 1, 3, 2, 2), [oracle.f(v) for v in (0.35, 0.5, 0.1, 0.05, 0.05, 0.95, 0.1, 0.25)],
                                0, w2, w1, lateral)}
    # the avalanche activities pass 1e6 at sequence 51, every weight finite and below it
    add('runaway-by-activities', dict(away),
        ['--data', 'rw.dat', '--net', 'rw.net', '--seed', '1', '--sequences', '60', '--curve-every', '5'] + scored,
        ['--data', 'rw.dat', '--net', 'rw.net', '--seed', '1', '--sequences', '60', '--stop-on-runaway', '--report',
         'r.rpt', '--trace', 't.csv', '--save', 's.net', '--manifest', 'm2.json', '--curve-every', '9'] + scored)
    add('curve-in-missing-directory', {'ex.dat': EXAMPLE},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--report', 'r.rpt', '--trace', 't.csv', '--curve', 'nodir/c.csv'])
    add('curve-over-directory', {'ex.dat': EXAMPLE, 'c.csv': None},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--curve', 'c.csv', '--save', 's.net'])
    add('curve-kept-when-save-fails', {'ex.dat': EXAMPLE, 'c.csv': b'an older curve\n'},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--curve', 'c.csv', '--save', 'nodir/s.net'])
    add('curve-names-the-trace', {'ex.dat': EXAMPLE},
        ['--data', 'ex.dat', '--new', '--seed', '5', '--trace', 't.csv', '--curve', './t.csv'])
    add('curve-every-without-curve', {'ex.dat': EXAMPLE}, ['--data', 'ex.dat', '--new', '--curve-every', '3'])
    add('curve-every-zero', {'ex.dat': EXAMPLE}, ['--data', 'ex.dat', '--new', '--curve', 'c.csv', '--curve-every', '0'])
    add('report-appends', {'ex.dat': EXAMPLE, 'r.rpt': b'old lines\n'},
        ['--data', 'ex.dat', '--new', '--seed', '16', '--report', 'r.rpt'],
        ['--data', 'ex.dat', '--new', '--seed', '17', '--report', 'r.rpt', '--quiet'])

    # data files that must be refused, each with its message
    for name, text in [
        ('short-header', b'1 3 2 2'), ('empty-file', b''), ('grid-9-wide', b'1 3 9 2 1\n1 0 1\n'),
        ('input-side-0', b'0 3 2 2 1\n'), ('input-11-rows', b'1 11 2 2 1\n'),
        ('stimulus-over-10', b'2 6 2 2 1\n'), ('stimulus-over-10-no-patterns', b'5 3 2 2 0\n'),
        ('no-patterns', b'1 3 2 2 0\n'), ('negative-patterns', b'1 3 2 2 -4\n'),
        ('word-in-header', b'one 3 2 2 1\n'), ('fraction-in-header', b'1.0 3 2 2 1\n'),
        ('short-stimulus', b'1 3 2 2 1\n1 0\n'), ('word-in-stimulus', b'1 3 2 2 1\n1 0 x\n'),
        ('ends-in-third-pattern', b'1 3 2 2 3\n1 0 .5\n1 0 0 1\n1 1 1 1\n1 0'),
        ('bare-exponent', b'1 3 2 2 1\n1 0 1\n1e 0 0 1\n'), ('exponent-sign-only', b'1 3 2 2 1\n1 0 1\n1 2e+ 0 1\n'),
        ('lone-minus', b'1 3 2 2 1\n1 0 1\n1 - 0 1\n'), ('lone-point', b'1 3 2 2 1\n1 0 1\n1 0 . 1\n'),
        ('comma-decimal', b'1 3 2 2 1\n1 0 1\n1 0,5 0 1\n'), ('count-12-short', b'1 1 1 1 12\n1\n1 0 1\n'),
    ]:
        add('bad-data-' + name, {'bad.dat': text}, ['--data', 'bad.dat', '--new', '--seed', '1'])
    add('missing-data-file', {}, ['--data', 'nothere.dat', '--new', '--seed', '1'])

    # network files that must be refused, and two that must be taken
    sizes = (1, 3, 1, 3, 2, 2)
    w = lambda n: [oracle.f(0.01 * (i % 13) - 0.05) for i in range(n)]  # noqa: E731
    prm = [oracle.f(v) for v in (0.35, 0.5, 0.1, 0.3, 0.05, 0.95, 0.1, 0.25)]
    good = net_bytes(sizes, prm, 5, w(12), w(9), w(9))
    data = {'ex.dat': EXAMPLE}

    def netcase(name, blob, extra=()):
        add('net-' + name, dict(data, **{'n.net': blob}),
            ['--data', 'ex.dat', '--net', 'n.net', '--seed', '2', '--save', 'out.net', '--report', 'r.rpt'] + list(extra))
    netcase('good', good)
    netcase('good-trailing-bytes', good + b'\x01' * 77)
    netcase('field0-123', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f0=123))
    netcase('100-bytes', good[:100])
    netcase('128-bytes', good[:128])
    netcase('168-bytes', good[:168])
    netcase('short-output-weights', good[:168 + 47])
    netcase('short-middle-weights', good[:168 + 48 + 20])
    netcase('short-avalanche-weights', good[:len(good) - 1])
    netcase('type-5', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f1=5))
    netcase('type-5-short', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f1=5)[:130])
    netcase('11-input-units', net_bytes((1, 11, 1, 3, 2, 2), prm, 5, w(12), w(33), w(9)))
    netcase('11-avalanche-units', net_bytes((1, 3, 1, 11, 2, 2), prm, 5, w(44), w(33), w(121)))
    netcase('grid-11', net_bytes((1, 3, 1, 3, 11, 2), prm, 5, w(66), w(9), w(9)))
    netcase('grid-0', net_bytes((1, 3, 1, 3, 0, 2), prm, 5, [], w(9), w(9)))
    netcase('oversized-then-short', net_bytes((1, 3, 1, 3, 11, 2), prm, 5, [], [], [])[:128])
    netcase('field8-mismatch', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f8=10))
    netcase('field8-huge', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f8=30000) + b'\0' * 120000)
    netcase('field9-ignored', net_bytes(sizes, prm, 5, w(12), w(9), w(9), f9=999))
    netcase('grid-mismatch-data', net_bytes((1, 3, 1, 3, 3, 2), prm, 5, w(18), w(9), w(9)))
    netcase('y-out-mismatch-data', net_bytes((1, 3, 1, 3, 2, 3), prm, 5, w(18), w(9), w(9)))
    netcase('input-mismatch-data', net_bytes((1, 2, 1, 3, 2, 2), prm, 5, w(12), w(6), w(9)))
    netcase('most-training-cycles', net_bytes(sizes, prm, 2147483647, w(12), w(9), w(9)), ['--sequences', '2'])
    netcase('least-training-cycles', net_bytes(sizes, prm, -2147483648, w(12), w(9), w(9)), ['--sequences', '2'])
    netcase('two-by-five-avalanche', net_bytes((1, 3, 2, 5, 2, 2), prm, 5, w(40), w(30), w(100)),
            ['--sequences', '3', '--no-train'])
    long = 'n' * 75
    add('missing-data-file-79-characters', {}, ['--data', long + '.dat', '--new', '--seed', '1'])
    add('missing-data-file-with-blank', {}, ['--data', 'my data.dat', '--new', '--seed', '1'])
    add('data-file-name-80-characters', {}, ['--data', long + '.data', '--new', '--seed', '1'])
    add('report-name-80-characters', dict(data), ['--data', 'ex.dat', '--new', '--report', long + '.rpt1'])
    add('empty-save-name', dict(data), ['--data', 'ex.dat', '--new', '--save', ''])
    add('missing-net-file', dict(data), ['--data', 'ex.dat', '--net', 'nothere.net', '--seed', '1'])
    add('report-in-missing-directory', dict(data),
        ['--data', 'ex.dat', '--new', '--seed', '1', '--report', 'nodir/r.rpt', '--save', 's.net'])
    add('save-in-missing-directory', dict(data),
        ['--data', 'ex.dat', '--new', '--seed', '1', '--report', 'r.rpt', '--save', 'nodir/s.net'])
    return ex


# ---------------------------------------------------------------------------
# Running and comparing


def snapshot(d):
    out = {}
    for root, _, names in os.walk(d):
        for n in names:
            p = os.path.join(root, n)
            with open(p, 'rb') as fh:
                out[os.path.relpath(p, d)] = fh.read()
    return out


def describe_bytes(a, b):
    if a is None or b is None:
        return 'present on one side only'
    if len(a) != len(b):
        k = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return 'lengths %d and %d, first difference at byte %d' % (len(a), len(b), k)
    k = next(i for i in range(len(a)) if a[i] != b[i])
    return 'first difference at byte %d of %d' % (k, len(a))


def manifest_problems(args, blob, orc, info, odir, ofiles):
    """The manifest's deterministic fields against the model's run; its times are not compared.
    ofiles: the outputs the manifest describes, by name."""
    try:
        m = json.loads(blob)
    except ValueError as e:
        return ['the manifest is not JSON: %s' % e]
    outcome = ('interrupted' if orc == 130 and info['stopped'] else 'failed' if orc else
               'stopped on runaway' if info['stopped_on_runaway'] else 'completed')
    want = {'exit_status': orc, 'outcome': outcome,
            'seed': int(args[args.index('--seed') + 1]) if '--seed' in args else m.get('seed')}
    problems = ['manifest %s is %r, expected %r' % (k, m.get(k), v) for k, v in want.items() if m.get(k) != v]
    with open(os.path.join(odir, args[args.index('--data') + 1]), 'rb') as fh:
        data_sha = hashlib.sha256(fh.read()).hexdigest()
    if (m.get('inputs') or {}).get('data', {}).get('sha256') != data_sha:
        problems.append('manifest data sha256 differs')
    if orc != 0:
        return problems
    summary = m.get('summary') or {}
    for key, value in (('clock_time', info['clock']), ('training_cycles', info['cycles']),
                       ('winner', info['winner']), ('overflow_sequence', info['overflow'])):
        if summary.get(key) != value:
            problems.append('manifest summary %s is %r, expected %r' % (key, summary.get(key), value))
    if summary.get('runaway_sequence') != info['runaway']:
        problems.append('manifest summary runaway_sequence is %r, expected %r'
                        % (summary.get('runaway_sequence'), info['runaway']))
    r = info['recall']
    json_number = lambda x: x if math.isfinite(x) else oracle.f64_text(x)  # noqa: E731
    if r is None:
        want = dict.fromkeys(('recall_error', 'recall_error_cued', 'recall_errors', 'recall_winners', 'run_winners',
                              'recall_chain_broken_at', 'recall_identified'))
    else:
        want = {'recall_error': json_number(r['error']), 'recall_error_cued': json_number(r['cued']),
                'recall_errors': [json_number(e) for e in r['errors']], 'recall_winners': r['winners'],
                'run_winners': r['run_winners'], 'recall_chain_broken_at': r['chain'],
                'recall_identified': r['identified_count']}
    for key, value in want.items():
        if not same_numbers(summary.get(key, 'absent'), value):
            problems.append('manifest summary %s is %r, expected %r' % (key, summary.get(key, 'absent'), value))
    for out in m.get('outputs') or []:
        blob = ofiles.get(os.path.normpath(out.get('path', '')))
        if blob is None or out.get('size') != len(blob) or out.get('sha256') != hashlib.sha256(blob).hexdigest():
            problems.append('manifest output %r does not describe the file' % out)
    named = {args[i + 1] for i, a in enumerate(args) if a in ('--report', '--save', '--trace', '--curve')}
    if {o.get('path') for o in m.get('outputs') or []} != named:
        problems.append('manifest outputs %r, expected %r' % (m.get('outputs'), sorted(named)))
    return problems


# Doubles computed by the recall agree to this (relative); integers and texts exactly.
TOLERANCE = 1e-12


def same_number(a, b):
    """Two numbers of the summary, the curve or the manifest: doubles to TOLERANCE (nan with nan, an
    infinity with itself), anything else exactly."""
    if isinstance(a, float) or isinstance(b, float):
        if isinstance(a, bool) or isinstance(b, bool) or not isinstance(a, (int, float)) \
                or not isinstance(b, (int, float)):
            return False
        if a != a or b != b:
            return a != a and b != b
        return a == b or math.isclose(a, b, rel_tol=TOLERANCE, abs_tol=0.0)
    return a == b and type(a) is type(b)


def same_numbers(a, b):
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same_numbers(x, y) for x, y in zip(a, b))
    return same_number(a, b)


def double_text_problem(text):
    """Why a double's text is not as the batch runner writes one (the shortest text that reads
    back to it, nan for a NaN), or None."""
    try:
        value = float(text)
    except ValueError:
        return '%r is not a number' % text
    if oracle.f64_text(value) != text:
        return '%r is not the shortest text of its double (%s)' % (text, oracle.f64_text(value))
    return None


# The summary's lines whose values are doubles.
DOUBLE_LINES = ('recall error', 'recall error cued', 'recall errors')


def summary_problems(bout, oout):
    """The binary's summary against the model's, line by line: the recall's doubles to TOLERANCE
    (each in its shortest text), everything else exactly."""
    blines, olines = bout.split('\n'), oout.split('\n')
    if len(blines) != len(olines):
        return ['stdout %r, expected %r' % (bout, oout)]
    problems = []
    for b, o in zip(blines, olines):
        key, _, ovalues = o.partition(': ')
        bkey, _, bvalues = b.partition(': ')
        if key not in DOUBLE_LINES or bkey != key:
            if b != o:
                problems.append('stdout line %r, expected %r' % (b, o))
            continue
        btexts, otexts = bvalues.split(' '), ovalues.split(' ')
        wrong = [double_text_problem(t) for t in btexts]
        problems += ['stdout line %r: %s' % (b, w) for w in wrong if w]
        if not wrong.count(None) == len(wrong):
            continue
        if len(btexts) != len(otexts) or not all(same_number(float(x), float(y)) for x, y in zip(btexts, otexts)):
            problems.append('stdout line %r, expected %r' % (b, o))
    return problems


def curve_problems(blob, expected):
    """The binary's learning curve against the model's: the header and the integers exactly, the
    doubles to TOLERANCE."""
    if blob is None or expected is None:
        return ['present on one side only']
    blines, olines = blob.decode('utf-8', 'replace').split('\n'), expected.decode().split('\n')
    if len(blines) != len(olines) or blines[0] != olines[0]:
        return ['%d lines from %r, expected %d from %r' % (len(blines), blines[0], len(olines), olines[0])]
    problems = []
    for n, (b, o) in enumerate(zip(blines[1:], olines[1:]), 2):
        bf, of = b.split(','), o.split(',')
        if len(bf) != len(of):
            problems.append('line %d %r, expected %r' % (n, b, o))
            continue
        if not b:
            continue
        wrong = [w for w in (double_text_problem(t) for t in bf[1:3]) if w]
        if wrong:
            problems += ['line %d: %s' % (n, w) for w in wrong]
        elif bf[0] != of[0] or bf[3:] != of[3:] or not all(same_number(float(x), float(y))
                                                          for x, y in zip(bf[1:3], of[1:3])):
            problems.append('line %d %r, expected %r' % (n, b, o))
    return problems


def compare_run(where, args, bdir, odir, orc, info, earlier=()):
    """Every file of the two folders byte for byte, the manifest by its fields; returns the problems.
    earlier: the manifests of earlier stages, which only the binary's folder holds."""
    problems = []
    bs, os_ = snapshot(bdir), snapshot(odir)
    for name in earlier:
        bs.pop(name, None)
    described = dict(os_)
    if '--curve' in args:
        # Its doubles agree to TOLERANCE: the manifest describes the binary's own.
        name = os.path.normpath(args[args.index('--curve') + 1])
        bcurve, ocurve = bs.pop(name, None), os_.pop(name, None)
        if bcurve is not None:
            described[name] = bcurve
        if bcurve != ocurve:
            problems += ['%s: curve %s: %s' % (where, name, p) for p in curve_problems(bcurve, ocurve)]
    if '--manifest' in args and orc != 2:
        name = os.path.normpath(args[args.index('--manifest') + 1])
        blob = bs.pop(name, None)
        if blob is None:
            problems.append('%s: no manifest %s' % (where, name))
        else:
            problems += ['%s: %s' % (where, p) for p in manifest_problems(args, blob, orc, info, odir, described)]
    for fn in sorted(set(bs) | set(os_)):
        if bs.get(fn) != os_.get(fn):
            problems.append('%s: file %s differs: %s' % (where, fn, describe_bytes(bs.get(fn), os_.get(fn))))
    return problems


def run_tags(args, orc, oout, oerr, odir):
    """What a completed run exercised, for the closing line."""
    tags = set()
    if orc != 0:
        return tags
    if '--trace' in args:
        tags.add('trace')
        with open(os.path.join(odir, args[args.index('--trace') + 1]), 'rb') as fh:
            body = fh.read().split(b'\n', 1)[1]
        if b'nan' in body or b'inf' in body:
            tags.add('trace with nan or inf')
        for opt, tag in (('--noise', 'noise'), ('--no-train', 'training off')):
            if opt in args:
                tags.add('trace, ' + tag)
        mode = args[args.index('--mode') + 1] if '--mode' in args else 'continuous'
        tags.add('trace, ' + mode)
    if '--recall' in args:
        tags.add('recall')
        chain = re.search(r'^recall chain: (.*)$', oout, re.M)
        if chain and chain.group(1) != 'intact':
            tags.add('recall, chain broken')
        named = re.search(r'^recall identified: (\d+) of (\d+)$', oout, re.M)
        if named and named.group(1) != named.group(2):
            tags.add('recall, a step not identified')
        if re.search(r'^recall error cued: nan$', oout, re.M):
            tags.add('recall, one pattern or nan')
        if '--noise' in args:
            tags.add('recall, noise')
    if '--curve' in args:
        tags.add('curve')
    if 'overflowed' in oerr:
        tags.add('overflow')
    if 'ran away' in oerr:
        tags.add('runaway' + (', stopped' if '--stop-on-runaway' in args else ''))
    if '--manifest' in args:
        tags.add('manifest')
    return tags


def bad_option_shape(err):
    lines = err.splitlines(True)
    return (len(lines) >= 2 and lines[0].startswith('avalanche-batch: ')
            and ''.join(lines[1:]) == oracle.USAGE)


def run_experiment(job):
    binary, tmproot, (name, files, stages), keep = job
    d = tempfile.mkdtemp(prefix='exp-', dir=tmproot)
    bdir, odir = os.path.join(d, 'bin'), os.path.join(d, 'ref')
    problems, seen, manifests = [], [], set()
    try:
        for side in (bdir, odir):
            os.mkdir(side)
            for fn, blob in files.items():
                if blob is None:
                    os.mkdir(os.path.join(side, fn))
                    continue
                with open(os.path.join(side, fn), 'wb') as fh:
                    fh.write(blob)
        for n, args in enumerate(stages):
            where = 'stage %d: avalanche-batch %s' % (n + 1, ' '.join(args))
            try:
                p = subprocess.run([binary] + args, cwd=bdir, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120)
            except subprocess.TimeoutExpired:
                problems.append('%s: the binary did not finish' % where)
                break
            bout, berr = p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')
            info = {}
            # Without --seed the seed is the time of day's: the one the binary used, read from its
            # summary, so that a second turning between the two runs does not part them.
            said = re.search(r'^seed: (\d+)$', bout, re.M)
            oout, oerr, orc = oracle.batch(args, odir, info=info, clock_seed=int(said.group(1)) if said else None)
            seen.append((orc, tuple(sorted(set(oerr.splitlines()))) if orc != 2 else (),
                         run_tags(args, orc, oout, oerr, odir)))
            if p.returncode != orc:
                problems.append('%s: exit status %d, expected %d (stderr %r, expected %r)'
                                % (where, p.returncode, orc, berr[:300], oerr[:300]))
            problems += ['%s: %s' % (where, p) for p in summary_problems(bout, oout)]
            if orc == 2:
                if not bad_option_shape(berr):
                    problems.append('%s: stderr %r is not a reason line and the usage' % (where, berr[:300]))
            elif berr != oerr:
                problems.append('%s: stderr %r, expected %r' % (where, berr, oerr))
            problems += compare_run(where, args, bdir, odir, orc, info, manifests)
            if '--manifest' in args:
                manifests.add(os.path.normpath(args[args.index('--manifest') + 1]))
            if problems:
                break
    finally:
        if keep and problems:
            problems.append('kept in %s' % d)
        else:
            shutil.rmtree(d, ignore_errors=True)
    return name, problems, seen


# Ctrl-C in the middle of a long run: the run stops after the step it was in, and the
# report, the save and the summary still follow.  The step is read back from the
# summary's clock time and replayed by the model.

INTERRUPTS = [
    ('interrupt-training', {'i.dat': b'1 2 2 1 3\n1 0.5\n1 0\n0 1\n1 1\n'},
     ['--data', 'i.dat', '--new', '--mid', '3', '--seed', '31', '--sequences', '2000000000',
      '--report', 'r.rpt', '--save', 's.net', '--manifest', 'm.json']),
    ('interrupt-recall-noise', {'i.dat': b'1 1 1 2 4\n1\n1 0\n0 1\n1 1\n0 0\n'},
     ['--data', 'i.dat', '--new', '--mid', '2', '--seed', '32', '--sequences', '2000000000', '--no-train',
      '--noise', '0.3', '--report', 'r.rpt', '--save', 's.net', '--trace', 't.csv', '--recall', '--curve', 'c.csv',
      '--curve-every', '40']),
    ('interrupt-decay', {'i.dat': b'1 1 1 1 2\n1\n1\n0.5\n'},
     ['--data', 'i.dat', '--new', '--mid', '1', '--seed', '33', '--sequences', '2000000000',
      '--mode', 'decay', '--report', 'r.rpt', '--save', 's.net', '--trace', 't.csv', '--recall']),
]


def run_interrupt(job):
    binary, tmproot, (name, files, args), keep = job
    d = tempfile.mkdtemp(prefix='int-', dir=tmproot)
    bdir, odir = os.path.join(d, 'bin'), os.path.join(d, 'ref')
    problems, seen = [], []
    where = 'avalanche-batch %s, Ctrl-C during the run' % ' '.join(args)
    try:
        for side in (bdir, odir):
            os.mkdir(side)
            for fn, blob in files.items():
                with open(os.path.join(side, fn), 'wb') as fh:
                    fh.write(blob)
        p = subprocess.Popen([binary] + args, cwd=bdir, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        report = os.path.join(bdir, 'r.rpt')
        for _ in range(600):
            if p.poll() is not None or (os.path.exists(report) and os.path.getsize(report) > 200000):
                break
            time.sleep(0.01)
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
        try:
            bout, berr = p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return name, ['%s: the binary did not stop' % where], seen
        bout, berr = bout.decode('utf-8', 'replace'), berr.decode('utf-8', 'replace')
        m = re.search(r'^clock time: (\d+)$', bout, re.M)
        if p.returncode != 130 or not m:
            return name, ['%s: exit status %d, stdout %r, stderr %r' % (where, p.returncode, bout, berr[:300])], seen
        info = {}
        oout, oerr, orc = oracle.batch(args, odir, stop_after=int(m.group(1)), info=info)
        seen.append((orc, (), run_tags(args, orc, oout, oerr, odir)))
        problems += ['%s: %s' % (where, p) for p in summary_problems(bout, oout)]
        if berr != oerr:
            problems.append('%s: stderr %r, expected %r' % (where, berr[:300], oerr))
        problems += compare_run(where, args, bdir, odir, orc, info)
    finally:
        if keep and problems:
            problems.append('kept in %s' % d)
        else:
            shutil.rmtree(d, ignore_errors=True)
    return name, problems, seen


def dispatch(job):
    return run_interrupt(job) if job[2][0].startswith('interrupt-') else run_experiment(job)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('binary', help='path of avalanche-batch')
    ap.add_argument('--count', type=int, default=1000, help='random experiments (default 1000)')
    ap.add_argument('--seed', type=int, default=20240601, help='seed of the random experiments')
    ap.add_argument('--only', help='run only the experiments whose name contains this text')
    ap.add_argument('--keep', action='store_true', help='keep the directories of disagreeing experiments')
    ap.add_argument('--verbose', action='store_true', help='list the messages the runs met')
    ap.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)

    experiments = INTERRUPTS + fixed_experiments() + [random_experiment(a.seed, i) for i in range(a.count)]
    if a.only:
        experiments = [e for e in experiments if a.only in e[0]]
    tmproot = tempfile.mkdtemp(prefix='avalanche-differential-')
    agree = 0
    statuses, messages, tags = [0, 0, 0], set(), {}
    failures, xfail, xpass = [], [], []
    try:
        jobs = [(binary, tmproot, e, a.keep) for e in experiments]
        with ProcessPoolExecutor(max_workers=a.jobs) as pool:
            for name, problems, seen in pool.map(dispatch, jobs, chunksize=1):
                for rc, lines, met in seen:
                    statuses[0 if rc == 130 else rc] += 1  # a stopped run with the completed
                    for t in met:
                        tags[t] = tags.get(t, 0) + 1
                    messages.update(ln.rstrip('0123456789') for ln in lines)
                if name in EXPECTED_DISAGREEMENTS:
                    (xfail if problems else xpass).append((name, problems))
                elif problems:
                    failures.append((name, problems))
                else:
                    agree += 1
    finally:
        shutil.rmtree(tmproot, ignore_errors=True)

    for name, problems in xfail:
        print('expected disagreement %s: %s' % (name, EXPECTED_DISAGREEMENTS[name]))
        for line in problems:
            print('    ' + line)
    for name, problems in xpass:
        print('now agrees: %s (remove it from EXPECTED_DISAGREEMENTS once it agrees in every build)' % name)
    for name, problems in failures:
        print('DISAGREES: %s' % name)
        for line in problems:
            print('    ' + line)
    if a.verbose:
        print('messages met:')
        for m in sorted(messages):
            print('    %r' % m)
    print('%d of %d experiments agree; runs: %d completed, %d refused a file, %d refused an option; '
          '%d expected disagreements, %d now agreeing, %d failing'
          % (agree, len(experiments), statuses[0], statuses[1], statuses[2],
             len(xfail), len(xpass), len(failures)))
    print('completed runs met: ' + ', '.join('%d %s' % (tags[t], t) for t in sorted(tags)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
