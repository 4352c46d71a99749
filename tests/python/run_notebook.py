"""Executes a notebook from start to end (nbconvert --execute) with a kernel of this very interpreter
that finds the module in the given folder; fails on any error, on anything written to standard
error and on a notebook without a figure. --figure PNG keeps its last figure (the README's).
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('notebook')
    ap.add_argument('module_dir', help='the folder of the built module')
    ap.add_argument('--figure', help='write the notebook\'s last figure to this PNG file')
    a = ap.parse_args()
    notebook, module_dir = os.path.abspath(a.notebook), os.path.abspath(a.module_dir)
    with tempfile.TemporaryDirectory(prefix='avalanche-notebook-') as tmp:
        # A kernel of our own, found first, so that no kernel of the user's is taken instead.
        kernel = os.path.join(tmp, 'jupyter', 'kernels', 'avalanche-test')
        os.makedirs(kernel)
        with open(os.path.join(kernel, 'kernel.json'), 'w') as fh:
            json.dump({'argv': [sys.executable, '-m', 'ipykernel_launcher', '-f', '{connection_file}'],
                       'display_name': 'Python 3 (avalanche tests)', 'language': 'python',
                       'env': {'PYTHONPATH': module_dir}}, fh)
        # Nothing of the user's Jupyter, IPython or matplotlib settings, nothing written to their home.
        env = dict(os.environ, JUPYTER_PATH=os.path.join(tmp, 'jupyter'), JUPYTER_DATA_DIR=os.path.join(tmp, 'data'),
                   JUPYTER_CONFIG_DIR=os.path.join(tmp, 'config'), JUPYTER_RUNTIME_DIR=os.path.join(tmp, 'runtime'),
                   IPYTHONDIR=os.path.join(tmp, 'ipython'), MPLCONFIGDIR=os.path.join(tmp, 'matplotlib'),
                   PYDEVD_DISABLE_FILE_VALIDATION='1')
        env.pop('MPLBACKEND', None)
        out = os.path.join(tmp, 'out')
        # The notebook's folder is the kernel's working directory (it reads letters.dat there).
        subprocess.run([sys.executable, '-m', 'nbconvert', '--to', 'notebook', '--execute', '--log-level=WARN',
                        '--ExecutePreprocessor.kernel_name=avalanche-test', '--ExecutePreprocessor.timeout=300',
                        '--output-dir', out, '--output', 'executed', notebook],
                       env=env, check=True, stdin=subprocess.DEVNULL)
        with open(os.path.join(out, 'executed.ipynb')) as fh:
            outputs = [o for c in json.load(fh)['cells'] for o in c.get('outputs', [])]
    figures = [o['data']['image/png'] for o in outputs if 'image/png' in o.get('data', {})]
    errors = [o for o in outputs if o.get('output_type') == 'error' or o.get('name') == 'stderr']
    if errors or not figures:
        print('%s: %d figures; errors and standard error: %r' % (a.notebook, len(figures), errors))
        return 1
    if a.figure:
        with open(a.figure, 'wb') as fh:
            fh.write(base64.b64decode(figures[-1]))
    print('%s ran from start to end: %d figures' % (os.path.basename(notebook), len(figures)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
