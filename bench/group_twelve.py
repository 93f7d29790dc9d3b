#!/usr/bin/python3
"""A group of BOARDS boards (default 12) of CHANNELS inputs (default 8) on
this machine, each in namespaces of its own with its own D-Bus, avahi-daemon,
JACK dummy server and test signal (tests/group/boards.py), measured:

  1. each board's idle CPU alone (in no group), then in the group with
     nothing recording and no page open, over MEASURE_SECONDS (default 30)
     each, all boards at once; the group's cost is the difference;
  2. board1's page open (its status stream read inside board1): events a
     second at the page, the longest gap between two, the boards listed in
     the last one, and board1's CPU while it serves them;
  3. TAKES (default 5) group Records and Stops sent to board1's page from
     inside board1: the time from the command sent until every board's own
     status (asked from inside each board every 5 ms) says recording, and
     until every one says stopped.

    sudo taskset -c 2-13 bench/group_twelve.py [BUILD_DIR]     (needs root: namespaces)
    BOARDS=12 CHANNELS=8 TAKES=5 MEASURE_SECONDS=30 sudo taskset -c 2-13 bench/group_twelve.py build

Prints a table; the boards' logs stay in the folder it names.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "group"))
import boards  # noqa: E402

sys.path.insert(0, os.path.join(root, "bench"))
import benchlib  # noqa: E402

build, build_type, recorder = benchlib.find_build(sys.argv[1] if len(sys.argv) > 1 else "")
signal_bin = os.path.join(build, "tests", "signal", "veltra-test-signal")
count = int(os.environ.get("BOARDS", "12"))
channels = int(os.environ.get("CHANNELS", "8"))
takes = int(os.environ.get("TAKES", "5"))
seconds = float(os.environ.get("MEASURE_SECONDS", "30"))

# The page counts as looked at for this long after its status was asked
# (RemoteController::pageWatchedMs); the idle figures wait it out.
PAGE_WATCHED_SECONDS = 3.0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid):
    """{thread id: (name, CPU seconds)} of the process."""
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        fields = text.rsplit(")", 1)[1].split()
        result[int(tid)] = (text[text.index("(") + 1:text.rindex(")")],
                            (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
    return result


def by_role(pid, before, after, took):
    """Shares of a core by thread: the message thread, the busiest unnamed
    other (JACK's audio thread), the other unnamed ones (disk, servers, the
    group's links) summed, and named ones by name."""
    deltas = {tid: (name, seconds - before.get(tid, (name, 0.0))[1]) for tid, (name, seconds) in after.items()}
    unnamed = [tid for tid, (name, _) in deltas.items() if tid != pid and name == "VeltraRecorder"]
    audio = max(unnamed, key=lambda t: deltas[t][1], default=None)
    roles = {}
    for tid, (name, seconds) in deltas.items():
        role = ("message thread" if tid == pid else "audio thread" if tid == audio
                else "other threads" if name == "VeltraRecorder" else name)
        roles[role] = roles.get(role, 0.0) + seconds / took
    return roles


def cpu_shares(pids, span):
    """Each process's share of a core over span seconds, and board 2's by thread."""
    before, threads, t0 = [cpu_seconds(p) for p in pids], thread_seconds(pids[1]), time.monotonic()
    time.sleep(span)
    after, threads_after, took = [cpu_seconds(p) for p in pids], thread_seconds(pids[1]), time.monotonic() - t0
    return [(a - b) / took for a, b in zip(after, before)], by_role(pids[1], threads, threads_after, took)


def set_up(board, ticked):
    board.write_settings([("device", "JACK - VeltraTestSignal"), ("tickedInputs", ticked), ("bitsPerSample", "24"),
                          ("recordingFolder", board.recording_folder())])
    os.makedirs(board.recording_folder(), exist_ok=True)
    board.start_recorder()


# Inside a board: its status every 5 ms until takeRunning is as wanted; the
# wall clock then (all boards share the machine's clock).
WATCH = """import json, sys, time, urllib.request
url, wanted = sys.argv[1], sys.argv[2] == "1"
print("ready", flush=True)
end = time.time() + 30
while time.time() < end:
    s = json.loads(urllib.request.urlopen(url, timeout=2).read())
    if s["takeRunning"] == wanted:
        print(time.time(), flush=True)
        break
    time.sleep(0.005)
"""

# Inside board1: a command as its page sends it; the wall clock just before it went.
SEND = """import sys, time, urllib.request
req = urllib.request.Request(sys.argv[1], data=sys.argv[2].encode(),
                             headers={"Content-Type": "application/x-www-form-urlencoded"})
sent = time.time()
answer = urllib.request.urlopen(req, timeout=5).read().decode()
print(sent)
print(answer)
"""

# Inside board1: its page's status stream for a number of seconds: events,
# the longest gap between two, and the boards in the last.
STREAM = """import json, sys, time, urllib.request
r = urllib.request.urlopen(sys.argv[1], timeout=10)
span = float(sys.argv[2])
start = last = time.monotonic()
events, gap, listed = 0, 0.0, 0
while time.monotonic() - start < span:
    line = r.readline()
    if not line:
        break
    if line.startswith(b"data: "):
        now = time.monotonic()
        if events:
            gap = max(gap, now - last)
        events, last = events + 1, now
        listed = len(json.loads(line[6:])["boards"]["list"])
print(json.dumps({"events": events, "seconds": time.monotonic() - start, "gap": gap, "listed": listed}))
"""


def timed_command(group, what, params, running):
    """Seconds from the command sent to board1's page until every board's takeRunning is `running`."""
    watchers = [subprocess.Popen(b.enter() + ["/usr/bin/python3", "-c", WATCH, b.page("status"), "1" if running else "0"],
                                 stdout=subprocess.PIPE, text=True) for b in group]
    for w in watchers:
        w.stdout.readline()
    sender = subprocess.run(group[0].enter() + ["/usr/bin/python3", "-c", SEND, group[0].page(what),
                                                "&".join("%s=%s" % kv for kv in params.items())],
                            stdout=subprocess.PIPE, text=True, timeout=20)
    sent, answer = sender.stdout.split("\n", 1)
    seen = []
    for w in watchers:
        out = w.communicate(timeout=40)[0].strip()
        seen.append(float(out) if out else float("nan"))
    if any(s != s for s in seen):
        raise RuntimeError("%s did not reach every board: %s (board1 answered %s)" % (what, seen, answer.strip()))
    return max(seen) - float(sent), [s - float(sent) for s in seen]


def main():
    if not boards.is_root():
        print("needs root (network namespaces)")
        return 2
    log_dir = tempfile.mkdtemp(prefix="veltra-group-twelve-")
    ticked = ",".join(str(i) for i in range(channels))

    with boards.Network(recorder, log_dir) as net:
        group = [net.add_board("board%d" % (i + 1)) for i in range(count)]
        for board in group:
            board.start_daemon("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"])
        for board in group:
            ready = os.path.join(board.home, "signal.ready")
            boards.wait_for(lambda: os.path.exists(ready) or (board.start_daemon(
                "signal", [signal_bin, "--channels", str(channels), "--ready-file", ready]) and False), 20, 0.5)
            set_up(board, ticked)
        for board in group:
            if boards.wait_for(lambda: (board.status() or {}).get("device") == "JACK - VeltraTestSignal", 30) is None:
                raise RuntimeError("%s did not open the test signal" % board.host)
        pids = [b.recorder.pid for b in group]   # nsenter execs the recorder: the same process

        # 1. Idle: alone, then in the group.
        time.sleep(PAGE_WATCHED_SECONDS + 2)
        alone, alone_threads = cpu_shares(pids, seconds)

        group[0].command("group", action="make", value="")
        code = group[0].status()["boards"]["joinCode"]
        for board in group[1:]:
            board.command("group", action="join", value=code)

        def members(board):
            return sum(1 for r in (board.boards_seen() or {}).get("list", []) if r["inGroup"] and r["answering"])

        for board in group:
            if boards.wait_for(lambda: members(board) == count, 60, 0.5) is None:
                raise RuntimeError("%s sees only %d boards of the group answering" % (board.host, members(board)))
        # Past the page's watch and a few of the idle polls.
        time.sleep(PAGE_WATCHED_SECONDS + 7)
        in_group, group_threads = cpu_shares(pids, seconds)

        # 2. board1's page open.
        stream_seconds = min(seconds, 20.0)
        stream = subprocess.Popen(group[0].enter() + ["/usr/bin/python3", "-c", STREAM, group[0].page("events"),
                                                      str(stream_seconds + 2)], stdout=subprocess.PIPE, text=True)
        time.sleep(2)
        serving, _ = cpu_shares(pids, stream_seconds)
        page = json.loads(stream.communicate(timeout=30)[0])

        # 3. Record and Stop for the group.
        recorded, stopped = [], []
        for _ in range(takes):
            recorded.append(timed_command(group, "record", {"when": "ask"}, True))
            time.sleep(2)
            stopped.append(timed_command(group, "stop", {}, False))
            boards.wait_for(lambda: all(not (b.status() or {}).get("finalising", True) for b in group), 30, 0.2)
            time.sleep(1)

    def pct(x):
        return "%.3f %%" % (x * 100)

    costs = [g - a for g, a in zip(in_group, alone)]
    print("%d boards of %d inputs in one group (%s; logs in %s)" % (count, channels, os.path.basename(recorder), log_dir))
    print("%-52s %12s %12s %12s" % ("", "board2", "median", "worst"))
    print("%-52s %12s %12s %12s" % ("idle CPU alone, in no group (of a core)", pct(alone[1]),
                                    pct(statistics.median(alone)), pct(max(alone))))
    print("%-52s %12s %12s %12s" % ("idle CPU in the group, no page open", pct(in_group[1]),
                                    pct(statistics.median(in_group)), pct(max(in_group))))
    print("%-52s %12s %12s %12s" % ("the group's idle cost (in the group - alone)", pct(costs[1]),
                                    pct(statistics.median(costs)), pct(max(costs))))
    print("%-52s %12s" % ("board1's CPU serving its page's status stream", pct(serving[0])))
    print("%-52s %12.1f" % ("status stream events a second at board1's page", page["events"] / page["seconds"]))
    print("%-52s %12.0f" % ("longest gap between two events (ms)", page["gap"] * 1000))
    print("%-52s %12d" % ("boards listed in the last event", page["listed"]))
    for name, runs in (("Record", recorded), ("Stop", stopped)):
        every = [r[0] for r in runs]
        print("%-52s %12s %9.0f ms %9.0f ms" % ("%s to every board %s (%d takes)" % (
            name, "recording" if name == "Record" else "stopped", len(runs)), "", statistics.median(every) * 1000,
            max(every) * 1000))
    print("board2's threads, share of a core alone / in the group:")
    for name in sorted(set(alone_threads) | set(group_threads), key=lambda n: -group_threads.get(n, 0.0)):
        a, g = alone_threads.get(name, 0.0), group_threads.get(name, 0.0)
        if a > 0 or g > 0:
            print("   %-20s %10s %10s" % (name, pct(a), pct(g)))

    table = benchlib.Table()
    table.row("idle alone, median board, % of a core", "%.3f" % (statistics.median(alone) * 100))
    table.row("idle in the group, no page open, median board, % of a core", "%.3f" % (statistics.median(in_group) * 100))
    table.row("idle in the group, no page open, worst board, % of a core", "%.3f" % (max(in_group) * 100))
    table.row("the group's idle cost, median board, points", "%.3f" % (statistics.median(costs) * 100))
    table.row("board1 serving its page's stream, % of a core", "%.3f" % (serving[0] * 100))
    table.row("stream events a second at board1's page", "%.1f" % (page["events"] / page["seconds"]))
    table.row("boards listed in the last event", page["listed"])
    for name, runs in (("Record", recorded), ("Stop", stopped)):
        every = [r[0] for r in runs]
        table.row("%s to every board, median ms" % name, "%.0f" % (statistics.median(every) * 1000))
        table.row("%s to every board, worst ms" % name, "%.0f" % (max(every) * 1000))
    table.show("%d boards of %d inputs in one group (%s, %s)" % (count, channels, build, build_type))
    return 0


if __name__ == "__main__":
    sys.exit(main())
