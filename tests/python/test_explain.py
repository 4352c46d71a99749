"""Tests of Network.explain and Network.explaining: what is kept and when, the dict, the refusals."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
import numpy as np  # noqa: E402

import avalanche  # noqa: E402

LETTERS = os.path.join(ROOT, 'examples', 'letters.dat')
LAYERS = ('input', 'avalanche', 'grid', 'external', 'input_weights', 'lateral_weights', 'grid_weights')


def network(seed=1, **settings):
    data = avalanche.read_data(LETTERS)
    net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=seed)
    net.explaining = True
    for name, value in settings.items():
        setattr(net, name, value)
    return net, data


def bits(v):
    return np.float32(v).tobytes()


class Explaining(unittest.TestCase):
    def test_off_by_default_and_kept_by_a_copy(self):
        data = avalanche.read_data(LETTERS)
        net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
        self.assertFalse(net.explaining)
        net.run(data, 1)
        with self.assertRaisesRegex(RuntimeError, 'explaining = True'):
            net.explain('avalanche', 0)
        net.explaining = True
        self.assertTrue(net.copy().explaining)
        # Set after the run: the run's last step was not kept.
        with self.assertRaisesRegex(RuntimeError, 'no kept step'):
            net.explain('avalanche', 0)
        net.run(data, 1)
        self.assertEqual(net.explain('avalanche', 0)['clock'], net.clock - 1)
        # A copy is the same network: its last step is the same one.
        self.assertEqual(net.copy().explain('grid', (1, 2))['value'], net.explain('grid', (1, 2))['value'])
        # A recall, and a run's learning curve, are no steps of the network's: its last step stays.
        before = net.explain('avalanche', 3)
        for _ in range(9):  # more than the steps of runs kept
            net.recall()
        self.assertEqual(net.explain('avalanche', 3), before)
        net.run(data, 2, curve_every=1)
        self.assertEqual(net.explain('avalanche', 0)['clock'], net.clock - 1)

    def test_every_cell_ends_at_the_networks_value(self):
        for settings in ({}, {'noise': True}, {'training': False}, {'mode': 'decay'}):
            with self.subTest(**settings):
                net, data = network(**settings)
                net.params['noise_level'] = 0.2
                net.run(data, 3)
                arrays = {'input': None, 'avalanche': net.avalanche_activity, 'grid': net.grid_activity,
                          'external': net.external_pattern, 'input_weights': net.input_weights,
                          'lateral_weights': net.lateral_weights, 'grid_weights': net.grid_weights}
                for layer, array in arrays.items():
                    shape = (net.inputs if layer == 'input' else array.shape)
                    for index in np.ndindex(*shape):
                        e = net.explain(layer, index)
                        if array is not None:
                            self.assertEqual(bits(e['value']), bits(array[index]), (layer, index))
                        else:
                            # An input unit: its value during the step, then decayed to the network's.
                            self.assertEqual(bits(e['next']), bits(net.input_activity[index]), index)

    def test_networks_in_turn_keep_their_own_last_steps(self):
        a, data = network(seed=1)
        b, _ = network(seed=2)
        a.run(data, 2)
        b.run(data, 1)
        b.recall_error()
        self.assertEqual(a.explain('avalanche', 3)['clock'], 2 * 9 - 1)
        self.assertEqual(b.explain('avalanche', 3)['clock'], 9 - 1)
        # Changed since its last step: no longer explained.
        a.params['out_learning'] = 0.3
        with self.assertRaisesRegex(RuntimeError, 'changed since'):
            a.explain('avalanche', 3)
        b.grid_activity = np.zeros(b.grid)
        with self.assertRaisesRegex(RuntimeError, 'changed since'):
            b.explain('grid', 0)

    def test_the_terms(self):
        net, data = network()
        net.run(data, 2)
        e = net.explain('avalanche', (0, net.winner))
        self.assertEqual((e['layer'], e['index'], e['cell'], e['pattern'], e['mode']),
                         ('avalanche', (0, net.winner), net.winner, 9, 'continuous'))
        self.assertTrue(e['won'])
        self.assertEqual(e['end'], 'winner')
        self.assertEqual(e['value'], np.float32(1))
        self.assertIsInstance(e['sum'], np.float32)
        self.assertEqual([t['unit'] for t in e['inputs']], list(range(5)))
        self.assertEqual(e['lateral'][-1]['sum'], e['sum'])
        self.assertEqual(e['activity'], np.float32(e['decayed'] + e['sum']))
        # The winner of the step had not won before, and was the most active of those that had not.
        self.assertFalse(e['on_win_list'])
        best = max(e['candidates'], key=lambda c: c[1])
        self.assertEqual(best[0], net.winner)
        w = net.explain('grid_weights', (e['winner'], 2, 3))
        self.assertEqual(w['to'], 2 * 8 + 3)
        self.assertEqual(w['from'], e['winner'])
        self.assertFalse(w['above'])  # this step's winner sends at the next step
        self.assertIsNone(w['learning'])
        self.assertEqual(w['value'], np.float32(w['before'] + w['delta']))
        lateral = net.explain('lateral_weights', (1, 2))
        self.assertFalse(lateral['learns'])
        self.assertEqual(lateral['value'], lateral['before'])
        # The step's pattern number beside the value of the pattern's cell, for the cells driven by it.
        for layer in ('grid', 'external'):
            g = net.explain(layer, (3, 4))
            self.assertEqual(g['pattern'], 9)
            self.assertEqual(bits(g['pattern_value']), bits(data.patterns[8][3, 4]))
        g = net.explain('grid', 0)
        self.assertEqual(g['how'], 'driven')
        self.assertEqual(net.explain('grid_weights', (0, 5))['index'], (0, 0, 5))
        x = net.explain('input', (0, 1))
        self.assertEqual((x['source'], x['value']), ('decay', np.float32(x['decayed'])))

    def test_refusals(self):
        net, data = network()
        net.run(data, 1)
        with self.assertRaisesRegex(ValueError, "layer must be one of 'input', .*'grid_weights', not 'hidden'"):
            net.explain('hidden', 0)
        for layer, index in (('grid', (8, 0)), ('grid', 64), ('grid', -1), ('avalanche', (0, 1, 2)),
                             ('input_weights', (10, 0)), ('input_weights', 3), ('grid_weights', (0, 8, 0)),
                             ('lateral_weights', (0, 10))):
            with self.subTest(layer=layer, index=index), self.assertRaises(IndexError):
                net.explain(layer, index)
        with self.assertRaises(TypeError):
            net.explain('grid', (True, 0))
        with self.assertRaises(TypeError):
            net.explain(3, 0)
        self.assertEqual(net.explain('grid', (np.int64(7), np.int8(7)))['cell'], 63)


if __name__ == '__main__':
    unittest.main()
