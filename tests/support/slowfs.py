#!/usr/bin/python3
"""A pass-through file system that can stall or throttle writes, for tests
of a recorder on a slow card.

    slowfs.py BACKING MOUNTPOINT CONTROL

Everything under MOUNTPOINT is BACKING's. CONTROL is a small text file the
test writes; it is read again whenever it changes:

    stall SECONDS     every write waits until SECONDS from the first write
                      after the change have passed
    rate BYTES        writes together go no faster than BYTES a second (0: no limit)

A change is a new file (the test replaces it) or new contents.

Runs in the foreground until unmounted (umount MOUNTPOINT).
"""

import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class SlowFs(Operations):
    def __init__(self, root, control):
        self.root = os.path.realpath(root)
        self.control = control
        self.control_mtime = None
        self.stall_until = 0.0
        self.rate = 0
        self.guard = threading.Lock()
        self.next_free = 0.0     # the throttle: when the next byte may go

    def _path(self, path):
        return os.path.join(self.root, path.lstrip('/'))

    def _read_control(self):
        try:
            st = os.stat(self.control)
        except OSError:
            return
        key = (st.st_ino, st.st_mtime_ns, st.st_size)
        if key == self.control_mtime:
            return
        self.control_mtime = key
        self.stall_until = 0.0
        self.rate = 0
        try:
            with open(self.control) as f:
                for line in f:
                    words = line.split()
                    if len(words) == 2 and words[0] == 'stall':
                        self.stall_until = time.monotonic() + float(words[1])
                    elif len(words) == 2 and words[0] == 'rate':
                        self.rate = int(words[1])
        except OSError:
            pass

    def _slow_down(self, size):
        with self.guard:
            self._read_control()
            wait = self.stall_until - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if self.rate > 0:
                now = time.monotonic()
                start = max(now, self.next_free)
                self.next_free = start + size / self.rate
                if self.next_free > now:
                    time.sleep(self.next_free - now)

    # Files and folders, as in BACKING.
    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        return os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        return os.chown(self._path(path), uid, gid)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in ('st_atime', 'st_ctime', 'st_gid', 'st_mode', 'st_mtime',
                                                   'st_nlink', 'st_size', 'st_uid', 'st_blocks')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def mknod(self, path, mode, dev):
        return os.mknod(self._path(path), mode, dev)

    def rmdir(self, path):
        return os.rmdir(self._path(path))

    def mkdir(self, path, mode):
        return os.mkdir(self._path(path), mode)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail',
                                                   'f_ffree', 'f_files', 'f_flag', 'f_frsize', 'f_namemax')}

    def unlink(self, path):
        return os.unlink(self._path(path))

    def symlink(self, name, target):
        return os.symlink(target, self._path(name))

    def rename(self, old, new):
        return os.rename(self._path(old), self._path(new))

    def link(self, target, name):
        return os.link(self._path(name), self._path(target))

    def utimens(self, path, times=None):
        return os.utime(self._path(path), times)

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, length, offset, fh):
        return os.pread(fh, length, offset)

    def write(self, path, buf, offset, fh):
        self._slow_down(len(buf))
        return os.pwrite(fh, buf, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            with open(self._path(path), 'r+') as f:
                f.truncate(length)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        return os.close(fh)

    def fsync(self, path, fdatasync, fh):
        # The card's speed is the test's: the backing disk's own syncs (slow
        # on a busy machine) are no part of it.
        self._slow_down(0)
        return 0


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    backing, mountpoint, control = sys.argv[1:]
    FUSE(SlowFs(backing, control), mountpoint, foreground=True, nothreads=False, big_writes=True, max_write=131072)
