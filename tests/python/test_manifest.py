"""Tests of Network.run(manifest=...): the batch runner's manifest, its rerun repeated by the batch
runner to the same bytes, and the runs it cannot repeat, each with its note."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
import numpy as np  # noqa: E402

import avalanche  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LETTERS = os.path.join(HERE, '..', '..', 'examples', 'letters.dat')
BATCH = os.environ.get('AVALANCHE_BATCH')
# The batch runner has its sanitizers' runtime linked in: not the one preloaded for the module.
BATCH_ENV = {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}


def read(path):
    with open(path, 'rb') as fh:
        return fh.read()


def load(path):
    with open(path) as fh:
        return json.load(fh)


def keys(value, prefix=''):
    """Every key of a JSON object, nested ones as a.b."""
    found = set()
    for k, v in value.items():
        found.add(prefix + k)
        if isinstance(v, dict):
            found |= keys(v, prefix + k + '.')
    return found


class Folder(unittest.TestCase):
    """Each test in a scratch folder of its own, which is the working directory."""

    def setUp(self):
        self.old = os.getcwd()
        self.dir = tempfile.mkdtemp(prefix='avalanche-manifest-')
        os.chdir(self.dir)
        shutil.copy(LETTERS, 'letters.dat')

    def tearDown(self):
        os.chdir(self.old)
        shutil.rmtree(self.dir, ignore_errors=True)

    def batch(self, args):
        p = subprocess.run([BATCH] + args, env=BATCH_ENV, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout


def new_network(data):
    net = avalanche.Network(inputs=data.inputs, avalanche=8, grid=data.grid, seed=3)
    net.params.out_learning = 0.5
    net.params.aval_threshold = 1 / 3  # a parameter whose shortest text is long
    net.mode = 'decay'
    return net


def loaded_network(data):
    avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=9).save('start.net')
    net = avalanche.Network.load('start.net', seed=5)
    net.noise = True
    net.params.noise_level = 0.25
    return net


@unittest.skipUnless(BATCH, 'AVALANCHE_BATCH names the batch runner')
class Rerun(Folder):

    def test_the_batch_runner_repeats_the_run_to_the_same_bytes(self):
        for name, make, extra in [('new', new_network, {}),
                                  ('loaded', loaded_network, {'report': 'r.rpt', 'trace': 't.csv'}),
                                  ('untrained', loaded_network, {'stop_on_runaway': True})]:
            with self.subTest(name):
                for f in ('r.rpt', 't.csv'):
                    if os.path.exists(f):
                        os.remove(f)
                data = avalanche.read_data('letters.dat')
                net = make(data)
                if name == 'untrained':
                    net.training = False
                net.run(data, sequences=7, manifest='m.json', **extra)
                net.save('py.net')
                m = load('m.json')
                self.assertIsNotNone(m['rerun'], m.get('rerun_note'))
                self.assertNotIn('rerun_note', m)
                report = read('r.rpt') if 'report' in extra else None
                trace = read('t.csv') if 'trace' in extra else None
                out = self.batch(m['rerun'] + ['--save', 'b.net', '--recall'])
                self.assertEqual(read('b.net'), read('py.net'))
                if report is not None:
                    self.assertEqual(read('r.rpt'), report * 2)  # appended again
                if trace is not None:
                    self.assertEqual(read('t.csv'), trace)
                recall = net.recall()
                self.assertIn('clock time: %d\n' % net.clock, out)
                self.assertIn('winner: %d\n' % net.winner, out)
                self.assertIn('recall error: %r\n' % recall.error, out)
                self.assertIn('recall winners: %s\n' % ' '.join(map(str, recall.winners)), out)

    def test_the_manifests_keys_are_the_batch_runners_for_the_same_run(self):
        for name, make in [('new', new_network), ('loaded', loaded_network)]:
            with self.subTest(name):
                data = avalanche.read_data('letters.dat')
                net = make(data)
                net.save('before.net')
                net.run(data, sequences=3, manifest='m.json')
                m = load('m.json')
                self.batch(m['rerun'] + ['--manifest', 'b.json', '--quiet'])
                b = load('b.json')
                # A new network's starting .net form is hashed here; the batch runner has no file of it.
                differ = {'inputs.net.path', 'inputs.net.size', 'inputs.net.sha256'} if name == 'new' else set()
                self.assertEqual(keys(m) ^ keys(b), differ)
                self.assertEqual(m['program'], 'avalanche.Network.run')
                for key in ('version', 'commit', 'tree_modified', 'kernel_path', 'working_directory', 'seed',
                            'parameters', 'summary', 'outcome', 'message', 'exit_status'):
                    self.assertEqual(m[key], b[key], key)
                self.assertEqual(m['inputs']['data'], b['inputs']['data'])
                self.assertEqual(m['rerun'], b['rerun'][:-3])
                # The network's .net form before the run.
                start = m['inputs']['net']
                self.assertEqual((start['size'], start['sha256']),
                                 (len(read('before.net')), hashlib.sha256(read('before.net')).hexdigest()))
                if name == 'loaded':
                    self.assertEqual(start['path'], os.path.abspath('start.net'))
                else:
                    self.assertEqual(m['inputs']['new'], b['inputs']['new'])
                    self.assertIsNone(start['path'])


class Refused(Folder):

    def test_runs_the_batch_runner_cannot_repeat_have_a_null_rerun_and_a_note(self):
        def changed_new(data):
            net = new_network(data)
            w = net.input_weights.copy()
            w[0, 0] = 0.5
            net.input_weights = w
            return net, data, {}

        def run_before(data):
            net = loaded_network(data)
            net.run(data)
            return net, data, {}

        def run_and_changed(data):
            net, data, extra = run_before(data)
            net.params.update(out_learning=0.5)  # a setting: the earlier run is what counts
            return net, data, extra

        def run_new(data):
            net = new_network(data)
            net.run(data)
            return net, data, {}

        def two_columns(data):
            return avalanche.Network(inputs=data.inputs, avalanche=(2, 4), grid=data.grid, seed=1), data, {}

        def arrays(data):
            return new_network(data), avalanche.Data(data.stimulus, data.patterns), {}

        def data_changed(data):
            with open('letters.dat', 'a') as fh:
                fh.write('\n')
            return new_network(data), data, {}

        def stopped(data):
            return new_network(data), data, {'stop': lambda done: done == 2}

        cases = [
            (changed_new, 'the network was changed in Python after it was made'),
            (run_before, 'the network has run since it was loaded'),
            (run_and_changed, 'the network has run since it was loaded'),
            (run_new, 'the network has run since it was made'),
            (two_columns, "the batch runner makes a new network's avalanche layer of one column, not 2"),
            (arrays, 'the data was made in Python, not read from a file'),
            (data_changed, 'the data file changed after it was read: ' + os.path.join(self.dir, 'letters.dat')),
            (stopped, 'the run was ended by its stop callable after 2 sequences'),
        ]
        for make, note in cases:
            with self.subTest(note):
                shutil.copy(LETTERS, 'letters.dat')
                net, data, extra = make(avalanche.read_data('letters.dat'))
                net.run(data, sequences=4, manifest='m.json', **extra)
                m = load('m.json')
                self.assertIsNone(m['rerun'])
                self.assertEqual(m['rerun_note'], note)
                self.assertEqual(m['outcome'], 'stopped' if make is stopped else 'completed')

    def test_data_made_in_python_is_hashed_as_its_data_file(self):
        data = avalanche.read_data('letters.dat')
        made = avalanche.Data(data.stimulus, data.patterns)
        new_network(data).run(made, manifest='m.json')
        made.save('made.dat')
        facts = load('m.json')['inputs']['data']
        self.assertEqual(facts, {'path': None, 'size': len(read('made.dat')),
                                 'sha256': hashlib.sha256(read('made.dat')).hexdigest()})

    def test_a_failed_run_writes_its_manifest_and_raises(self):
        data = avalanche.read_data('letters.dat')
        with self.assertRaises(OSError):
            new_network(data).run(data, report='no/such/folder/r.rpt', manifest='m.json')
        m = load('m.json')
        self.assertEqual((m['outcome'], m['exit_status']), ('failed', 1))
        self.assertIn('no/such/folder/r.rpt', m['message'])
        with self.assertRaises(ValueError):
            new_network(data).run(data, report='m.json', manifest='m.json')

    def test_a_manifest_that_cannot_be_written_raises_after_the_run(self):
        data = avalanche.read_data('letters.dat')
        net = new_network(data)
        os.mkdir('folder')
        with self.assertRaisesRegex(OSError, 'cannot write the manifest folder'):
            net.run(data, sequences=2, manifest='folder')
        self.assertEqual(net.cycles, 2)


if __name__ == '__main__':
    unittest.main()
