"""The Python module's runs against the batch runner's: 1,000 sequences of examples/letters.dat.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python.py [BUILD]

BUILD is the release build folder (default build/release). The batch runner's run is timed in its
own process by bench_network (BM_LettersBatchRun: reading the data, a new network, the run, the
summary) and as whole processes; the module's from Python, as a notebook does it: read_data, a new
network, run. The two are compared by processor time, in turns, each figure the median of many
runs; on a shared machine the figures still vary from one round to the next. Every sequence is
stepped (skip_repeats=False, --no-skip-repeats): the runs are compared step for step.
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import avalanche

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
LETTERS = os.path.join(ROOT, 'examples', 'letters.dat')
SEQUENCES = 1000
ROUNDS = 7


def times_ms(call, repeats, clock=time.perf_counter):
    times = []
    for _ in range(repeats):
        start = clock()
        call()
        times.append((clock() - start) * 1000)
    return times


def median_ms(call, repeats):
    return statistics.median(times_ms(call, repeats))


def instructions(command, env=None):
    """The instructions a process executes, counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        p = subprocess.run(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + os.path.join(tmp, 'out')]
                           + command, capture_output=True, text=True, env=env, check=True)
    return int(re.search(r'Collected : (\d+)', p.stderr).group(1))


PYTHON_RUNS = '''
import avalanche
data = avalanche.read_data(%r)
for _ in range(%d):
    avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1).run(data, %d, skip_repeats=False)
'''


def counted(batch_runner):
    """Instructions of one more run of 1,000 sequences: the batch runner's (1,001 sequences against
    one) and the module's (two runs against one), under callgrind (which has no AVX-512: both take the
    same narrower kernels)."""
    args = [batch_runner, '--data', LETTERS, '--new', '--seed', '1', '--quiet', '--no-skip-repeats', '--sequences']
    batch = instructions(args + [str(SEQUENCES + 1)]) - instructions(args + ['1'])
    python = [instructions([sys.executable, '-c', PYTHON_RUNS % (LETTERS, n, SEQUENCES)], os.environ)
              for n in (1, 2)]
    return batch, python[1] - python[0]


def module_run(**options):
    data = avalanche.read_data(LETTERS)
    net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
    return net.run(data, SEQUENCES, skip_repeats=False, **options)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'release'))
    batch_runner = os.path.join(build, 'src', 'batch', 'avalanche-batch')
    bench = os.path.join(build, 'bench', 'bench_network')
    # The two in turns, so that both meet the same load of a shared machine.
    rounds = []
    module_run()  # the first run pays for loading NumPy's parts
    for _ in range(ROUNDS):
        out = subprocess.run([bench, '--benchmark_filter=^BM_LettersBatchRun$', '--benchmark_format=json',
                              '--benchmark_repetitions=20', '--benchmark_min_time=0.01'],
                             check=True, capture_output=True, text=True).stdout
        runs = json.loads(out[out.index('{'):])['benchmarks']
        batch = [b['cpu_time'] for b in runs if b.get('run_type') == 'iteration']
        # Processor time: what other processes of a shared machine take is not counted.
        rounds.append((batch, times_ms(module_run, 100, time.process_time)))
    ratios = sorted(statistics.median(m) / statistics.median(b) for b, m in rounds)
    best = min(m for _, ms in rounds for m in ms) / min(b for bs, _ in rounds for b in bs)

    with tempfile.TemporaryDirectory() as tmp:
        args = [batch_runner, '--data', LETTERS, '--new', '--seed', '1', '--quiet', '--no-skip-repeats']
        batch_process = median_ms(lambda: subprocess.run(args + ['--sequences', str(SEQUENCES)], check=True), 60)
        batch_start = median_ms(lambda: subprocess.run(args + ['--sequences', '1'], check=True), 60)
        trace = os.path.join(tmp, 't.csv')
        batch_trace = median_ms(lambda: subprocess.run(args + ['--sequences', str(SEQUENCES), '--trace', trace],
                                                       check=True), 30)
        report = os.path.join(tmp, 'r.rpt')

        def batch_report():
            subprocess.run(args + ['--sequences', str(SEQUENCES), '--report', report], check=True)
            os.unlink(report)
        batch_reported = median_ms(batch_report, 15)

        data = avalanche.read_data(LETTERS)
        net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
        run_alone = median_ms(lambda: net.run(data, SEQUENCES, skip_repeats=False), 200)
        recorded = median_ms(lambda: module_run(trace=True), 100)
        traced = median_ms(lambda: module_run(trace=trace), 30)

        def module_report():
            module_run(report=report)
            os.unlink(report)
        reported = median_ms(module_report, 15)

    print('1,000 sequences of letters.dat (9,000 steps), a new network of 10 avalanche units, seed 1')
    print('  processor time, in %d rounds, each the median of its runs:' % ROUNDS)
    print('  batch runner, in its process (bench_network BM_LettersBatchRun)  %s ms'
          % ' '.join('%5.2f' % statistics.median(b) for b, _ in rounds))
    print('  module: read_data, Network, run                                 %s ms'
          % ' '.join('%5.2f' % statistics.median(m) for _, m in rounds))
    print('  module / batch runner: %.2f to %.2f, median %.2f; best against best %.2f'
          % (ratios[0], ratios[-1], statistics.median(ratios), best))
    if shutil.which('valgrind'):
        batch, module = counted(batch_runner)
        print('  instructions of one run: batch runner %.1f million, module %.1f million (%.3f x)'
              % (batch / 1e6, module / 1e6, module / batch))
    print('  and wall-clock times:')
    print('  batch runner, whole process (spawned from Python)               %7.2f ms' % batch_process)
    print('  batch runner, whole process of one sequence (start-up)          %7.2f ms' % batch_start)
    print('  module: run alone, on a network already trained                    %7.2f ms' % run_alone)
    print('  module: run with trace=True (the per-step record)               %7.2f ms' % recorded)
    print('  module: run with trace=FILE  / batch runner --trace FILE        %7.2f ms  / %7.2f ms' %
          (traced, batch_trace))
    print('  module: run with report=FILE / batch runner --report FILE       %7.2f ms  / %7.2f ms' %
          (reported, batch_reported))
    return 0


if __name__ == '__main__':
    sys.exit(main())
