"""How the sweep writes and reads its files: the batch runner's rules, for the sweep's own files.

A file is replaced only once its new contents are whole on the disk, and only where a regular file the
user may write (or nothing) stands; a link to a regular file is written through; the replaced file's
permissions and owner are kept. Files made for the first time are made afresh, never through a link;
files read are regular files, never a pipe or a device."""

import errno
import hashlib
import os
import secrets
import stat

from .errors import WriteError


def not_regular(mode):
    for test, what in ((stat.S_ISDIR, "a folder"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISFIFO, "a named pipe"),
                       (stat.S_ISSOCK, "a socket"), (stat.S_ISLNK, "a symbolic link")):
        if test(mode):
            return f"not a regular file ({what})"
    return "not a regular file"


def follow_links(path):
    """The file a write through path reaches: its symbolic links followed, one to a file not yet
    there included."""
    for _ in range(40):
        try:
            if not stat.S_ISLNK(os.lstat(path).st_mode):
                break
            link = os.readlink(path)
        except OSError:
            break
        if not link:
            break
        path = os.path.join(os.path.dirname(path), link)
    return path


def _check_target(shown, target):
    """The target's status where it exists (else None); refused, with nothing touched, where it is
    not a regular file or may not be written, as a plain open for writing would refuse it."""
    try:
        st = os.stat(target)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise WriteError(f"{shown}: {e.strerror}")
    if not stat.S_ISREG(st.st_mode):
        raise WriteError(f"{shown}: {not_regular(st.st_mode)}")
    try:
        os.close(os.open(target, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC))
    except OSError as e:
        raise WriteError(f"{shown}: {e.strerror}")
    return st


def _hidden_beside(target):
    folder, name = os.path.split(target)
    return os.path.join(folder, f".{name}.{secrets.token_hex(3)}")


def sync_folder(folder):
    try:
        fd = os.open(folder or ".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass  # the file is whole on the disk already
    finally:
        os.close(fd)


def _keep_mode_and_owner(fd, old):
    """The new file gets the old one's permissions and owner (where the system lets it), or, for a
    new file, read and write as the file mask allows."""
    if old is None:
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(fd, 0o666 & ~mask)
        return
    if (old.st_uid, old.st_gid) != (os.geteuid(), os.getegid()):
        try:
            os.fchown(fd, old.st_uid, old.st_gid)
        except OSError:
            pass  # then the new file is the user's
    os.fchmod(fd, stat.S_IMODE(old.st_mode))


class Replacement:
    """A file being replaced (with ... as r: r.write(bytes)): the new contents go to a temporary file
    in the target's folder, one without a name where the system offers that, and take the target's
    place once whole; a failure leaves the target as it was and nothing else."""

    def __init__(self, name, shown=None):
        self.shown = shown or name
        self.target = follow_links(name)
        old = _check_target(self.shown, self.target)
        folder = os.path.dirname(self.target) or "."
        self.temporary = None
        self.pending = bytearray()
        try:
            self.fd = os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o600)
        except OSError as e:
            if e.errno in (errno.ENOENT, errno.ENOTDIR):
                raise WriteError(f"{self.shown}: {e.strerror}")
            if e.errno in (errno.EACCES, errno.EPERM, errno.EROFS, errno.ENOSPC, errno.EDQUOT):
                raise WriteError(f"{self.shown}: no temporary file in folder: {e.strerror}")
            self.fd = None  # a file system without unnamed files: a hidden name until the commit
        if self.fd is None:
            for _ in range(100):
                hidden = _hidden_beside(self.target)
                try:
                    self.fd = os.open(hidden, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                      0o600)
                    self.temporary = hidden
                    break
                except FileExistsError:
                    continue
                except OSError as e:
                    raise WriteError(f"{self.shown}: no temporary file in folder: {e.strerror}")
            else:
                raise WriteError(f"{self.shown}: no temporary file in folder: {os.strerror(errno.EEXIST)}")
        try:
            _keep_mode_and_owner(self.fd, old)
        except OSError as e:
            self.abandon()
            raise WriteError(f"{self.shown}: {e.strerror}")

    def write(self, data):
        self.pending += data
        if len(self.pending) >= 1 << 20:
            self._flush()

    def _flush(self):
        try:
            _write_all(self.fd, self.pending)
        except OSError as e:
            raise WriteError(f"{self.shown}: {e.strerror}")
        self.pending.clear()

    def commit(self):
        try:
            self._flush()
            os.fsync(self.fd)
            try:
                st = os.stat(self.target)
                if not stat.S_ISREG(st.st_mode):  # something else took the name meanwhile
                    raise WriteError(f"{self.shown}: {not_regular(st.st_mode)}")
            except FileNotFoundError:
                pass
            if self.temporary:
                os.rename(self.temporary, self.target)
                self.temporary = None
            else:
                _link_in_place(f"/proc/self/fd/{self.fd}", self.target, follow=True)
        except OSError as e:
            self.abandon()
            raise WriteError(f"{self.shown}: {e.strerror}")
        except BaseException:
            self.abandon()
            raise
        os.close(self.fd)
        self.fd = None
        sync_folder(os.path.dirname(self.target))

    def abandon(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.temporary:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is None:
            self.commit()
        else:
            self.abandon()
        return False


def _write_all(fd, data):
    with memoryview(data) as view:
        done = 0
        while done < len(view):
            done += os.write(fd, view[done:])


def _link_in_place(source, target, follow=False):
    """Gives target the file source names: at once where target is not there, else through a hidden
    name that holds it only until the rename. With follow, source is a link to the file (an unnamed
    file's /proc/self/fd/N)."""
    # linkat, not link, so that a link as source is followed: named through the target's folder.
    folder = os.open(os.path.dirname(target) or ".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        try:
            os.link(source, os.path.basename(target), dst_dir_fd=folder, follow_symlinks=follow)
            return
        except FileExistsError:
            pass
        for _ in range(100):
            hidden = os.path.basename(_hidden_beside(target))
            try:
                os.link(source, hidden, dst_dir_fd=folder, follow_symlinks=follow)
            except FileExistsError:
                continue
            try:
                os.rename(hidden, os.path.basename(target), src_dir_fd=folder, dst_dir_fd=folder)
            except OSError:
                os.unlink(hidden, dir_fd=folder)
                raise
            return
        raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), target)
    finally:
        os.close(folder)


class TextTo:
    """Text written to a Replacement (as its UTF-8, names' undecodable bytes as they were)."""

    def __init__(self, replacement):
        self.replacement = replacement

    def write(self, text):
        self.replacement.write(text.encode("utf-8", "surrogateescape"))


def write_new(path, data, shown=None, mode=0o644):
    """Writes a file made here for the first time, in a folder made here (never through a link or
    over anything there): data is bytes, or pieces of bytes written as they come. A failure leaves
    no file."""
    shown = shown or path
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError as e:
        raise WriteError(f"{shown}: {e.strerror}")
    whole = False
    try:
        os.fchmod(fd, mode)
        for piece in [data] if isinstance(data, (bytes, bytearray)) else data:
            _write_all(fd, piece)
        whole = True
    except OSError as e:
        raise WriteError(f"{shown}: {e.strerror}")
    finally:
        os.close(fd)
        if not whole:
            try:
                os.unlink(path)
            except OSError:
                pass


def read_regular(path, limit=None):
    """The bytes of a regular file (never a pipe or device read, never more than limit bytes);
    OSError with the reason otherwise."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            raise OSError(errno.EINVAL, not_regular(mode), path)
        with open(fd, "rb", closefd=False) as f:
            data = f.read(limit + 1 if limit is not None else -1)
        if limit is not None and len(data) > limit:
            raise OSError(errno.EFBIG, f"larger than {limit >> 20} MiB", path)
        return data
    finally:
        os.close(fd)


def open_regular(path):
    """A regular file opened for reading in binary, or None where there is none (a pipe, a device,
    a folder, nothing)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError:
        return None
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        return None
    return open(fd, "rb")


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def keep_as(source, name, shown):
    """Gives the file source the name name too (a copy of it where the file system has no second
    names), by a replacement's rules: only a regular file the user may write is replaced, a link to
    one is written through, the replaced file's permissions and owner are kept."""
    target = follow_links(name)
    old = _check_target(shown, target)
    try:
        if old is not None:
            fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
            try:
                _keep_mode_and_owner(fd, old)
            finally:
                os.close(fd)
        _link_in_place(source, target)
    except OSError as e:
        if e.errno not in (errno.EXDEV, errno.EPERM, errno.EMLINK, errno.EOPNOTSUPP):
            raise WriteError(f"{shown}: {e.strerror}")
        f = open_regular(source)
        if f is None:
            raise WriteError(f"{shown}: {e.strerror}")
        with f, Replacement(name, shown) as r:
            while piece := f.read(1 << 20):
                r.write(piece)


def sha256_of(path):
    """The SHA-256 of a regular file's bytes (never a pipe or device read); OSError with the reason
    otherwise."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            raise OSError(errno.EINVAL, not_regular(mode), path)
        digest = hashlib.sha256()
        with open(fd, "rb", closefd=False) as f:
            while piece := f.read(1 << 20):
                digest.update(piece)
        return digest.hexdigest()
    finally:
        os.close(fd)
