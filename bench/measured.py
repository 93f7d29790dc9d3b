#!/usr/bin/python3
"""Runs a program and says what it cost over its whole life:

    bench/measured.py OUT -- PROGRAM [ARG...]

OUT.pid receives the program's process id as soon as it runs (send it
SIGTERM to end it; a SIGTERM or SIGINT to this wrapper goes on to it). Once
it has ended, OUT receives one "name value" per line:

    exit             its exit status (negative: the signal that ended it)
    cpu_s            user plus system time of all its threads
    peak_kib         its peak resident memory (ru_maxrss, the VmHWM it reached)
    write_bytes      bytes it caused to be written to storage (/proc/PID/io,
                     read after it ended and before it is reaped, so the
                     writes of its last moments count)
    cancelled_write_bytes   of those, bytes that never reached the disk
                     (dirty pages of files truncated or removed)

Its standard output and error are its own (redirect them around this wrapper).
"""
import os
import signal
import sys


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.stderr.write(__doc__)
        return 2
    out, argv = sys.argv[1], sys.argv[3:]
    pid = os.fork()
    if pid == 0:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)

    def forward(signum, _frame):
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    with open(out + ".pid", "w") as f:
        f.write("%d\n" % pid)

    # Wait for its end but leave it a zombie, whose /proc/PID/io still holds its counts.
    while True:
        try:
            os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
            break
        except InterruptedError:
            continue
    io = {}
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                key, value = line.split(":")
                io[key.strip()] = int(value)
    except OSError:
        pass
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    with open(out + ".tmp", "w") as f:
        f.write("exit %d\n" % code)
        f.write("cpu_s %.3f\n" % (usage.ru_utime + usage.ru_stime))
        f.write("peak_kib %d\n" % usage.ru_maxrss)
        f.write("write_bytes %d\n" % io.get("write_bytes", -1))
        f.write("cancelled_write_bytes %d\n" % io.get("cancelled_write_bytes", -1))
    os.rename(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
