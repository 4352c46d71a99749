"""Tests of the Python module: files, exceptions, arrays, networks taking turns, callbacks, Ctrl-C."""

import copy
import errno
import json
import os
import pydoc
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
EXAMPLES = os.path.join(ROOT, 'examples')
NETWORKS = os.path.join(ROOT, 'fuzz', 'corpus', 'netfile')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'oracle'))
import avalanche_oracle as oracle  # noqa: E402
import numpy as np  # noqa: E402

import avalanche  # noqa: E402

BATCH = os.environ.get('AVALANCHE_BATCH')
# The batch runner has its sanitizers' runtime linked in: not the one preloaded for the module.
BATCH_ENV = {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}
SMALL = b'1 3 2 2 2\n1 0 0.5\n1 0\n0 1\n0 1\n1 0\n'
# The sanitizers' allocator ends the process when memory runs out, rather than raise.
SANITIZED = 'asan' in os.environ.get('LD_PRELOAD', '')


def read(path):
    with open(path, 'rb') as fh:
        return fh.read()


def write(path, blob):
    with open(path, 'wb') as fh:
        fh.write(blob)


def open_files(folder):
    """The files of folder this process holds open (a trace being written shows as its folder's
    '#N (deleted)')."""
    names = []
    for fd in os.listdir('/proc/self/fd'):
        try:
            target = os.readlink(os.path.join('/proc/self/fd', fd))
        except OSError:
            continue
        if target.startswith(folder + os.sep):
            names.append(target)
    return names


def child(test, code, cwd='.'):
    """Runs code in a Python of its own (the module on its path); its last line of output, as JSON."""
    p = subprocess.run([sys.executable, '-c', code], cwd=cwd, capture_output=True, text=True, timeout=120)
    test.assertEqual(p.returncode, 0, p.stderr)
    return json.loads(p.stdout.splitlines()[-1])


class Folder(unittest.TestCase):
    """Each test in a scratch folder of its own, which is the working directory."""

    def setUp(self):
        self.old = os.getcwd()
        self.dir = tempfile.mkdtemp(prefix='avalanche-python-')
        os.chdir(self.dir)

    def tearDown(self):
        os.chdir(self.old)
        shutil.rmtree(self.dir, ignore_errors=True)

    def letters(self):
        return avalanche.read_data(os.path.join(EXAMPLES, 'letters.dat'))


class Files(Folder):
    def test_examples_read_as_their_text_says(self):
        for name in sorted(os.listdir(EXAMPLES)):
            if not name.endswith('.dat'):
                continue
            with self.subTest(name):
                words = read(os.path.join(EXAMPLES, name)).split()
                xi, yi, xo, yo, count = (int(w) for w in words[:5])
                values = np.array(words[5:5 + xi * yi + count * xo * yo], dtype=np.float32)
                d = avalanche.read_data(os.path.join(EXAMPLES, name))
                self.assertEqual((d.inputs, d.grid, len(d)), ((xi, yi), (xo, yo), count))
                # Text goes row by row; the arrays are [column, row].
                np.testing.assert_array_equal(d.stimulus, values[:xi * yi].reshape(yi, xi).T)
                np.testing.assert_array_equal(d.patterns,
                                              values[xi * yi:].reshape(count, yo, xo).transpose(0, 2, 1))
                self.assertEqual(d.patterns.dtype, np.float32)
                self.assertFalse(d.patterns.flags.writeable)
                net = avalanche.Network(inputs=d.inputs, avalanche=10, grid=d.grid, seed=5)
                run = net.run(d, sequences=3, trace=True)
                self.assertEqual((run.steps, net.clock, net.cycles), (3 * count, 3 * count, 3))
                self.assertEqual(run.grid.shape, (3 * count, xo * yo))

    def test_the_letters_as_the_batch_runner_runs_them(self):
        if not BATCH:
            self.skipTest('AVALANCHE_BATCH names no batch runner')
        letters = os.path.join(EXAMPLES, 'letters.dat')
        out = subprocess.run([BATCH, '--data', letters, '--new', '--seed', '7', '--sequences', '40',
                              '--out-learning', '0.5', '--report', 'b.rpt', '--save', 'b.net', '--recall'],
                             capture_output=True, check=True, text=True, env=BATCH_ENV).stdout
        d = avalanche.read_data(letters)
        net = avalanche.Network(inputs=d.inputs, avalanche=10, grid=d.grid, seed=7)
        net.params.out_learning = 0.5
        net.run(d, 40, report='m.rpt')
        recall = net.recall_error()
        net.save('m.net')
        self.assertEqual(read('b.net'), read('m.net'))
        self.assertEqual(read('b.rpt'), read('m.rpt'))
        self.assertIn('winner: %d\n' % net.winner, out)
        self.assertIn('recall error: %r\n' % recall, out)

    def test_shipped_networks(self):
        for name, message in [('small.net', None), ('big.net', None),
                              ('truncated.net', 'Cannot read network file header.'),
                              ('type5.net', 'This is not an AVALANCHE network file. Please try again.'),
                              ('oversize.net', 'Network file sizes are invalid; try another file.')]:
            with self.subTest(name):
                path = os.path.join(NETWORKS, name)
                if message:
                    with self.assertRaises(ValueError) as caught:
                        avalanche.Network.load(path)
                    self.assertEqual(str(caught.exception), message)
                    continue
                net = avalanche.Network.load(path, seed=3)
                blob = read(path)
                header = struct.unpack('<32i', blob[:128])
                self.assertEqual(net.inputs + net.avalanche + net.grid, header[2:8])
                self.assertEqual(net.cycles, header[10])
                mid, cells = net.avalanche[0] * net.avalanche[1], net.grid[0] * net.grid[1]
                grid = np.frombuffer(blob, '<f4', cells * mid, 168).reshape(cells, mid)
                np.testing.assert_array_equal(net.grid_weights.transpose(1, 2, 0).reshape(cells, mid), grid)
                net.save('again.net')
                self.assertEqual(read('again.net'), blob[:len(read('again.net'))])
                self.assertEqual(net.clock, 0)
                self.assertTrue(np.all(net.grid_activity == 0))

    def test_long_paths_reach_their_files(self):
        deep = os.path.join(self.dir, 'a' * 60, 'b' * 60)
        os.makedirs(deep)
        write(os.path.join(deep, 'small.dat'), SMALL)
        d = avalanche.read_data(os.path.join(deep, 'small.dat'))
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        net.run(d, 2, report=os.path.join(deep, 'r.rpt'), trace=os.path.join(deep, 't.csv'))
        net.save(os.path.join(deep, 'n.net'))
        again = avalanche.Network.load(os.path.join(deep, 'n.net'))
        np.testing.assert_array_equal(again.grid_weights, net.grid_weights)
        self.assertEqual(sorted(os.listdir(deep)), ['n.net', 'r.rpt', 'small.dat', 't.csv'])
        with self.assertRaises(FileNotFoundError) as caught:
            avalanche.Network.load(os.path.join(deep, 'missing.net'))
        self.assertEqual(str(caught.exception), 'Cannot open network file ' + os.path.join(deep, 'missing.net'))
        with self.assertRaises(OSError):
            net.save(os.path.join(deep, 'c' * 70 + '.net'))
        with self.assertRaises(ValueError):
            net.run(d, report=os.path.join(deep, 'r.rpt'), trace=os.path.join(deep, '..', 'b' * 60, 'r.rpt'))
        self.assertEqual(read(os.path.join(deep, 'r.rpt')).count(b'CURRENT TIME'), 4)

    def test_the_last_part_of_a_long_path_has_at_most_54_characters(self):
        deep = os.path.join(self.dir, 'a' * 60)
        os.makedirs(deep)
        data = avalanche.Data([1, 0, 0.5], [[[1, 0], [0, 1]], [[0, 1], [1, 0]]])
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        for length, fits in [(54, True), (55, False)]:
            for what, ending in [('network', '.net'), ('report', '.rpt')]:
                path = os.path.join(deep, 'c' * (length - 4) + ending)
                call = (lambda: net.save(path)) if what == 'network' else (lambda: net.run(data, report=path))
                with self.subTest(what=what, length=length):
                    if fits:
                        call()
                        self.assertTrue(os.path.exists(path))
                        continue
                    with self.assertRaises(OSError) as caught:
                        call()
                    self.assertEqual((caught.exception.errno, str(caught.exception)),
                                     (errno.ENAMETOOLONG, 'File name too long for the program (its last part may '
                                                          'have at most 54 characters): ' + path))
                    self.assertFalse(os.path.exists(path))
        self.assertEqual(avalanche.Network.load(os.path.join(deep, 'c' * 50 + '.net')).avalanche, (1, 3))
        self.assertEqual(read(os.path.join(deep, 'c' * 50 + '.rpt')).count(b'CURRENT TIME'), 2)

    def test_failed_writes_raise_oserror_with_the_systems_error_number(self):
        # Files may grow to 2,048 bytes: the network file of letters.dat, its second report block
        # and its trace do not fit.
        got = child(self, r'''
import json, resource, signal, avalanche
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
data = avalanche.read_data(%r)
net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
resource.setrlimit(resource.RLIMIT_FSIZE, (2048, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
out = []
for call in (lambda: net.save('n.net'), lambda: net.run(data, 3, report='r.rpt'),
             lambda: net.run(data, 3, trace='t.csv')):
    try:
        call()
        out.append(None)
    except OSError as e:
        out.append([type(e).__name__, e.errno, str(e)])
print(json.dumps(out))
''' % os.path.join(EXAMPLES, 'letters.dat'))
        self.assertEqual([g and g[:2] for g in got], [['OSError', errno.EFBIG]] * 3)
        self.assertEqual([g[2] for g in got[1:]], [' Cannot write report file r.rpt: File too large; report closed.',
                                                   'Cannot write trace file t.csv: File too large'])
        self.assertEqual(sorted(os.listdir('.')), ['r.rpt'])
        self.assertEqual(read('r.rpt').count(b'CURRENT TIME'), 1)  # whole blocks only

    def test_data_from_arrays_runs_as_its_file(self):
        write('small.dat', SMALL)
        from_file = avalanche.read_data('small.dat')
        from_arrays = avalanche.Data([1, 0, 0.5], [[[1, 0], [0, 1]], [[0, 1], [1, 0]]])
        np.testing.assert_array_equal(from_arrays.patterns, from_file.patterns)
        self.assertEqual((from_arrays.inputs, from_arrays.path), ((1, 3), None))
        runs = []
        for d in (from_file, from_arrays):
            net = avalanche.Network(inputs=(1, 3), avalanche=2, grid=(2, 2), seed=9)
            runs.append(net.run(d, 5, trace=True).grid)
        np.testing.assert_array_equal(runs[0], runs[1])

    def test_more_than_ten_patterns_warn_and_keep_ten(self):
        write('many.dat', b'1 1 1 1 12\n1\n' + b'1 0 ' * 6)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            d = avalanche.read_data('many.dat')
        self.assertEqual(len(d), 10)
        self.assertEqual([str(w.message) for w in caught], [' Too many patterns in file. Only 10 will be used. '])


class Refusals(Folder):
    def test_files_raise_the_programs_messages(self):
        write('small.dat', SMALL)
        write('bad.dat', b'1 3 2 2 3\n1 0 .5\n1 0 0 1\n1 1 1 1\n1 0')
        os.mkdir('folder')
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        cases = [
            (lambda: avalanche.read_data('nothere.dat'), FileNotFoundError, ' Cannot open data file nothere.dat'),
            (lambda: avalanche.read_data('folder'), IsADirectoryError,
             ' Cannot open data file folder: not a regular file (a folder)'),
            (lambda: avalanche.read_data('bad.dat'), ValueError, 'Error reading sequence pattern number 2'),
            (lambda: avalanche.Network.load('nothere.net'), FileNotFoundError, 'Cannot open network file nothere.net'),
            (lambda: avalanche.Network.load('small.dat'), ValueError, 'Cannot read network file header.'),
            (lambda: net.save('nodir/x.net'), FileNotFoundError,
             'Cannot open network file nodir/x.net: No such file or directory'),
            (lambda: net.save('folder'), OSError, 'Cannot open network file folder: not a regular file (a folder)'),
            (lambda: net.run('small.dat', report='nodir/r.rpt'), FileNotFoundError,
             ' Cannot open report file nodir/r.rpt: No such file or directory'),
            (lambda: net.run('small.dat', trace='nodir/t.csv'), FileNotFoundError,
             'Cannot open trace file nodir/t.csv: No such file or directory'),
            (lambda: avalanche.Network(grid=(2, 2), inputs=3).run(self.letters()), ValueError,
             'Data file dimensions do not match current network; try again.'),
        ]
        for call, kind, message in cases:
            with self.subTest(message):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertEqual(str(caught.exception), message)
        self.assertEqual(sorted(os.listdir('.')), ['bad.dat', 'folder', 'small.dat'])
        self.assertEqual(net.clock, 0)

    def test_no_two_of_data_report_and_trace_name_one_file(self):
        write('mine.dat', SMALL)
        write('r.rpt', b'earlier report\n')
        os.mkdir('sub')
        os.symlink('mine.dat', 'link.dat')
        os.link('mine.dat', 'hard.dat')
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        mine = avalanche.read_data('mine.dat')
        cases = [
            ('mine.dat', {'trace': 'mine.dat'}, 'data and trace name the same file: mine.dat'),
            ('mine.dat', {'report': 'mine.dat'}, 'data and report name the same file: mine.dat'),
            (mine, {'report': './mine.dat', 'trace': 't.csv'}, 'data and report name the same file: ./mine.dat'),
            ('mine.dat', {'trace': 'link.dat'}, 'data and trace name the same file: link.dat'),
            ('link.dat', {'report': 'sub/../hard.dat'}, 'data and report name the same file: sub/../hard.dat'),
            ('mine.dat', {'report': 'r.rpt', 'trace': os.path.abspath('r.rpt')},
             'report and trace name the same file: ' + os.path.abspath('r.rpt')),
            ('mine.dat', {'report': 'new.rpt', 'trace': 'sub/../new.rpt'},
             'report and trace name the same file: sub/../new.rpt'),
        ]
        for data, files, message in cases:
            with self.subTest(message):
                with self.assertRaises(ValueError) as caught:
                    net.run(data, 2, **files)
                self.assertEqual(str(caught.exception), message)
        self.assertEqual(sorted(os.listdir('.')), ['hard.dat', 'link.dat', 'mine.dat', 'r.rpt', 'sub'])
        self.assertEqual((read('mine.dat'), read('r.rpt'), net.clock), (SMALL, b'earlier report\n', 0))
        # Data of no file, and files apart, are free to go.
        arrays = avalanche.Data(mine.stimulus, mine.patterns)
        net.run(arrays, 1, report='mine.rpt', trace='mine.csv')
        net.run('mine.dat', 1, report='sub/mine.dat')
        self.assertEqual(net.clock, 4)

    def test_values_out_of_range_are_refused_before_anything_runs(self):
        write('small.dat', SMALL)
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        before = (net.params.values(), net.input_weights.tobytes(), net.mode, net.seed)
        refused = [
            lambda: avalanche.Network(inputs=(1, 11)), lambda: avalanche.Network(inputs=(3, 4)),
            lambda: avalanche.Network(avalanche=0), lambda: avalanche.Network(avalanche=(2, 6)),
            lambda: avalanche.Network(grid=(11, 1)), lambda: avalanche.Network(grid=(1, 2, 3)),
            lambda: avalanche.Network(seed=65536), lambda: avalanche.Network(seed=-1),
            lambda: setattr(net.params, 'aval_learning', 1.0),
            lambda: setattr(net.params, 'out_threshold', -0.01),
            lambda: setattr(net.params, 'noise_level', float('nan')),
            lambda: setattr(net.params, 'aval_activity', 0.99999999),  # 1 in single precision
            lambda: net.params.update(aval_learning=0.5, out_learning=2),
            lambda: setattr(net, 'params', {'aval_learning': 0.5, 'bogus': 0.1}),
            lambda: setattr(net, 'mode', 'fast'), lambda: setattr(net, 'seed', 70000),
            lambda: net.run('small.dat', sequences=0, report='r.rpt'),
            lambda: net.run('small.dat', sequences=2 ** 31, report='r.rpt'),
            lambda: setattr(net, 'input_weights', np.zeros((3, 2))),
            lambda: setattr(net, 'grid_weights', np.zeros((4, 3))),
            lambda: avalanche.Data(np.zeros(11), np.zeros((1, 2, 2))),
            lambda: avalanche.Data(np.zeros(3), np.zeros((11, 2, 2))),
            lambda: avalanche.Data(np.zeros(3), np.zeros((1, 9, 2))),
        ]
        for n, call in enumerate(refused):
            with self.subTest(n):
                with self.assertRaises((ValueError, KeyError)):
                    call()
        for n, call in enumerate([lambda: net.run('small.dat', sequences=1.5), lambda: net.run(42),
                                  lambda: net.run('small.dat', stop=3), lambda: setattr(net.params, 'gain', 'x'),
                                  lambda: avalanche.Network(seed=True)]):
            with self.subTest('type %d' % n):
                with self.assertRaises((TypeError, AttributeError)):
                    call()
        self.assertEqual((net.params.values(), net.input_weights.tobytes(), net.mode, net.seed), before)
        self.assertEqual((net.clock, os.path.exists('r.rpt')), (0, False))
        self.assertIn('aval_learning takes a value with 0 <= value < 1, not 1.0',
                      self.message(lambda: setattr(net.params, 'aval_learning', 1.0)))
        self.assertIn('sequences must be from 1 to 2147483647, not 0', self.message(lambda: net.run('small.dat', 0)))

    def message(self, call):
        try:
            call()
        except (ValueError, TypeError) as e:
            return str(e)
        return ''


class Interface(Folder):
    def test_help_answers_for_everything(self):
        classes = (avalanche.Network, avalanche.Data, avalanche.Run, avalanche.Recall, avalanche.Parameters)
        for thing in (avalanche,) + classes:
            self.assertTrue(thing.__doc__ and len(thing.__doc__) > 80, thing)
        for cls in classes:
            for name, member in vars(cls).items():
                if name.startswith('_'):
                    continue
                with self.subTest('%s.%s' % (cls.__name__, name)):
                    self.assertTrue(getattr(member, '__doc__', None), name)
        self.assertTrue(avalanche.read_data.__doc__.startswith('read_data(path) -> Data'))
        text = pydoc.render_doc(avalanche.Network)
        for word in ('grid_weights', 'recall_error', 'recall(data=None) -> Recall',
                     'run(data, sequences=1, report=None, trace=False, stop=None, record=None, curve_every=None, '
                     'stop_on_runaway=False, manifest=None, skip_repeats=True)'):
            self.assertIn(word, text)
        # What each number of a recall means, and why step 0 is not cued.
        for word in ('error_cued', 'never cued', 'chain_broken_at', 'identified', 'nearest', 'grids'):
            self.assertIn(word, avalanche.Recall.__doc__)
        self.assertIn('structured array', avalanche.Run.__doc__)

    def test_arrays_have_the_layers_shapes_and_write_back_explicitly(self):
        net = avalanche.Network(inputs=(2, 5), avalanche=(2, 3), grid=(4, 3), seed=11)
        self.assertEqual((net.inputs, net.avalanche, net.grid), ((2, 5), (2, 3), (4, 3)))
        shapes = {'input_weights': (6, 10), 'lateral_weights': (6, 6), 'grid_weights': (6, 4, 3),
                  'input_activity': (2, 5), 'avalanche_activity': (2, 3), 'grid_activity': (4, 3),
                  'external_pattern': (4, 3)}
        for name, shape in shapes.items():
            with self.subTest(name):
                a = getattr(net, name)
                self.assertEqual((a.shape, a.dtype), (shape, np.float32))
                with self.assertRaises(ValueError):
                    a[(0,) * a.ndim] = 1
        grid = np.arange(72, dtype=np.float32).reshape(6, 4, 3)
        net.grid_weights = grid
        net.input_weights = np.full((6, 10), 0.5)
        net.grid_activity = np.ones((4, 3))
        np.testing.assert_array_equal(net.grid_weights, grid)
        net.save('n.net')
        blob = read('n.net')
        # In the file: cell k = x * rows + y, then unit m, k * units + m.
        cells = np.frombuffer(blob, '<f4', 72, 168).reshape(12, 6)
        self.assertEqual(cells[1 * 3 + 2, 4], grid[4, 1, 2])
        self.assertTrue(np.all(np.frombuffer(blob, '<f4', 60, 168 + 4 * 72) == 0.5))

    def test_parameters_by_name(self):
        net = avalanche.Network(seed=1)
        self.assertEqual(list(net.params), ['aval_activity', 'aval_threshold', 'aval_forgetting', 'aval_learning',
                                            'out_activity', 'out_threshold', 'out_forgetting', 'out_learning',
                                            'noise_level'])
        self.assertEqual(dict(net.params), {'aval_activity': np.float32(0.5), 'aval_threshold': np.float32(0.3),
                                            'aval_forgetting': np.float32(0.1), 'aval_learning': np.float32(0.35),
                                            'out_activity': np.float32(0.95), 'out_threshold': np.float32(0.25),
                                            'out_forgetting': np.float32(0.1), 'out_learning': np.float32(0.05),
                                            'noise_level': np.float32(0)})
        net.params.aval_learning = 0.5
        net.params['out_learning'] = np.float64(0.25)
        net.params.update({'noise_level': 0.125}, out_threshold=0)
        other = avalanche.Network(seed=1)
        other.params = net.params
        self.assertEqual(other.params, dict(net.params))
        self.assertEqual((other.params['aval_learning'], other.params.noise_level), (0.5, 0.125))
        self.assertEqual((net.mode, net.training, net.noise), ('continuous', True, False))

    def test_a_seed_repeats_a_network(self):
        a = avalanche.Network(seed=None)
        self.assertTrue(0 <= a.seed <= 65535)
        b = avalanche.Network(seed=a.seed)
        np.testing.assert_array_equal(a.grid_weights, b.grid_weights)
        c = a.copy()
        copy.deepcopy(a).initialize()
        a.initialize()
        self.assertFalse(np.array_equal(a.grid_weights, c.grid_weights))
        np.testing.assert_array_equal(c.grid_weights, b.grid_weights)


class Runs(Folder):
    def test_overflowed_weights_are_told_with_training_on_and_off(self):
        write('small.dat', SMALL)
        for training, weight, overflow in [(True, np.inf, 1), (False, np.inf, 1), (False, 2.0, None)]:
            with self.subTest(training=training, weight=weight):
                net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
                weights = net.grid_weights.copy()
                weights[2, 1, 0] = weight
                net.grid_weights, net.training = weights, training
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter('always')
                    run = net.run('small.dat', 3)
                self.assertEqual(run.overflow, overflow)
                self.assertEqual(run.runaway_sequence, overflow)
                # Both first found after sequence 1: the overflow is told first, as the batch runner does.
                # (Learning makes the infinite weight NaN.)
                self.assertEqual([(w.category, str(w.message)) for w in caught],
                                 [(RuntimeWarning, 'the weights overflowed (a weight became infinite or NaN) at '
                                                   'sequence 1'),
                                  (RuntimeWarning, 'the network ran away at sequence 1: the largest magnitude in its '
                                                   'grid weights is %s (above 1e6, or not finite)'
                                                   % ('nan' if training else 'inf'))]
                                 if overflow else [])

    def test_stop_is_asked_after_each_sequence_but_the_last(self):
        write('small.dat', SMALL)
        for mode, sequences, asked in [('continuous', 4, [1, 2, 3]), ('continuous', 1, []), ('pass', 5, [])]:
            with self.subTest(mode=mode, sequences=sequences):
                net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
                net.mode = mode
                seen = []
                run = net.run('small.dat', sequences, stop=lambda done: seen.append(done))
                self.assertEqual((seen, run.sequences, run.stopped), (asked, len(asked) + 1, False))

    def test_recall_scores_each_step_against_the_stored_patterns(self):
        letters = self.letters()
        net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=1)
        net.params.update(out_learning=0.7, out_forgetting=0.02, out_threshold=0.5)
        net.run(letters, 30)
        for noise in (False, True):
            with self.subTest(noise=noise):
                net.noise, net.params.noise_level = noise, 0.5
                r = net.recall()
                L = len(letters)
                self.assertEqual((len(r), r.errors.dtype, r.grids.dtype, r.grids.shape),
                                 (L, np.float64, np.float32, (L, 8, 8)))

                def mean(grid, pattern):  # in double precision, in cell order
                    total = 0.0
                    for g, p in zip(grid.ravel().tolist(), pattern.ravel().tolist()):
                        total += abs(g - p)
                    return total / grid.size
                means = np.array([[mean(g, p) for p in letters.patterns] for g in r.grids])
                np.testing.assert_array_equal(r.errors, means.diagonal())
                total = 0.0
                for e in r.errors[1:].tolist():
                    total += e
                self.assertEqual((r.error, r.error_cued), (net.recall_error(), total / (L - 1)))
                # The lowest of equal means: the A of step 2 is pattern 0's A, and counts as identified.
                np.testing.assert_array_equal(r.nearest, [int(np.flatnonzero(m == m.min())[0]) for m in means])
                np.testing.assert_array_equal(r.identified, means.diagonal() <= means.min(axis=1))
                self.assertEqual((r.nearest[2], r.nearest[4], bool(r.identified[2])), (0, 0, True))
                np.testing.assert_array_equal(r.run_winners, net.win_list[:L])
                self.assertEqual(r.chain_broken_at, None)
                self.assertEqual(r.error_cued < r.error, True)
        # Its own data by default; other data only on the copy.
        backwards = avalanche.Data(letters.stimulus, letters.patterns[::-1])
        self.assertNotEqual(net.recall(backwards).error, net.recall().error)
        one = avalanche.Data(letters.stimulus, letters.patterns[:1])
        self.assertTrue(np.isnan(net.recall(one).error_cued))
        self.assertRegex(repr(net.recall()), r'^<avalanche.Recall steps=9 error=0\.\d+ error_cued=0\.\d+ '
                                             r'chain=intact identified=\d of 8>$')

    def test_a_run_draws_its_learning_curve_without_changing_itself(self):
        letters = self.letters()
        made = []
        for curve_every in (None, 3):
            net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=4)
            net.params.out_learning = 0.6
            net.noise, net.params.noise_level = True, 0.2
            run = net.run(letters, 10, trace=True, curve_every=curve_every)
            net.save('%s.net' % curve_every)
            made.append((net, run))
        (plain, alone), (net, run) = made
        self.assertIsNone(alone.curve)
        np.testing.assert_array_equal(alone.grid, run.grid)
        self.assertEqual(read('None.net'), read('3.net'))
        self.assertEqual(plain.recall().errors.tolist(), net.recall().errors.tolist())
        curve = run.curve
        self.assertEqual(curve.dtype.names, ('sequence', 'recall_error', 'recall_error_cued', 'identified',
                                             'chain_broken_at'))
        self.assertEqual(curve['sequence'].tolist(), [3, 6, 9, 10])
        last = net.recall()
        self.assertEqual(curve[-1].tolist(), (10, last.error, last.error_cued, int(last.identified[1:].sum()),
                                              -1 if last.chain_broken_at is None else last.chain_broken_at))
        # A stop that ends the run between two points gives the last one.
        net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=4)
        run = net.run(letters, 10, curve_every=3, stop=lambda done: done == 4)
        self.assertEqual(run.curve['sequence'].tolist(), [3, 4])
        for bad, error in [(0, ValueError), (True, TypeError), ('3', TypeError)]:
            with self.subTest(curve_every=bad), self.assertRaises(error):
                net.run(letters, 2, curve_every=bad)

    def test_a_network_that_runs_away_is_told_and_may_end_the_run(self):
        # A stimulus above 1 and input learning without forgetting: the input weights grow past 1e6.
        data = avalanche.Data(np.full((1, 3), 2.0), np.array([[[1, 0], [0, 1]], [[0, 1], [1, 0]]]))
        net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        net.params.update(aval_learning=0.35, aval_forgetting=0)
        start = net.copy()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            run = net.run(data, 20, curve_every=5)
        away = run.runaway_sequence
        self.assertEqual((away, run.overflow, run.sequences), (12, None, 20))
        self.assertEqual([w.category for w in caught], [RuntimeWarning])
        self.assertRegex(str(caught[0].message), r'^the network ran away at sequence 12: the largest magnitude in '
                                                 r'its (input weights|avalanche activities) is [0-9.e+]+ \(above 1e6, '
                                                 r'or not finite\)$')
        stopped = start.run(data, 20, curve_every=5, stop_on_runaway=True)
        self.assertEqual((stopped.sequences, stopped.runaway_sequence, stopped.curve['sequence'][-1]),
                         (away, away, away))
        self.assertIn('runaway_sequence=%d curve>' % away, repr(stopped))

    def test_a_run_that_repeats_itself_ends_as_the_whole_run_would(self):
        # The letters' network falls into a cycle of one sequence or two, or (without output
        # forgetting) none; the cycle's both phases.
        letters = self.letters()
        arrays = ('input_weights', 'lateral_weights', 'grid_weights', 'input_activity', 'avalanche_activity',
                  'grid_activity', 'external_pattern', 'win_list')

        def new(seed, forgetting):
            net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=seed)
            net.params.update(out_learning=0.1, out_forgetting=forgetting)
            return net

        for seed, forgetting, sequences, skipped in [(1, 0.1, 1000, (113, 1)), (5, 0.1, 1000, (122, 2)),
                                                     (5, 0.1, 1001, (122, 2)), (1, 0, 1000, None)]:
            with self.subTest(seed=seed, forgetting=forgetting, sequences=sequences):
                net, whole = new(seed, forgetting), new(seed, forgetting)
                run, stepped = net.run(letters, sequences), whole.run(letters, sequences, skip_repeats=False)
                self.assertEqual(run.repeats_skipped_from, skipped)
                self.assertIsNone(stepped.repeats_skipped_from)
                self.assertEqual((run.sequences, run.steps), (stepped.sequences, stepped.steps))
                self.assertEqual((net.clock, net.cycles, net.winner), (whole.clock, whole.cycles, whole.winner))
                for name in arrays:
                    self.assertEqual(np.asarray(getattr(net, name)).tobytes(),
                                     np.asarray(getattr(whole, name)).tobytes(), name)
                self.assertEqual(net.recall().errors.tobytes(), whole.recall().errors.tobytes())
                net.save('skipped.net')
                whole.save('whole.net')
                self.assertEqual(read('skipped.net'), read('whole.net'))
        # Nothing is skipped where a sequence must be seen: noise, a stop, a curve, a trace, a report.
        noisy = new(1, 0.1)
        noisy.noise = True
        self.assertIsNone(noisy.run(letters, 300).repeats_skipped_from)
        for kind, options in [('stop', {'stop': lambda done: False}), ('curve', {'curve_every': 50}),
                              ('trace', {'trace': True}), ('report', {'report': 'r.rpt'})]:
            with self.subTest(kind):
                self.assertIsNone(new(1, 0.1).run(letters, 300, **options).repeats_skipped_from)
        self.assertEqual(new(1, 0.1).run(letters, 300).repeats_skipped_from, (113, 1))

    def test_recall_of_other_data_leaves_the_network_as_it_was(self):
        letters = self.letters()
        backwards = avalanche.Data(letters.stimulus, letters.patterns[::-1])
        net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=3)
        net.params.out_learning = 0.5
        net.run(letters, 10)
        net.save('before.net')
        own = net.recall_error()
        self.assertNotEqual(net.recall_error(backwards), own)
        self.assertEqual(net.recall_error(), own)
        net.save('after.net')
        self.assertEqual(read('after.net'), read('before.net'))
        # Its next run goes on from its own sequence as if the recall had not been.
        again = avalanche.Network.load('before.net', seed=3)
        again.params.out_learning = 0.5
        np.testing.assert_array_equal(net.run(letters, 2, trace=True).grid, again.run(letters, 2, trace=True).grid)

    def test_a_trace_file_is_written_as_the_run_goes_and_its_values_kept_when_asked(self):
        letters = self.letters()
        runs = {}
        for trace, record in [('t.csv', None), ('k.csv', True), (True, None), (True, False)]:
            net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=2)
            runs[trace, record] = net.run(letters, 3, trace=trace, record=record)
        self.assertEqual(read('t.csv'), read('k.csv'))
        self.assertIsNone(runs['t.csv', None].grid)
        self.assertIsNone(runs[True, False].grid)
        np.testing.assert_array_equal(runs['k.csv', True].grid, runs[True, None].grid)
        self.assertEqual([len(run) for run in runs.values()], [27] * 4)
        # The memory of a long run with a trace file stays that of the run alone.
        grown = child(self, r'''
import json
import avalanche
def peak():
    return next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:'))
data = avalanche.read_data(%r)
net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=2)
net.run(data, 10)
with open('/proc/self/clear_refs', 'w') as fh:
    fh.write('5')  # the peak back to the memory in use now
before = peak()
net.run(data, 5000, trace='long.csv')
print(json.dumps(peak() - before))
''' % os.path.join(EXAMPLES, 'letters.dat'))
        # Kept in memory, the 45,000 steps' values would take 26 MB.
        self.assertLess(grown, 10 * 1024, 'kilobytes')


def trained(name, data, seed, sequences, noise=0.0, steps=1):
    """A network trained alone, in runs of `steps` sequences."""
    net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=seed)
    if noise:
        net.noise, net.params.noise_level = True, noise
    record = []
    for _ in range(sequences // steps):
        record.append(net.run(data, steps, trace=True).grid)
    net.save(name)
    return net, np.concatenate(record)


class TakingTurns(Folder):
    def test_two_networks_interleaved_give_their_runs_alone(self):
        letters = self.letters()
        count = avalanche.read_data(os.path.join(EXAMPLES, 'count.dat'))
        alone_a, record_a = trained('alone-a.net', letters, 1, 20)
        alone_b, record_b = trained('alone-b.net', count, 2, 20, noise=0.2)
        a = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=1)
        b = avalanche.Network(inputs=count.inputs, avalanche=10, grid=count.grid, seed=2)
        b.noise, b.params.noise_level = True, 0.2
        runs_a, runs_b = [], []
        for _ in range(20):
            runs_a.append(a.run(letters, 1, trace=True).grid)
            b.grid_weights  # looks in between
            runs_b.append(b.run(count, 1, trace=True).grid)
            a.recall_error(letters)
        a.save('a.net')
        b.save('b.net')
        self.assertEqual(read('a.net'), read('alone-a.net'))
        self.assertEqual(read('b.net'), read('alone-b.net'))
        np.testing.assert_array_equal(np.concatenate(runs_a), record_a)
        np.testing.assert_array_equal(np.concatenate(runs_b), record_b)
        self.assertEqual((a.clock, a.winner, b.clock, b.winner),
                         (alone_a.clock, alone_a.winner, alone_b.clock, alone_b.winner))
        self.assertEqual(b.recall_error(), alone_b.recall_error())

    def test_a_stop_callback_may_use_other_networks_and_change_its_own(self):
        letters = self.letters()
        count = avalanche.read_data(os.path.join(EXAMPLES, 'count.dat'))
        # Alone: 3 sequences, a higher learning rate, 3 more.
        alone = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=4)
        first = alone.run(letters, 3, trace=True).grid
        alone.params.out_learning = 0.5
        second = alone.run(letters, 3, trace=True).grid
        alone.save('alone.net')

        net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=4)
        other = avalanche.Network(inputs=count.inputs, avalanche=10, grid=count.grid, seed=8)
        other_before = other.grid_weights
        seen = []

        def stop(done):
            seen.append((done, net.clock, other.recall_error(count)))
            avalanche.read_data(os.path.join(EXAMPLES, 'bar.dat'))
            other.save('other.net')
            with self.assertRaises(RuntimeError):
                other.run(count)
            if done == 3:
                net.params.out_learning = 0.5
            return done == 6

        run = net.run(letters, 10, trace=True, stop=stop)
        net.save('net.net')
        self.assertEqual(read('net.net'), read('alone.net'))
        np.testing.assert_array_equal(run.grid, np.concatenate([first, second]))
        self.assertEqual((run.sequences, run.stopped, [s[:2] for s in seen]),
                         (6, True, [(d, 9 * d) for d in range(1, 7)]))
        np.testing.assert_array_equal(other.grid_weights, other_before)
        self.assertEqual(other.clock, 0)

    def test_an_error_in_the_stop_callback_stops_the_run_and_is_raised(self):
        write('small.dat', SMALL)
        # A KeyboardInterrupt is the user's Ctrl-C: the trace of the steps taken is kept, as the
        # batch runner keeps it; any other error leaves an earlier trace as it was.
        for error, trace_kept in [(LookupError, False), (MemoryError, False), (KeyboardInterrupt, True)]:
            with self.subTest(error.__name__):
                write('t.csv', b'earlier trace\n')
                write('r.rpt', b'')
                net = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)

                def stop(done):
                    if done == 2:
                        raise error('from the callback')
                    return False

                with self.assertRaises(error):
                    net.run('small.dat', 5, report='r.rpt', trace='t.csv', stop=stop)
                self.assertEqual((net.clock, net.cycles), (4, 2))
                self.assertEqual(open_files(self.dir), [])
                self.assertEqual(read('r.rpt').count(b'CURRENT TIME'), 4)
                self.assertEqual(read('t.csv').count(b'\n') if trace_kept else read('t.csv'),
                                 5 if trace_kept else b'earlier trace\n')
                self.assertEqual(net.run('small.dat', 1, report='r.rpt').sequences, 1)
                self.assertEqual(avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2)).run('small.dat').steps, 2)
                self.assertEqual(read('r.rpt').count(b'CURRENT TIME'), 6)

    def test_memory_running_out_leaves_the_module_usable(self):
        if SANITIZED:
            self.skipTest('the sanitizers\' allocator ends the process when memory runs out')
        write('small.dat', SMALL)
        write('t.csv', b'earlier trace\n')
        # The address space filled up to a few megabytes, then a run that keeps its every step.
        got = child(self, r'''
import json, os, resource, sys
sys.path.insert(0, %r)
from test_module import open_files
import avalanche
data = avalanche.read_data(%r)
net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
size = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:')) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), hard))
filler = []
try:
    while True:
        filler.append(bytearray(1 << 20))
except MemoryError:
    pass
del filler[-4:]
try:
    net.run(data, 10 ** 6, report='r.rpt', trace='t.csv', record=True)
    error = None
except MemoryError as e:
    error = str(e)
del filler
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
out = [error, open_files(os.getcwd()), net.clock, open('r.rpt', 'rb').read().count(b'CURRENT TIME')]
out.append(net.run(data, 2, report='r.rpt').steps)
out.append(avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2)).run('small.dat', 1, trace=True).steps)
out.append(open('r.rpt', 'rb').read().count(b'CURRENT TIME') - net.clock)
print(json.dumps(out))
''' % (HERE, os.path.join(EXAMPLES, 'letters.dat')))
        error, still_open, clock, blocks, steps, other_steps, blocks_missing = got
        self.assertEqual((error, still_open), ("not enough memory to keep the run's record", []))
        self.assertGreater(clock, 0)
        self.assertEqual((blocks, steps, other_steps, blocks_missing), (clock, 18, 2, 0))
        self.assertEqual(read('t.csv'), b'earlier trace\n')
        self.assertEqual(sorted(os.listdir('.')), ['r.rpt', 'small.dat', 't.csv'])


class Threads(Folder):
    def test_other_threads_go_on_during_a_run_and_are_refused_the_networks(self):
        letters = self.letters()
        alone = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=6)
        # A run of about 0.3 s, whatever the build's speed.
        began = time.monotonic()
        alone.copy().run(letters, 200)
        sequences = max(200, int(200 * 0.3 / (time.monotonic() - began)))
        alone.run(letters, sequences)
        alone.save('alone.net')
        net = avalanche.Network(inputs=letters.inputs, avalanche=10, grid=letters.grid, seed=6)
        other = avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2), seed=1)
        write('small.dat', SMALL)
        elsewhere = 'a network is running in another thread: one call at a time'
        calls = [(lambda: other.clock, elsewhere), (lambda: other.params.aval_learning, elsewhere),
                 (lambda: setattr(other, 'training', False), elsewhere), (lambda: other.save('other.net'), elsewhere),
                 (lambda: avalanche.read_data('small.dat'), elsewhere),
                 (lambda: avalanche.Network(inputs=(1, 3), avalanche=3, grid=(2, 2)), elsewhere),
                 (lambda: other.recall_error('small.dat'), elsewhere)]
        # Each call of the other thread: when, and None (done) or whether it was refused as it should be.
        attempts, others = [], []
        done = threading.Event()

        def count():
            n = 0
            while not done.is_set():
                call, message = calls[n % len(calls)]
                n += 1
                at = time.monotonic()
                try:
                    call()
                    attempts.append((at, None))
                except RuntimeError as e:
                    attempts.append((at, str(e) == message))
                except Exception as e:  # noqa: BLE001 (the test says what it was)
                    others.append(repr(e))
                time.sleep(0.001)

        counter = threading.Thread(target=count)
        counter.start()
        try:
            time.sleep(0.01)
            start = time.monotonic()
            net.run(letters, sequences, skip_repeats=False)  # every sequence stepped: a long run
            end = time.monotonic()
        finally:
            done.set()
            counter.join()
        during = [refused for at, refused in attempts if start < at < end]
        self.assertGreater(len(during), 10, 'the other thread ran %d times in a run of %.3f s' % (len(during),
                                                                                                  end - start))
        # A call or two at the edges may come before the run begins or after it ends.
        self.assertLessEqual(during.count(None), 2, during)
        self.assertNotIn(False, during)
        self.assertEqual(others, [])
        net.save('net.net')
        self.assertEqual(read('net.net'), read('alone.net'))


CHILD = r'''
import resource, signal, sys
import avalanche
# A run the signal missed ends at a report of 1 GB, not on a full disk.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30 if hard == resource.RLIM_INFINITY else min(1 << 30, hard), hard))
data = avalanche.read_data('i.dat')
net = avalanche.Network(inputs=data.inputs, avalanche=3, grid=data.grid, seed=31)
print('ready', flush=True)
try:
    net.run(data, sequences=2 ** 31 - 1, report='r.rpt')
except KeyboardInterrupt:
    net.save('s.net')
    print(net.clock, net.cycles, net.winner, flush=True)
    net.run(data, 2)
    sys.exit(0)
sys.exit(3)
'''


class CtrlC(Folder):
    def test_ctrl_c_stops_after_the_current_step(self):
        data = b'1 2 2 1 3\n1 0.5\n1 0\n0 1\n1 1\n'
        os.mkdir('child')
        os.mkdir('model')
        write('child/i.dat', data)
        write('model/i.dat', data)
        child = subprocess.Popen([sys.executable, '-c', CHILD], cwd='child', stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(child.stdout.readline(), 'ready\n')
            for _ in range(1000):
                if os.path.exists('child/r.rpt') and os.path.getsize('child/r.rpt') > 100000:
                    break
                time.sleep(0.01)
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=60)
        finally:
            if child.poll() is None:
                child.kill()
        self.assertEqual(child.returncode, 0, err)
        clock, cycles, winner = (int(v) for v in out.split())
        report = read('child/r.rpt')
        self.assertEqual(report.count(b'CURRENT TIME'), clock)
        self.assertTrue(report.endswith(b' ') and b'CURRENT TIME IS %d ' % (clock - 1) in report)
        # The model stopped during the same step writes the same report and network.
        out, _, status = oracle.batch(['--data', 'i.dat', '--new', '--mid', '3', '--seed', '31', '--sequences',
                                       '2000000000', '--report', 'r.rpt', '--save', 's.net'], 'model',
                                      stop_after=clock)
        self.assertEqual(status, 130)
        self.assertIn('clock time: %d\ntraining cycles: %d\nwinner: %d\n' % (clock, cycles, winner), out)
        self.assertEqual(read('model/s.net'), read('child/s.net'))
        self.assertEqual(read('model/r.rpt'), report)


if __name__ == '__main__':
    unittest.main()
