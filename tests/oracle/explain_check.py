"""The step explained, held to the reference model: the Python module's explanation of every cell
at several steps of traced runs (training and recall, noise on and off, each run mode), against
the terms the model computes from the rules, float32 bit for bit, and their outcome against the
values avalanche-batch --trace wrote."""

import copy
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import avalanche_oracle as oracle  # noqa: E402

import numpy as np  # noqa: E402

import avalanche  # noqa: E402

f = oracle.f
MODES = {1: 'continuous', 2: 'decay', 3: 'pass'}
# A sequence of four patterns on a 3 by 2 grid, three input units.
DATA = b'1 3 3 2 4\n1 0.5 0.75\n' + b''.join(
    (' '.join('%g' % (((p * 6 + k) * 7 % 5) / 4.0) for k in range(6)) + '\n').encode() for p in range(4))
# The layers send to each other and learn fast.
PARAMS = ['--aval-threshold', '0.05', '--out-threshold', '0.05', '--aval-learning', '0.6', '--out-learning', '0.4']


# ---------------------------------------------------------------------------
# The explanation from the rules, on the model's network as the step begins.

def noise_draw(n, k):
    """The generator's draw for cell k of the step, and the noise made of it."""
    g = copy.copy(n)
    for _ in range(k):
        g.rand()
    r = g.rand()
    return r, f((r / 16383.0 - 1) * n.noiseLevel)


def terms(pairs, total=0.0):
    """The weighted terms (unit, activity, signal, weight), each added to the sum before it."""
    out = []
    for unit, activity, signal, weight in pairs:
        term = f(signal * weight)
        total = f(term + total)
        out.append({'unit': unit, 'activity': activity, 'signal': signal, 'weight': weight, 'term': term, 'sum': total})
    return out, total


def explain(before, p, layer, cell):
    """The dict of `layer`'s `cell` at step p of the model's network `before` (as the step begins)."""
    n = before
    after = copy.deepcopy(n)
    after.doNoise(p)
    after.doAvalancheActivity()
    competing = after.activity2[:n.midSize]
    after.findWinner(p)
    after.doGridActivity()
    if after.trainOn:
        after.doInputWeights()
        after.doGridWeights()
    d = {'layer': layer, 'cell': cell, 'clock': n.clockTime, 'pattern': p + 1, 'mode': MODES[n.runMode],
         'training': bool(n.trainOn), 'noise': bool(n.noiseOn)}
    P1, P2 = n.prevActivity1, n.prevActivity2
    if layer == 'input':
        v = n.activity1[cell]
        d.update(source='stimulus' if p == 0 else 'decay', rate=n.Activity, value=v,
                 next_decay=f(v * n.Activity), next=f(v - f(v * n.Activity)))
        if p == 0:
            d.update(previous=None, decay=None, decayed=None)
        else:
            decay = f(P1[cell] * n.Activity)
            d.update(previous=P1[cell], decay=decay, decayed=f(P1[cell] - decay))
    elif layer == 'avalanche':
        i = cell
        decay = f(P2[i] * n.Activity)
        decayed = f(n.activity2[i] - decay)
        d.update(before=n.activity2[i], previous=P2[i], rate=n.Activity, decay=decay, decayed=decayed,
                 threshold=n.Threshold)
        if n.runMode == 2:
            d.update(inputs=[], lateral=[], sum=None, activity=decayed)
        else:
            ins, total = terms([(j, P1[j], P1[j], n.weights1[i * n.inSize + j]) for j in range(n.inSize)])
            lat, total = terms([(m, P2[m], f(P2[m] - n.Threshold), n.avalWts[i * n.midSize + m])
                                for m in range(n.midSize) if m != i and P2[m] > n.Threshold], total)
            d.update(inputs=ins, lateral=lat, sum=total, activity=f(decayed + total))
        assert d['activity'] == competing[i] or math.isnan(competing[i])
        free = [u for u in range(n.midSize) if u not in n.winList]
        d.update(candidates=[(u, competing[u]) for u in free], winner=after.winner, won=after.winner == i,
                 on_win_list=i in n.winList, every_unit_won=not free)
        if n.runMode == 2:
            d.update(end='cleared', second_decay=None, lowered=None, clipped=False, value=0.0)
        elif after.winner == i:
            d.update(end='winner', second_decay=None, lowered=None, clipped=False, value=1.0)
        else:
            lowered = f(d['activity'] - decay)
            d.update(end='decayed', second_decay=decay, lowered=lowered, clipped=lowered < 0,
                     value=0.0 if lowered < 0 else lowered)
    elif layer == 'grid':
        k = cell
        decay = f(n.activity3[k] * n.Activity2)
        decayed = f(n.activity3[k] - decay)
        d.update(before=n.activity3[k], rate=n.Activity2, decay=decay, decayed=decayed, threshold=n.Threshold2,
                 pattern_value=None, drive=None, recall=[], sum=None, value=decayed)
        if n.runMode == 2:
            d['how'] = 'decay only'
        elif n.trainOn:
            drive = f(after.extPattern[k] - decayed)
            d.update(how='driven', pattern_value=after.extPattern[k], drive=drive, value=f(decayed + drive))
        else:
            rec, total = terms([(m, P2[m], f(P2[m] - n.Threshold2), n.weights2[k * n.midSize + m])
                                for m in range(n.midSize) if P2[m] > n.Threshold2])
            d.update(how='recalled', recall=rec, sum=total, value=f(decayed + total))
    elif layer == 'external':
        pattern = n.outpats[p * n.outSize + cell]
        d.update(pattern_value=pattern, level=None, draw=None, noise_value=None, sum=None, clipped=None, value=pattern)
        if n.noiseOn:
            r, noise = noise_draw(n, cell)
            s = f(pattern + noise)
            clipped = 'low' if s < 0 else 'high' if s > 1 else None
            d.update(level=n.noiseLevel, draw=r, noise_value=noise, sum=s, clipped=clipped,
                     value=0.0 if s < 0 else 1.0 if s > 1 else s)
    else:
        if layer == 'input_weights':
            to, frm = divmod(cell, n.inSize)
            w, post, pre = n.weights1[cell], after.activity2[to], P1[frm]
            thr, gain, forg = n.Threshold, n.Gain, n.Forgetting
        elif layer == 'grid_weights':
            to, frm = divmod(cell, n.midSize)
            w, post, pre = n.weights2[cell], after.activity3[to], P2[frm]
            thr, gain, forg = n.Threshold2, n.Gain2, n.Forgetting2
        else:
            to, frm = divmod(cell, n.midSize)
            w = n.avalWts[cell]
        learns = layer != 'lateral_weights'
        d.update({'to': to, 'from': frm, 'learns': learns, 'before': w, 'above': False, 'value': w})
        for key in ('forgetting_rate', 'forgetting', 'post', 'learning_rate', 'pre', 'threshold', 'gained', 'excess',
                    'learning', 'delta'):
            d[key] = None
        if learns and n.trainOn:
            forgetting = f(0.0 - f(w * forg))
            d.update(forgetting_rate=forg, forgetting=forgetting, post=post, learning_rate=gain, pre=pre,
                     threshold=thr, above=pre > thr, delta=forgetting)
            if pre > thr:
                gained, excess = f(post * gain), f(pre - thr)
                learning = f(gained * excess)
                d.update(gained=gained, excess=excess, learning=learning, delta=f(learning + forgetting))
            d['value'] = f(w + d['delta'])
    return d, after


# ---------------------------------------------------------------------------
# The model's network as avalanche-batch makes it, stepped.

def model(folder, argv):
    """The model's network of this command line just before its run (as oracle.batch makes it)."""
    o = oracle.parse_args(argv)
    n = oracle.Net()
    n.srand(o['--seed'])
    if '--net' in o:
        with open(os.path.join(folder, o['--net']), 'rb') as fh:
            assert n.ReadNetFile(fh.read()) == 0
        n.netDefined = 1
    with open(os.path.join(folder, o['--data']), 'rb') as fh:
        assert n.ReadDataFile(fh.read())
    if '--new' in o:
        n.x_mid, n.y_mid = 1, o.get('--mid', 10)
        n.recompute_sizes()
        n.InitializeNet()
        n.netDefined = 1
    for name, v in o['params'].items():
        setattr(n, name, v)
    if '--noise' in o:
        n.noiseOn, n.noiseLevel = 1, o['--noise']
    if '--no-train' in o:
        n.trainOn = 0
    n.runMode = o.get('--mode', 1)
    return n


def steps(n, sequences):
    """Each step of the run as (sequence, p, the network as the step begins), the network stepped on."""
    for s in range(1, sequences + 1):
        n.winList = [-1] * 10
        for j in range(n.inSize):
            n.prevActivity1[j] = 0.0
        for i in range(n.midSize):
            n.activity2[i] = n.prevActivity2[i] = 0.0
        n.applyStim()
        for p in range(n.numPatterns):
            yield s, p, copy.deepcopy(n)
            n.doNoise(p)
            n.doAvalancheActivity()
            n.findWinner(p)
            n.doGridActivity()
            if n.trainOn:
                n.doInputWeights()
                n.doGridWeights()
            n.clockTime = oracle.i32(n.clockTime + 1)
            n.movePreviousActivity()


# ---------------------------------------------------------------------------
# The module's network brought to the same step.

def module_at(folder, argv, sequence, p, data):
    """A network of the module that has just taken step p of sequence `sequence` of the command line's run."""
    o = oracle.parse_args(argv)
    if '--net' in o:
        net = avalanche.Network.load(os.path.join(folder, o['--net']), seed=o['--seed'])
    else:
        net = avalanche.Network(inputs=data.inputs, avalanche=o.get('--mid', 10), grid=data.grid, seed=o['--seed'])
    names = {'Activity': 'aval_activity', 'Threshold': 'aval_threshold', 'Forgetting': 'aval_forgetting',
             'Gain': 'aval_learning', 'Activity2': 'out_activity', 'Threshold2': 'out_threshold',
             'Forgetting2': 'out_forgetting', 'Gain2': 'out_learning'}
    net.params.update({names[k]: v for k, v in o['params'].items()})
    if '--noise' in o:
        net.noise = True
        net.params['noise_level'] = o['--noise']
    net.training = '--no-train' not in o
    net.mode = MODES[o.get('--mode', 1)]
    net.explaining = True
    if sequence > 1:
        net.run(data, sequence - 1)
    # The run's next sequence up to step p, by a sequence of its first p + 1 patterns.
    net.run(avalanche.Data(data.stimulus, data.patterns[:p + 1]), 1)
    return net


def traced(path):
    with open(path) as fh:
        head = fh.readline().strip().split(',')
        return head, [line.strip().split(',') for line in fh]


def bits(v):
    return struct.pack('<f', v)


def same(a, b):
    """Module's value a and the model's b: the same float32 bits (NaN as NaN), or equal."""
    if isinstance(a, (np.floating, float)) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or bits(a) == bits(b)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return all(k in a and same(a[k], b[k]) for k in b)
    if isinstance(a, (np.floating, float)) or isinstance(b, float):
        return False
    return a == b


CELLS = {'input': 'inSize', 'avalanche': 'midSize', 'grid': 'outSize', 'external': 'outSize'}


def index_of(n, layer, cell):
    """The module's index of the program's cell."""
    if layer in ('input', 'avalanche', 'grid', 'external'):
        rows = {'input': n.y_in, 'avalanche': n.y_mid}.get(layer, n.y_out)
        return divmod(cell, rows)
    if layer == 'input_weights':
        return divmod(cell, n.inSize)
    if layer == 'lateral_weights':
        return divmod(cell, n.midSize)
    k, m = divmod(cell, n.midSize)
    return (m,) + divmod(k, n.y_out)


def check(folder, batch, name, argv, sequences, wanted):
    """Every cell of every layer at the wanted steps (counted from 1) of the command line's run."""
    trace = os.path.join(folder, name + '.csv')
    env = {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}
    run = subprocess.run([batch] + argv + ['--sequences', str(sequences), '--trace', trace, '--quiet'], cwd=folder,
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        return ['%s: avalanche-batch failed: %s' % (name, run.stderr)]
    head, rows = traced(trace)
    data = avalanche.read_data(os.path.join(folder, 'data.dat'))
    failures = []
    for t, (s, p, before) in enumerate(steps(model(folder, argv), sequences), 1):
        if t not in wanted:
            continue
        row = dict(zip(head, rows[t - 1]))
        net = module_at(folder, argv, s, p, data)
        for layer in ('input', 'avalanche', 'grid', 'external', 'input_weights', 'lateral_weights', 'grid_weights'):
            count = {'input_weights': before.midSize * before.inSize, 'lateral_weights': before.midSize ** 2,
                     'grid_weights': before.outSize * before.midSize}.get(layer) or getattr(before, CELLS[layer])
            for cell in range(count):
                mine = net.explain(layer, index_of(before, layer, cell))
                theirs, after = explain(before, p, layer, cell)
                where = '%s: step %d, %s %d' % (name, t, layer, cell)
                if not same(mine, theirs):
                    keys = [k for k in theirs if k not in mine or not same(mine[k], theirs[k])]
                    failures.append('%s: %s differ: %r against the model\'s %r'
                                    % (where, keys, {k: mine.get(k) for k in keys}, {k: theirs[k] for k in keys}))
                    continue
                # The outcome is the traced value, and the network's own.
                column = {'input': 'in', 'avalanche': 'av', 'grid': 'out', 'external': 'ext'}.get(layer)
                if column:
                    text = row['%s%d' % (column, cell + 1)]
                    if oracle.f32_text(mine['value']) != text:
                        failures.append('%s: value %r, traced %s' % (where, mine['value'], text))
                else:
                    held = {'input_weights': net.input_weights, 'lateral_weights': net.lateral_weights,
                            'grid_weights': net.grid_weights}[layer][index_of(before, layer, cell)]
                    if not same(mine['value'], float(held)):
                        failures.append('%s: value %r, the network holds %r' % (where, mine['value'], held))
    return failures


def main():
    batch = sys.argv[1]
    folder = tempfile.mkdtemp(prefix='avalanche-explain-')
    try:
        with open(os.path.join(folder, 'data.dat'), 'wb') as fh:
            fh.write(DATA)
        new = ['--data', 'data.dat', '--new', '--mid', '4', '--seed', '7'] + PARAMS
        saved = subprocess.run([batch] + new + ['--sequences', '5', '--save', 'trained.net', '--quiet'], cwd=folder,
                               env={k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'})
        assert saved.returncode == 0
        recall = ['--data', 'data.dat', '--net', 'trained.net', '--seed', '9', '--no-train'] + PARAMS
        # Steps: the first, a sequence's second and last, the next sequence's first, the run's last.
        wanted = {1, 2, 4, 5, 11, 12}
        cases = [
            ('training', new, 3),
            ('training with noise', new + ['--noise', '0.3'], 3),
            ('recall', recall, 3),
            ('recall with noise', recall + ['--noise', '0.3'], 3),
            ('decay all activity', new + ['--mode', 'decay', '--noise', '0.2'], 3),
            ('one pass', recall + ['--mode', 'pass'], 1),
            ('more patterns than units', ['--data', 'data.dat', '--new', '--mid', '2', '--seed', '3'] + PARAMS, 3),
        ]
        failures = []
        for name, argv, sequences in cases:
            failures += check(folder, batch, name, argv, sequences, wanted)
        for line in failures[:30]:
            print(line)
        if failures:
            print('%d disagreements' % len(failures))
            return 1
        print('every cell of %d runs explained as the model explains it' % len(cases))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
