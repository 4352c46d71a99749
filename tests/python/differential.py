"""Differential test: the Python module against avalanche-batch on the batch runner's experiments.

Each experiment (the fixed ones and a few hundred seeded random ones of tests/oracle/differential.py:
new and loaded networks, traces, recall scores, overflowing weights, bad files; without the manifest,
which is the batch runner's own) runs through avalanche-batch and through the module, each in a
folder of its own: the network files, reports and traces must agree byte for byte, the module's
values must make the batch runner's summary, its exceptions and warnings the batch runner's
messages, and its per-step record the trace's values, bit for bit. A handful of experiments run
through the independent model too.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'oracle'))
import avalanche_oracle as oracle  # noqa: E402
import differential as experiments  # noqa: E402
import numpy as np  # noqa: E402

import avalanche  # noqa: E402

MODES = {1: 'continuous', 2: 'decay', 3: 'pass'}
PARAMETER_KEYS = {
    'Activity': 'aval_activity', 'Threshold': 'aval_threshold', 'Forgetting': 'aval_forgetting',
    'Gain': 'aval_learning', 'Activity2': 'out_activity', 'Threshold2': 'out_threshold',
    'Forgetting2': 'out_forgetting', 'Gain2': 'out_learning',
}
OVERFLOW_PREFIX = 'avalanche-batch: '
# The batch runner has its sanitizers' runtime linked in: not the one preloaded for the module.
BATCH_ENV = {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}


def without_manifest(args):
    """The command line without --manifest, which the module does not write."""
    out, i = [], 0
    while i < len(args):
        if args[i] == '--manifest' and i + 1 < len(args):
            i += 2
            continue
        out.append(args[i])
        i += 1
    return out


def options(args):
    """The batch runner's options as the model parses them; None for a command line the batch runner
    refuses (its usage errors have no counterpart here)."""
    try:
        return oracle.parse_args(args)
    except oracle.BadOption:
        return None


def summary_lines(net, seed, recall):
    """The batch runner's summary from the module's values; a line of doubles as (its name, values)."""
    lines = ['Network Size: (%d,%d) (%d,%d) (%d,%d)' % (net.inputs + net.avalanche + net.grid),
             'clock time: %d' % net.clock, 'training cycles: %d' % net.cycles,
             'winner: %d' % net.winner, 'seed: %d' % seed]
    if recall is not None:
        lines += [('recall error', [recall.error]), ('recall error cued', [recall.error_cued]),
                  ('recall errors', list(recall.errors)),
                  'recall winners: ' + ' '.join(str(w) for w in recall.winners),
                  'run winners: ' + ' '.join(str(w) for w in recall.run_winners),
                  'recall chain: ' + ('intact' if recall.chain_broken_at is None
                                      else 'broken at step %d' % recall.chain_broken_at),
                  'recall identified: %d of %d' % (recall.identified[1:].sum(), len(recall) - 1)]
    return lines


def module_stage(o):
    """Carries out the batch runner's options through the module in the working folder.
    Returns (summary lines or None, message lines, exit status, per-step record or None, recall or
    None)."""
    messages, lines, record, recall = [], None, None, None
    status = 0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        try:
            seed = o['--seed']
            if '--net' in o:
                net = avalanche.Network.load(o['--net'], seed=seed)
            data = avalanche.read_data(o['--data'])
            if '--new' in o:
                net = avalanche.Network(inputs=data.inputs, avalanche=(1, o.get('--mid', 10)), grid=data.grid,
                                        seed=seed)
            for name, value in o['params'].items():
                net.params[PARAMETER_KEYS[name]] = value
            if '--noise' in o:
                net.noise = True
                net.params.noise_level = o['--noise']
            if '--no-train' in o:
                net.training = False
            net.mode = MODES[o.get('--mode', 1)]
            run = net.run(data, sequences=o.get('--sequences', 1), report=o.get('--report'),
                          trace=o.get('--trace', False), record='--trace' in o,
                          curve_every=o.get('--curve-every', 1) if '--curve' in o else None,
                          stop_on_runaway='--stop-on-runaway' in o)
            record = run
            recall = net.recall() if '--recall' in o else None
            if recall is not None and not same_double(recall.error, net.recall_error()):
                raise AssertionError('recall_error() is not recall().error')
            if '--save' in o:
                net.save(o['--save'])
            if '--quiet' not in o:
                lines = summary_lines(net, seed, recall)
                if run.overflow:
                    lines.append('weights overflowed at sequence: %d' % run.overflow)
                if run.runaway_sequence:
                    lines.append('runaway at sequence: %d' % run.runaway_sequence)
        except (ValueError, OSError) as e:
            failure, status = str(e), 1
        else:
            failure = None
    for w in caught:
        text = str(w.message)
        messages.append(OVERFLOW_PREFIX + text if issubclass(w.category, RuntimeWarning) else text)
    if failure is not None:
        messages.append(failure)
        lines = None
    return lines, messages, status, record, recall


def same_double(a, b):
    """The module's double against the batch runner's (the one code: the same bits)."""
    return a == b or (np.isnan(a) and np.isnan(b))


def same_summary(batch_out, lines):
    """The batch runner's summary against the module's values; the recall's doubles by their values."""
    got = batch_out.splitlines()
    if lines is None:
        return got == []
    if len(got) != len(lines):
        return False
    for text, want in zip(got, lines):
        if isinstance(want, tuple):
            name, values = want
            if not text.startswith(name + ': '):
                return False
            told = [float(t) for t in text[len(name) + 2:].split(' ')]
            if len(told) != len(values) or not all(same_double(a, b) for a, b in zip(told, values)):
                return False
        elif text != want:
            return False
    return True


def same_recall(recall, model):
    """The module's whole recall against the model's: what the summary leaves out too (the nearest
    patterns, every step identified or not, the grids)."""
    if (recall is None) != (model is None):
        return 'a recall on one side only'
    if recall is None:
        return None
    if recall.nearest.tolist() != model['nearest'] or recall.identified.tolist() != model['identified']:
        return 'the nearest patterns %r %r, the model\'s %r %r' % (recall.nearest.tolist(), recall.identified.tolist(),
                                                                  model['nearest'], model['identified'])
    grids = np.array(model['grids'], dtype=np.float32).reshape(recall.grids.shape)
    same = (grids.view(np.uint32) == recall.grids.view(np.uint32)) | (np.isnan(grids) & np.isnan(recall.grids))
    if not same.all() or not all(same_double(a, b) for a, b in zip(recall.errors.tolist(), model['errors'])):
        return 'the recall\'s grids or errors differ from the model\'s'
    return None


def same_curve(curve_csv, run):
    """The batch runner's --curve file against the run's curve, point by point."""
    rows = [ln.split(',') for ln in curve_csv.decode().splitlines()]
    if rows[0] != list(run.curve.dtype.names):
        return 'the curve\'s columns %r, the module\'s %r' % (rows[0], run.curve.dtype.names)
    rows = rows[1:]
    if len(rows) != len(run.curve):
        return 'the curve file has %d points, the module\'s %d' % (len(rows), len(run.curve))
    for row, point in zip(rows, run.curve):
        chain = -1 if row[4] == '' else int(row[4])
        if (int(row[0]), int(row[3]), chain) != (point['sequence'], point['identified'], point['chain_broken_at']) \
                or not same_double(float(row[1]), point['recall_error']) \
                or not same_double(float(row[2]), point['recall_error_cued']):
            return 'the curve file\'s point %r, the module\'s %r' % (row, point)
    return None


def same_record(trace_csv, run):
    """The per-step record against the trace file's values, bit for bit (NaN as NaN)."""
    rows = [ln.split(',') for ln in trace_csv.decode().splitlines()]
    header, rows = rows[0], rows[1:]
    if len(rows) != len(run.winner):
        return 'the record has %d steps, the trace %d' % (len(run.winner), len(rows))
    if not rows:
        return None
    table = np.array(rows)
    for column, name in enumerate(('sequence', 'pattern', 'clock', 'winner')):
        if not np.array_equal(table[:, column].astype(np.int64), getattr(run, name)):
            return 'column %s differs' % name
    at = 4
    for name in ('input', 'avalanche', 'grid', 'external'):
        values = getattr(run, name)
        width = values.shape[1]
        want = table[:, at:at + width].astype(np.float32)
        # The trace writes every NaN as nan; other values read back to their very bits.
        same = (want.view(np.uint32) == values.view(np.uint32)) | (np.isnan(want) & np.isnan(values))
        if not same.all():
            return 'the %s values differ from the trace\'s columns %s...' % (name, header[at])
        at += width
    return None


def snapshot(d):
    return experiments.snapshot(d)


def compare_files(where, a, b, problems, names=('avalanche-batch', 'the module'), skip=()):
    sa, sb = snapshot(a), snapshot(b)
    for fn in skip:
        sa.pop(os.path.normpath(fn), None)
        sb.pop(os.path.normpath(fn), None)
    for fn in sorted(set(sa) | set(sb)):
        if sa.get(fn) != sb.get(fn):
            problems.append('%s: file %s differs between %s and %s: %s'
                            % (where, fn, names[0], names[1], experiments.describe_bytes(sa.get(fn), sb.get(fn))))


def prepare(side, files):
    os.mkdir(side)
    for fn, blob in files.items():
        if blob is None:
            os.mkdir(os.path.join(side, fn))
            continue
        with open(os.path.join(side, fn), 'wb') as fh:
            fh.write(blob)


def run_experiment(job):
    binary, tmproot, (name, files, stages), with_model, keep = job
    d = tempfile.mkdtemp(prefix='py-', dir=tmproot)
    bdir, mdir, odir = (os.path.join(d, s) for s in ('batch', 'module', 'model'))
    problems, overflowed, ran_away = [], 0, 0
    try:
        for side in (bdir, mdir) + ((odir,) if with_model else ()):
            prepare(side, files)
        for n, args in enumerate(stages):
            o = options(args)
            where = '%s stage %d: %s' % (name, n + 1, ' '.join(args))
            p = subprocess.run([binary] + args, cwd=bdir, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                               env=BATCH_ENV)
            bout, berr = p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')
            os.chdir(mdir)
            lines, messages, status, record, recall = module_stage(o)
            overflowed += any('overflowed' in m for m in messages)
            ran_away += any('ran away' in m for m in messages)
            if p.returncode != status:
                problems.append('%s: exit status %d, the module %d (%r)' % (where, p.returncode, status, messages))
            if not same_summary(bout, lines):
                problems.append('%s: summary %r, the module %r' % (where, bout, lines))
            if berr.splitlines() != messages:
                problems.append('%s: messages %r, the module %r' % (where, berr.splitlines(), messages))
            # The batch runner puts the trace in place after its save, the module at the end of run(),
            # which knows nothing of a save to come: after a failed save only the module has it.
            skip = (o['--trace'],) if '--trace' in o and status == 1 and messages and messages[-1].startswith(
                'Cannot open network file ' + o.get('--save', '')) else ()
            # The module keeps the curve in the Run: the batch runner's files are held to it.
            curve = tuple(s[s.index('--curve') + 1] for s in stages[:n + 1] if '--curve' in s)
            compare_files(where, bdir, mdir, problems, skip=skip + curve)
            if record is not None and '--trace' in o and not skip:
                with open(os.path.join(bdir, o['--trace']), 'rb') as fh:
                    why = same_record(fh.read(), record)
                if why:
                    problems.append('%s: %s' % (where, why))
            if record is not None and '--curve' in o and status == 0:
                with open(os.path.join(bdir, o['--curve']), 'rb') as fh:
                    why = same_curve(fh.read(), record)
                if why:
                    problems.append('%s: %s' % (where, why))
            if with_model:
                info = {}
                oout, oerr, orc = oracle.batch(args, odir, info=info)
                why = same_recall(recall, info.get('recall'))
                if why:
                    problems.append('%s: %s' % (where, why))
                if orc != status or not same_summary(oout, lines) or oerr.splitlines() != messages:
                    problems.append('%s: the model says %r %r (%d), the module %r %r (%d)'
                                    % (where, oout, oerr, orc, lines, messages, status))
                compare_files(where, odir, mdir, problems, ('the model', 'the module'), skip + curve)
            if problems:
                break
    finally:
        os.chdir(tmproot)
        if keep and problems:
            problems.append('kept in %s' % d)
        else:
            shutil.rmtree(d, ignore_errors=True)
    return name, problems, (overflowed, ran_away)


def runnable(stages):
    """Experiments of one runnable kind: every stage parses and names its seed (the batch runner's
    usage errors and the time of day have no counterpart here)."""
    for args in stages:
        o = options(args)
        if o is None or '--seed' not in o:
            return False
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('binary', help='path of avalanche-batch')
    ap.add_argument('--count', type=int, default=300, help='random experiments (default 300)')
    ap.add_argument('--seed', type=int, default=20240618, help='seed of the random experiments')
    ap.add_argument('--models', type=int, default=8, help='experiments also run through the model')
    ap.add_argument('--only', help='run only the experiments whose name contains this text')
    ap.add_argument('--keep', action='store_true', help='keep the folders of disagreeing experiments')
    ap.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)

    candidates = experiments.fixed_experiments() + [experiments.random_experiment(a.seed, i) for i in range(a.count)]
    chosen = []
    for name, files, stages in candidates:
        stages = [without_manifest(s) for s in stages]
        # The module keeps a curve in memory: the batch runner's refusals of a curve file have no
        # counterpart here.
        if runnable(stages) and not name.startswith('curve-'):
            chosen.append((name, files, stages))
    if a.only:
        chosen = [e for e in chosen if a.only in e[0]]
    # A handful through the model too, spread over the kinds of experiment, and every one that
    # recalls (the model's whole recall against the module's).
    step = max(1, len(chosen) // max(1, a.models))
    model = {e[0] for e in chosen[::step][:a.models]} | {e[0] for e in chosen if any('--recall' in s for s in e[2])}

    tmproot = tempfile.mkdtemp(prefix='avalanche-python-differential-')
    failures, traced, overflowed, ran_away = [], 0, 0, 0
    try:
        jobs = [(binary, tmproot, e, e[0] in model, a.keep) for e in chosen]
        traced = sum(1 for e in chosen for s in e[2] if '--trace' in s)
        curves = sum(1 for e in chosen for s in e[2] if '--curve' in s)
        recalls = sum(1 for e in chosen for s in e[2] if '--recall' in s)
        with ProcessPoolExecutor(max_workers=a.jobs) as pool:
            for name, problems, (overflows, runaways) in pool.map(run_experiment, jobs, chunksize=4):
                overflowed += overflows
                ran_away += runaways
                if problems:
                    failures.append((name, problems))
    finally:
        shutil.rmtree(tmproot, ignore_errors=True)
    for name, problems in failures:
        print('DISAGREES: %s' % name)
        for line in problems:
            print('    ' + line)
    print('%d of %d experiments agree between the module and avalanche-batch (%d stages traced, %d recalled, '
          '%d with a curve, %d with overflowing weights, %d running away, %d also through the model)'
          % (len(chosen) - len(failures), len(chosen), traced, recalls, curves, overflowed, ran_away, len(model)))
    return 1 if failures or not chosen else 0


if __name__ == '__main__':
    sys.exit(main())
