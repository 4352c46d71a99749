"""Runs a notebook by the very command its first cell gives (the indented line that starts with
PYTHONPATH=), from a scratch copy of the repository's top: the notebook's folder copied, the module
of the given folder at build/release/python. Fails when the command fails, on anything the
notebook writes to standard error and on a notebook without a figure. --figure PNG keeps its last
figure (the README's).
"""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def instruction(notebook):
    """The command of the notebook's first cell, as its reader would type it."""
    with open(notebook) as fh:
        first = ''.join(json.load(fh)['cells'][0]['source'])
    lines = [ln.strip() for ln in first.splitlines() if ln.startswith('    PYTHONPATH=')]
    if len(lines) != 1:
        raise SystemExit('%s: no one command "    PYTHONPATH=..." in the first cell' % notebook)
    return lines[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('notebook')
    ap.add_argument('module_dir', help='the folder of the built module')
    ap.add_argument('--figure', help='write the notebook\'s last figure to this PNG file')
    a = ap.parse_args()
    notebook, module_dir = os.path.abspath(a.notebook), os.path.abspath(a.module_dir)
    command = instruction(notebook)
    with tempfile.TemporaryDirectory(prefix='avalanche-notebook-') as tmp:
        top = os.path.join(tmp, 'top')
        folder = os.path.basename(os.path.dirname(notebook))
        shutil.copytree(os.path.dirname(notebook), os.path.join(top, folder))
        os.makedirs(os.path.join(top, 'build', 'release'))
        os.symlink(module_dir, os.path.join(top, 'build', 'release', 'python'))
        # Nothing of the user's Jupyter, IPython or matplotlib settings or kernels, nothing written to
        # their home: the kernel is the system's.
        env = dict(os.environ, JUPYTER_PATH=os.path.join(tmp, 'jupyter'), JUPYTER_DATA_DIR=os.path.join(tmp, 'data'),
                   JUPYTER_CONFIG_DIR=os.path.join(tmp, 'config'), JUPYTER_RUNTIME_DIR=os.path.join(tmp, 'runtime'),
                   IPYTHONDIR=os.path.join(tmp, 'ipython'), MPLCONFIGDIR=os.path.join(tmp, 'matplotlib'),
                   PYDEVD_DISABLE_FILE_VALIDATION='1', PWD=top)
        # The kernel is reached through local sockets rather than TCP ports, which a notebook run
        # at the same time (or any test) could take between their choice and the kernel's bind.
        os.makedirs(env['JUPYTER_CONFIG_DIR'])
        with open(os.path.join(env['JUPYTER_CONFIG_DIR'], 'jupyter_nbconvert_config.json'), 'w') as fh:
            json.dump({'KernelManager': {'transport': 'ipc', 'ip': os.path.join(tmp, 'kernel')}}, fh)
        for name in ('MPLBACKEND', 'PYTHONPATH'):
            env.pop(name, None)
        subprocess.run(['/bin/sh', '-c', command], cwd=top, env=env, check=True, stdin=subprocess.DEVNULL)
        outputs = [os.path.join(top, 'build', f) for f in os.listdir(os.path.join(top, 'build')) if f != 'release']
        if len(outputs) != 1 or not outputs[0].endswith('.html'):
            print('%s: the command wrote %r into build/, not one page' % (a.notebook, outputs))
            return 1
        with open(outputs[0]) as fh:
            page = fh.read()
    figures = re.findall(r'<img src="data:image/png;base64,([^"]+)"', page)
    errors = re.findall(r'data-mime-type="application/vnd\.jupyter\.stderr"[^>]*>(.{0,400})', page, re.S)
    if errors or not figures:
        print('%s: %d figures; standard error: %r' % (a.notebook, len(figures), errors))
        return 1
    if a.figure:
        with open(a.figure, 'wb') as fh:
            fh.write(base64.b64decode(figures[-1]))
    print('%s ran by its own command from start to end: %d figures' % (os.path.basename(notebook), len(figures)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
