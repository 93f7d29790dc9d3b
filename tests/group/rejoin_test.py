"""A board that restarts during a group take joins it again. Two boards with
the click device (a click at each whole second of the wall clock) record a
group take; board2's recorder ("Keep recording" on) is ended mid-take
(killed with SIGKILL, and ended with SIGTERM) and started again. It records
on in the same take: the
same take folder and number, its files of before (mended after the kill) as
they were, and a next part (Track01-2.wav, TakeLog-2.txt) whose log says from
when it joined, whose time reference puts every click where board1's file
has it (within 48 samples), and which the group's Stop ends at the Stop's
instant as board1's take; board1's page on a phone says from when. Started
again with no input ticked, or with "Keep recording" off, it says why it did
not join, in its log, in the status every board shows and at the top of
board1's page.

Each board has its own JACK server with the dummy driver and the click
client (veltra-click). An xrun shifts JACK's times: a run that had one is
tried again rather than judged. Run by CTest as root; elsewhere skipped (77).
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boards  # noqa: E402
import wavs  # noqa: E402

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rows_page.py")

RATE = 48000
NEAR = 48   # samples: how close a click must be to where a time reference puts it
SETTINGS = [("device", "JACK - VeltraClick"), ("bitsPerSample", "24")]

row = boards.entry


class RejoinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = boards.test_network("rejoin")
        cls.addClassCleanup(cls.net.close)
        cls.a = cls.net.add_board("board1")
        cls.b = cls.net.add_board("board2")
        for board in (cls.a, cls.b):
            board.start_jack(rate=RATE)
            cls.write_settings(board, "0,1")
            os.makedirs(board.recording_folder(), exist_ok=True)
            board.start_recorder()
        for board in (cls.a, cls.b):
            cls.wait_for_device(board)
        made = cls.a.command("group", action="make", value="")
        assert (made or {}).get("result") == "ok", made
        code = cls.a.status()["boards"]["joinCode"]
        if boards.wait_for(lambda: (row(cls.b, "board1") or {}).get("otherGroup"), 10) is None:
            raise RuntimeError("board2 never saw board1's group: %s" % cls.b.status()["boards"])
        joined = cls.b.command("group", action="join", value=code)
        assert (joined or {}).get("result") == "ok", joined

    @staticmethod
    def write_settings(board, ticked, keep="1"):
        board.write_settings(SETTINGS + [("tickedInputs", ticked), ("keepRecording", keep), ("recordingFolder", board.recording_folder())])

    @staticmethod
    def wait_for_device(board):
        if boards.wait_for(lambda: (board.status() or {}).get("device") == "JACK - VeltraClick", 20) is None:
            raise RuntimeError("%s did not open its device: %s" % (board.host, board.status()))

    def setUp(self):
        self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board2") or {}).get("answering")
                                             and (row(self.b, "board1") or {}).get("answering"), 20),
                             "the boards never saw each other: %s" % (self.a.status() or {}).get("boards"))

    def start_group_take(self):
        answer = self.a.command("record", when="ask")
        self.assertEqual((answer or {}).get("result"), "started", answer)
        self.assertIsNotNone(boards.wait_for(lambda: (self.b.status() or {}).get("takeRunning"), 5), "board2 never recorded")

    def stop_group_take(self):
        self.assertEqual((self.a.command("stop") or {}).get("result"), "stopped")
        self.assertIsNotNone(boards.wait_for(lambda: not self.b.status()["takeRunning"] and not self.b.status()["finalising"]
                                             and not self.a.status()["takeRunning"] and not self.a.status()["finalising"], 20),
                             "the take did not end on both boards")

    def on_the_phone(self, text, shot):
        """board1's page at 360 x 740: the group's line at the top holds text."""
        shots = os.path.join(os.environ.get("VELTRA_GROUP_LOG_DIR", "/tmp"), "rejoin", "page")
        os.makedirs(shots, exist_ok=True)
        r = boards.run(*self.a.enter(), "env", "HOME=" + self.a.home, "/usr/bin/python3", PAGE, self.a.page("index.html"),
                       os.path.join(shots, shot + ".png"), "groupLine", text, check=False, timeout=120)
        print(r.stdout, file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout)

    def last_take(self, board):
        root = board.recording_folder()
        name = max(os.listdir(root), key=lambda n: os.path.getmtime(os.path.join(root, n)))
        return os.path.join(root, name)

    def read_log(self, folder, name):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            return f.read()

    def restart_during_take(self, end_recorder, ending):
        """A group take in which board2's recorder is ended by end_recorder and
        started again; retried while a JACK server had an xrun in it."""
        for attempt in range(4):
            before = (self.a.xruns(), self.b.xruns())
            self.start_group_take()
            time.sleep(3.0)
            end_recorder()
            time.sleep(1.0)
            self.b.start_recorder()
            joined = boards.wait_for(lambda: (self.b.status() or {}).get("takeRunning"), 30)
            self.assertIsNotNone(joined, "board2 stayed idle after it started again: %s" % (self.b.status() or {}).get("boards"))
            # Shown recording on board1's page, and on its own.
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board2") or {}).get("state") == "recording", 10),
                                 (self.a.status() or {}).get("boards"))
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.b, "board2") or {}).get("state") == "recording", 5),
                                 (self.b.status() or {}).get("boards"))
            boards.wait_for(lambda: (row(self.a, "board2") or {}).get("startNote"), 10)
            note = (row(self.a, "board2") or {}).get("startNote", "")
            self.assertRegex(note, r"^began \d+\.\d s into the take, at \d\d:\d\d:\d\d \(the take's sample \d+\): "
                                   r"it came back during the take$")
            self.on_the_phone("board2 " + note, "joined-" + end_recorder.__name__)
            time.sleep(2.0)
            self.stop_group_take()
            if (self.a.xruns(), self.b.xruns()) == before:
                return self.check_rejoined_take(ending)
            print("a JACK server had an xrun during the take: again", file=sys.stderr)
        self.fail("every try had an xrun")

    def check_rejoined_take(self, ending):
        a_folder, b_folder = self.last_take(self.a), self.last_take(self.b)
        take = os.path.basename(a_folder)
        self.assertEqual(os.path.basename(b_folder), take, "board2 records on in the group's take")
        number = "" if take == "Track" else take.split("-")[1] + "_"
        first = ["Track%s%02d.wav" % ("-" + number if number else "", ch) for ch in (1, 2)]
        second = [f.replace(".wav", "-2.wav") for f in first]
        self.assertEqual(sorted(os.listdir(b_folder)), sorted(first + second + ["TakeLog.txt", "TakeLog-2.txt"]))
        self.assertEqual(sorted(f for f in os.listdir(a_folder) if f.endswith(".wav")), first)

        # board1's take: whole, every click at its whole second.
        a_ramp, _, a_ref = wavs.read(os.path.join(a_folder, first[0]))
        a_clicks, _, _ = wavs.read(os.path.join(a_folder, first[1]))
        self.assertEqual(wavs.ramp_breaks(a_ramp), [])
        a_found = wavs.clicks(a_clicks)

        # board2's part of before: as it was when its recorder ended, whole.
        b1_ramp, _, b1_ref = wavs.read(os.path.join(b_folder, first[0]))
        self.assertEqual(wavs.ramp_breaks(b1_ramp), [])
        self.assertGreater(len(b1_ramp), 2 * RATE)
        self.assertLessEqual(abs(b1_ref - a_ref), NEAR)
        self.assertTrue(self.read_log(b_folder, "TakeLog.txt").rstrip("\n").endswith("Ended: " + ending),
                        self.read_log(b_folder, "TakeLog.txt"))

        # Its next part: whole, from after the restart to the Stop, every click
        # where board1's file has it.
        ramp, rate, ref = wavs.read(os.path.join(b_folder, second[0]))
        clicks, _, ref2 = wavs.read(os.path.join(b_folder, second[1]))
        self.assertEqual(rate, RATE)
        self.assertEqual(ref, ref2)
        self.assertEqual(wavs.ramp_breaks(ramp), [])
        self.assertGreaterEqual(ref - b1_ref, len(b1_ramp), "after the part of before")
        found = wavs.clicks(clicks)
        self.assertGreaterEqual(len(found), 2)
        offsets = []
        for k in found:
            in_a = ref + k - a_ref
            offsets.append(min((j - in_a for j in a_found), key=abs))
            self.assertLessEqual(abs(offsets[-1]), NEAR, "a click %d samples from board1's" % offsets[-1])
        # The group's Stop: the same instant on both boards.
        end_offset = (ref + len(ramp)) - (a_ref + len(a_ramp))
        print("rejoined at sample %d; clicks %s samples from board1's; the ends %d samples apart"
              % (ref - b1_ref, offsets, end_offset), file=sys.stderr)
        self.assertLessEqual(abs(end_offset), NEAR)

        # Its log says it joined late, from when and from which sample.
        log = self.read_log(b_folder, "TakeLog-2.txt")
        joined = re.search(r"^Follows: the group's take %s, which this board joined late, at (\d\d:\d\d:\d\d\.\d{6}), "
                           r"from the take's sample (\d+) \(the take began at (\d\d:\d\d:\d\d\.\d{6})\); "
                           r"its files of the take from before stay beside these$" % re.escape(take), log, re.M)
        self.assertIsNotNone(joined, log)
        self.assertLessEqual(abs(int(joined.group(2)) - (ref - b1_ref)), 1, "the sample its files begin with")
        self.assertIn("the group's take began at %s" % joined.group(3), self.read_log(b_folder, "TakeLog.txt"))
        self.assertRegex(log, r"(?m)^Ended: Stop was pressed on board1; the take ends at ")
        with open(os.path.join(self.b.logs, "recorder.log"), encoding="utf-8", errors="replace") as f:
            self.assertIn("Group: This board joined the group's take %s late, as board1 records it" % take, f.read())
        return take

    def test_1_a_board_killed_mid_take_joins_it_again(self):
        self.restart_during_take(self.b.kill_recorder, "the recorder stopped unexpectedly")

    def test_2_a_board_ended_cleanly_mid_take_joins_it_again(self):
        self.restart_during_take(self.b.stop_recorder, "the recorder was ended")

    def test_3_a_board_that_cannot_join_says_why_and_one_that_starts_while_the_group_is_idle_records_nothing(self):
        # Idle: started again, it stays idle and makes no take.
        takes = sorted(os.listdir(self.b.recording_folder()))
        self.b.kill_recorder()
        self.b.start_recorder()
        self.wait_for_device(self.b)
        self.setUp()
        time.sleep(3.0)
        self.assertFalse(self.b.status()["takeRunning"])
        self.assertEqual(sorted(os.listdir(self.b.recording_folder())), takes)
        self.assertEqual(row(self.b, "board2")["problem"], "")

        self.start_group_take()
        take = os.path.basename(self.last_take(self.a))
        try:
            for ticked, keep, reason in (("", "1", "No input is ticked: tick the inputs to record."),
                                         ("0,1", "0", "its \"Keep recording\" is off: tick it to record on in the group's take.")):
                self.b.kill_recorder()
                self.write_settings(self.b, ticked, keep)
                self.b.start_recorder()
                self.wait_for_device(self.b)
                why = "It did not join the group's take %s: %s" % (take, reason)
                self.assertIsNotNone(boards.wait_for(lambda: (row(self.b, "board2") or {}).get("problem") == why, 30),
                                     (self.b.status() or {}).get("boards"))
                self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board2") or {}).get("problem") == why, 15),
                                     (self.a.status() or {}).get("boards"))
                self.assertFalse(self.b.status()["takeRunning"])
                with open(os.path.join(self.b.logs, "recorder.log"), encoding="utf-8", errors="replace") as f:
                    self.assertIn("Group: This board did not join the group's take %s that board1 records: %s" % (take, reason),
                                  f.read())
                self.on_the_phone("1 of 2 recording: board2 did not join the group's take %s: %s" % (take, reason),
                                  "not-joined-" + ("no-input" if ticked == "" else "not-kept"))
            self.stop_group_take()
            # The take over, it says so and the problem goes.
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.b, "board2") or {}).get("problem") == "", 15))
        finally:
            self.b.kill_recorder()
            self.write_settings(self.b, "0,1")
            self.b.start_recorder()
            self.wait_for_device(self.b)


if __name__ == "__main__":
    boards.run_tests()
