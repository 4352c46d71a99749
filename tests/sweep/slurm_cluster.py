"""A one-node Slurm cluster on 127.0.0.1 for tests and measurements: munged, slurmctld and slurmd
started in a folder of their own, with a key, ports and configuration of their own, and stopped by
their process ids."""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time


class Unavailable(Exception):
    """The cluster cannot run here (not root, the daemons missing, or they would not start)."""


def _free_ports(count):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def _die_with_parent():
    # The daemons end with the process that started them, even if it is killed outright.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    os.setsid()


class Cluster:
    """with Cluster() as cluster: ... runs the block with SLURM_CONF pointing at the cluster."""

    def __init__(self, cpus=None, folder=None, scheduler=None):
        """scheduler: the controller's SchedulerParameters, where not Slurm's defaults."""
        self.cpus = cpus or os.cpu_count() or 1
        self.scheduler = scheduler
        self.folder = folder
        self.own_folder = folder is None
        self.processes = []
        self.env = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        if os.geteuid() != 0:
            raise Unavailable("the Slurm daemons run as root here, and this is not root")
        for program in ("munged", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo"):
            if not shutil.which(program) and not os.path.exists(f"/usr/sbin/{program}"):
                raise Unavailable(f"{program} is not installed (Debian's munge, slurmctld, slurmd, slurm-client)")
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix="avalanche-slurm-")
        os.makedirs(self.path("state"), exist_ok=True)
        os.makedirs(self.path("spool"), exist_ok=True)
        with open(self.path("munge.key"), "wb") as f:
            os.fchmod(f.fileno(), 0o600)
            f.write(os.urandom(1024))
        open(self.path("plugstack.conf"), "w").close()
        controller, node = _free_ports(2)
        host = socket.gethostname().split(".")[0]
        extra = f"SchedulerParameters={self.scheduler}" if self.scheduler else ""
        conf = self.path("slurm.conf")
        with open(conf, "w") as f:
            f.write(f"""\
# A one-node cluster of the tests, on 127.0.0.1 and ports of its own.
ClusterName=avalanche
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={controller}
SlurmdPort={node}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={self.path("munge.socket")}
CredType=cred/munge
StateSaveLocation={self.path("state")}
SlurmdSpoolDir={self.path("spool")}
SlurmctldPidFile={self.path("slurmctld.pid")}
SlurmdPidFile={self.path("slurmd.pid")}
SlurmctldLogFile={self.path("slurmctld.log")}
SlurmdLogFile={self.path("slurmd.log")}
PlugStackConfig={self.path("plugstack.conf")}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
MaxArraySize=1001
{extra}
NodeName=sweepnode NodeHostname={host} NodeAddr=127.0.0.1 CPUs={self.cpus} State=UNKNOWN
PartitionName=sweep Nodes=sweepnode Default=YES MaxTime=INFINITE State=UP
""")
        self.env = dict(os.environ, SLURM_CONF=conf)
        self._daemon("munged", ["munged", "--foreground", "--force", f"--socket={self.path('munge.socket')}",
                                f"--key-file={self.path('munge.key')}", f"--pid-file={self.path('munged.pid')}",
                                f"--seed-file={self.path('munged.seed')}", f"--log-file={self.path('munged.log')}"])
        self._until(lambda: os.path.exists(self.path("munge.socket")), "munged made no socket", "munged.out")
        self._daemon("slurmctld", ["slurmctld", "-D", "-i", "-f", conf])
        self._daemon("slurmd", ["slurmd", "-D", "-N", "sweepnode", "-f", conf])

        def idle():
            info = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.env, capture_output=True, text=True)
            return info.stdout.strip() == "idle"

        self._until(idle, "the node did not come up idle", "slurmd.log", seconds=60)
        os.environ["SLURM_CONF"] = conf

    def _daemon(self, name, command):
        out = open(self.path(f"{name}.out"), "wb")
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                       env=self.env, preexec_fn=_die_with_parent)
        except OSError as e:
            raise Unavailable(f"cannot start {name}: {e.strerror}")
        finally:
            out.close()
        self.processes.append((name, process))

    def _until(self, ready, what, log, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if ready():
                return
            for name, process in self.processes:
                if process.poll() is not None:
                    raise Unavailable(f"{name} ended at its start (status {process.returncode}): "
                                      f"{self._tail(name + '.out')}")
            time.sleep(0.1)
        raise Unavailable(f"{what} within {seconds} s: {self._tail(log)}")

    def _tail(self, name, lines=5):
        try:
            with open(self.path(name), errors="replace") as f:
                return " | ".join(line.strip() for line in f.readlines()[-lines:])
        except OSError:
            return "(no log)"

    def stop(self):
        """Cancels what is left in the queue, then stops the daemons by their process ids."""
        if self.env and any(name == "slurmctld" and p.poll() is None for name, p in self.processes):
            subprocess.run(["scancel", "--user", "root"], env=self.env, capture_output=True, timeout=60)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                queue = subprocess.run(["squeue", "-h"], env=self.env, capture_output=True, text=True, timeout=60)
                if queue.returncode != 0 or not queue.stdout.strip():
                    break
                time.sleep(0.2)
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        if self.env and os.environ.get("SLURM_CONF") == self.env["SLURM_CONF"]:
            del os.environ["SLURM_CONF"]
        if self.own_folder and self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
