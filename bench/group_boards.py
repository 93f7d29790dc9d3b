#!/usr/bin/python3
"""Boards of a group on this machine, each in namespaces of its own with its
own D-Bus, avahi-daemon and JACK server (tests/group/boards.py), measured:

  1. two boards with the click device: from a group Record sent to one
     board's page to the other board recording (its status, asked from
     inside it every 5 ms), and how far apart the two boards' first frames
     lie (their files' time references);
  2. BOARDS boards (default 6) of CHANNELS inputs (default 8) in one group,
     nothing recording: how long the page's commands take to answer (Record
     and Stop for the group), the CPU the board serving the page uses with
     a page's status stream open, and the CPU one board uses in the group
     and alone (in no group), one after the other over MEASURE_SECONDS (default 30) each.

    sudo bench/group_boards.py BUILD_DIR        (needs root: namespaces)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "group"))
import boards  # noqa: E402
import wavs  # noqa: E402

sys.path.insert(0, os.path.join(root, "bench"))
import benchlib  # noqa: E402

build, build_type, recorder = benchlib.find_build(sys.argv[1] if len(sys.argv) > 1 else "")
click = os.path.join(build, "tests", "group", "veltra-click")
signal_bin = os.path.join(build, "tests", "signal", "veltra-test-signal")
count = int(os.environ.get("BOARDS", "6"))
channels = int(os.environ.get("CHANNELS", "8"))
seconds = float(os.environ.get("MEASURE_SECONDS", "30"))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, span):
    before, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(span)
    return (cpu_seconds(pid) - before) / (time.monotonic() - t0)


def recorder_pid(board):
    return board.recorder.pid   # nsenter execs the recorder: the same process


def set_up(board, device, ticked, folder):
    board.write_settings([("device", device), ("tickedInputs", ticked), ("bitsPerSample", "24"),
                          ("recordingFolder", folder)])
    os.makedirs(folder, exist_ok=True)
    board.start_recorder()
    if boards.wait_for(lambda: (board.status() or {}).get("device") == device, 30) is None:
        raise RuntimeError("%s did not open %s" % (board.host, device))


def watch_for_recording(board):
    """A poller inside the board, every 5 ms: prints the wall clock once it records."""
    script = ("import json, sys, time, urllib.request\n"
              "url = sys.argv[1]\n"
              "end = time.time() + 20\n"
              "while time.time() < end:\n"
              "    s = json.loads(urllib.request.urlopen(url, timeout=2).read())\n"
              "    if s['takeRunning']:\n"
              "        print(time.time()); break\n"
              "    time.sleep(0.005)\n")
    return subprocess.Popen(board.enter() + ["/usr/bin/python3", "-c", script, board.page("status")],
                            stdout=subprocess.PIPE, text=True)


def first_take_reference(board):
    folder = board.recording_folder()
    names = sorted(os.listdir(folder), key=lambda n: os.path.getmtime(os.path.join(folder, n)))
    take = os.path.join(folder, names[-1])
    wav = sorted(f for f in os.listdir(take) if f.endswith(".wav"))[0]
    return wavs.read(os.path.join(take, wav))[2]


def part_one(log_dir):
    with boards.Network(recorder, os.path.join(log_dir, "two"), click) as net:
        a, b = net.add_board("board1"), net.add_board("board2")
        for board in (a, b):
            board.start_jack()
            set_up(board, "JACK - VeltraClick", "0,1", board.recording_folder())
        a.command("group", action="make", value="")
        b.command("group", action="join", value=a.status()["boards"]["joinCode"])
        boards.wait_for(lambda: any(r["name"] == "board1" and r["answering"] for r in b.status()["boards"]["list"]), 20)
        boards.wait_for(lambda: any(r["name"] == "board2" and r["answering"] for r in a.status()["boards"]["list"]), 20)
        results = []
        for attempt in range(5):
            before = (a.xruns(), b.xruns())
            watcher = watch_for_recording(b)
            time.sleep(0.5)
            pressed = time.time()
            a.command("record", when="ask")
            seen = float(watcher.communicate(timeout=30)[0].strip() or "nan")
            time.sleep(2)
            a.command("stop")
            boards.wait_for(lambda: not a.status()["finalising"] and not b.status()["finalising"]
                            and not b.status()["takeRunning"], 15)
            if (a.xruns(), b.xruns()) != before:
                continue
            apart = abs(first_take_reference(a) - first_take_reference(b)) / 48.0
            results.append((seen - pressed, apart))
        return results


def part_two(log_dir):
    with boards.Network(recorder, os.path.join(log_dir, "six")) as net:
        group = [net.add_board("board%d" % (i + 1)) for i in range(count)]
        ticked = ",".join(str(i) for i in range(channels))
        for board in group:
            board.start_daemon("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"])
            ready = os.path.join(board.home, "signal.ready")
            boards.wait_for(lambda: os.path.exists(ready) or (board.start_daemon(
                "signal", [signal_bin, "--channels", str(channels), "--ready-file", ready]) and False), 20, 0.5)
            set_up(board, "JACK - VeltraTestSignal", ticked, board.recording_folder())

        # board2 alone, then in the group: its idle CPU side by side.
        alone = cpu_share(recorder_pid(group[1]), seconds)

        group[0].command("group", action="make", value="")
        code = group[0].status()["boards"]["joinCode"]
        for board in group[1:]:
            board.command("group", action="join", value=code)
        members = lambda: sum(1 for r in group[0].status()["boards"]["list"] if r["inGroup"] and r["answering"])
        if boards.wait_for(lambda: members() == count, 30) is None:
            raise RuntimeError("only %d boards in the group answer" % members())
        in_group = cpu_share(recorder_pid(group[1]), seconds)

        # The page of board1 open: a status stream read inside board1.
        stream = subprocess.Popen(group[0].enter() + ["/usr/bin/python3", "-c",
                                  "import sys, urllib.request\n"
                                  "r = urllib.request.urlopen(sys.argv[1], timeout=10)\n"
                                  "while r.readline(): pass\n", group[0].page("events")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        serving = cpu_share(recorder_pid(group[0]), seconds)

        answers = []
        for what, params in (("record", {"when": "ask"}), ("stop", {})) * 3:
            t0 = time.monotonic()
            group[0].command(what, **params)
            answers.append((what, time.monotonic() - t0))
            time.sleep(2)
        recorded = boards.wait_for(lambda: all(not b.status()["finalising"] for b in group), 20)
        stream.kill()
        return alone, in_group, serving, answers, members()


def main():
    if not boards.is_root():
        print("needs root (network namespaces)")
        return 2
    log_dir = tempfile.mkdtemp(prefix="veltra-group-bench-")
    started = part_one(log_dir)
    alone, in_group, serving, answers, members = part_two(log_dir)
    print("1. two boards, a group Record on board1's page:")
    for latency, apart in started:
        print("   board2 recording %.0f ms after the press; first frames %.3f ms apart" % (latency * 1000, apart))
    print("2. %d boards of %d inputs, in one group (%d answering):" % (count, channels, members))
    print("   a board idle, alone: %.3f %% of a core; in the group: %.3f %% (the group's cost: %.3f %%)"
          % (alone * 100, in_group * 100, (in_group - alone) * 100))
    print("   the board serving the page, its status stream open: %.3f %% of a core" % (serving * 100))
    for what, took in answers:
        print("   %s for the group answered in %.0f ms" % (what, took * 1000))
    print("(the time includes starting python inside the board, about 40 ms, for each command)")

    table = benchlib.Table()
    for latency, apart in started:
        table.row("two boards: board2 recording after the press, ms", "%.0f" % (latency * 1000))
        table.row("two boards: first frames apart, ms", "%.3f" % apart)
    table.row("a board idle, alone, % of a core", "%.3f" % (alone * 100))
    table.row("a board idle in the group of %d, % of a core" % count, "%.3f" % (in_group * 100),
              *(("<=", 0.4) if count == 6 else ()))
    table.row("the group's idle cost, points", "%.3f" % ((in_group - alone) * 100))
    table.row("the board serving the page, stream open, % of a core", "%.3f" % (serving * 100))
    for what, took in answers:
        table.row("%s for the group answered, ms" % what, "%.0f" % (took * 1000))
    table.show("%d boards of %d inputs in one group (%s, %s; %d answering)" % (count, channels, build, build_type, members))
    return 0


if __name__ == "__main__":
    sys.exit(main())
