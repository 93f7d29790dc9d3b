"""Several boards as one recorder: a group made on one board's page and
joined on another's with its code; a third board with a key of its own is
listed as not in the group and never commanded; a signed command from
outside the group, an altered one and a replayed one are refused. A group
take started from one board's page begins on every board with the frame its
device took in at one instant: in every file of both boards every click
(one at each whole second of the wall clock) is at the sample its time
reference predicts, within 48 samples. A board cut off the network for 10 s
keeps recording, is shown missing and back, and Stop ends both takes whole.

Each board has its own JACK server with the dummy driver and the click
client (veltra-click). An xrun shifts JACK's times: a take that had one is
tried again rather than judged. Run by CTest as root; elsewhere skipped (77).
"""

import hashlib
import hmac
import json
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boards  # noqa: E402
import wavs  # noqa: E402

CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
RATE = 48000
GROUP_POLL_SECONDS = 5    # how often a board asks the others while no one looks at its page


def damm(digits):
    """Damm's check over the 32 symbols (x * y = 2x + y in GF(32), x^5 + x^2 + 1): 0 for a whole code."""
    interim = 0
    for d in digits:
        interim <<= 1
        if interim & 32:
            interim ^= 0x25
        interim ^= d
    return interim


def key_of(code):
    """The group's key from its join code (26 characters of the key and a check), decoded here on its own."""
    digits = [CROCKFORD.index(c) for c in code.replace("-", "")]
    assert len(digits) == 27 and damm(digits) == 0, "not a join code: " + code
    value = 0
    for d in digits[:26]:
        value = value * 32 + d
    return (value >> 2).to_bytes(16, "big")


def in_fives(characters):
    return "-".join(characters[i:i + 5] for i in range(0, len(characters), 5))


TYPO = "This code has a typo: check it against the board that made it."


def group_id(key):
    return hmac.new(key, b"veltra group id", hashlib.sha256).hexdigest()[:16]


def signed(key, path, body, sender="0123456789abcdef", when=None, nonce=None):
    when = int(time.time() * 1e6) if when is None else when
    nonce = os.urandom(16).hex() if nonce is None else nonce
    message = "veltra-group-1 request\nPOST\n%s\n%s\n%d\n%s\n%s" % (path, sender, when, nonce, body)
    return {"X-Veltra-Group": group_id(key), "X-Veltra-Board": sender, "X-Veltra-Time": str(when),
            "X-Veltra-Nonce": nonce, "Content-Type": "application/json",
            "X-Veltra-Signature": hmac.new(key, message.encode(), hashlib.sha256).hexdigest()}


row = boards.entry


class GroupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = boards.test_network("group")
        cls.addClassCleanup(cls.net.close)   # also when what follows fails
        cls.a = cls.net.add_board("board1")
        cls.b = cls.net.add_board("board2")
        cls.c = cls.net.add_board("board3")
        for board in (cls.a, cls.b, cls.c):
            # board3's device runs 10 Hz fast: its measured rate must follow.
            board.start_jack(rate=48010 if board is cls.c else RATE)
            board.write_settings([("device", "JACK - VeltraClick"), ("tickedInputs", "0,1"), ("bitsPerSample", "24"),
                                  ("recordingFolder", board.recording_folder())])
            os.makedirs(board.recording_folder(), exist_ok=True)
            board.start_recorder()
        for board in (cls.a, cls.b, cls.c):
            if boards.wait_for(lambda: (board.status() or {}).get("device") == "JACK - VeltraClick", 20) is None:
                raise RuntimeError("%s did not open its device: %s" % (board.host, board.status()))

        # The group: made on board1, joined on board2 with its code (once board2
        # sees board1 announce it, so that the answer can name it); board3 has one of its own.
        made = cls.a.command("group", action="make", value="")
        cls.code = cls.a.status()["boards"]["joinCode"]
        assert made == {"result": "ok", "message": "Made a group: join the other boards with its code %s." % cls.code}, made
        if boards.wait_for(lambda: (row(cls.b, "board1") or {}).get("otherGroup"), 10) is None:
            raise RuntimeError("board2 never saw board1's group: %s" % cls.b.status()["boards"])
        joined = cls.b.command("group", action="join", value=cls.code.lower().replace("-", " "))
        assert joined == {"result": "ok", "message": "Joined board1's group: 1 other board."}, joined
        assert (cls.c.command("group", action="make", value="") or {}).get("result") == "ok"
        named = cls.b.command("group", action="fileNames", value="1")
        assert named == {"result": "ok", "message": "The files of group takes on this board carry its name, board2, "
                                                    "from the next take on."}, named
        cls.key = key_of(cls.code)

    def wait_for_members(self):
        self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board2") or {}).get("answering")
                                             and (row(self.b, "board1") or {}).get("answering"), 15),
                             "the boards never saw each other: %s" % self.a.status()["boards"])

    def test_1_a_board_with_another_key_is_listed_apart_and_commands_need_the_groups_key(self):
        self.wait_for_members()
        self.assertEqual(self.b.status()["boards"]["joinCode"], self.code)
        self.assertNotEqual(self.c.status()["boards"]["joinCode"], self.code)
        self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board3") or {}).get("otherGroup"), 10))
        third = row(self.a, "board3")
        self.assertFalse(third["inGroup"])
        self.assertTrue(row(self.a, "board2")["inGroup"])
        self.assertTrue(row(self.c, "board1")["otherGroup"])

        # Commands straight to board2's group port, from inside board1.
        url = "http://%s:8081/veltra-group/1/marker" % self.b.address
        body = json.dumps({"instant": int(time.time() * 1e6), "label": "from the test"})
        headers = signed(self.key, "/veltra-group/1/marker", body)

        code, answer, _ = self.a.http(url, body, headers)
        self.assertEqual(code, 200, answer)
        self.assertIn("No take is running", json.loads(answer)["refused"], "signed: taken, and refused only for want of a take")

        code, answer, _ = self.a.http(url, body, headers)
        self.assertEqual(code, 401)
        self.assertIn("replayed", json.loads(answer)["refused"])

        altered = body.replace("from the test", "from elsewhere")
        code, answer, _ = self.a.http(url, altered, signed(self.key, "/veltra-group/1/marker", body))
        self.assertEqual(code, 401)
        self.assertIn("not signed", json.loads(answer)["refused"])

        old = int(time.time() * 1e6) - 120 * 1000000
        code, answer, _ = self.a.http(url, body, signed(self.key, "/veltra-group/1/marker", body, when=old))
        self.assertEqual(code, 401)

        other_key = key_of(self.c.status()["boards"]["joinCode"])
        code, answer, _ = self.a.http(url, body, signed(other_key, "/veltra-group/1/marker", body))
        self.assertEqual(code, 403)

        # A record command signed with board3's key never starts board2.
        record = json.dumps({"instant": int(time.time() * 1e6), "prefix": "Track", "take": 1, "from": "board3"})
        code, _, _ = self.c.http("http://%s:8081/veltra-group/1/record" % self.b.address, record,
                                 signed(other_key, "/veltra-group/1/record", record))
        self.assertEqual(code, 403)
        time.sleep(0.5)
        self.assertFalse(self.b.status()["takeRunning"])

    def wait_until_closed(self):
        self.assertIsNotNone(boards.wait_for(lambda: not self.b.status()["takeRunning"] and not self.b.status()["finalising"]
                                             and not self.a.status()["finalising"], 15), "board2 did not stop")

    def group_take(self, seconds, during=None):
        """A group take from board1's page's commands; retried while a JACK server had an xrun in it."""
        for attempt in range(6):
            before = (self.a.xruns(), self.b.xruns())
            pressed = time.monotonic()
            answer = self.a.command("record", when="ask")
            self.assertEqual((answer or {}).get("result"), "started", answer)
            took = boards.wait_for(lambda: self.b.status()["takeRunning"], 5)
            self.assertIsNotNone(took, "board2 never recorded")
            started = time.monotonic() - pressed
            self.assertFalse(self.c.status()["takeRunning"], "board3 is not in the group")
            if during is not None:
                during()
            else:
                time.sleep(seconds)
            self.assertEqual((self.a.command("stop") or {}).get("result"), "stopped")
            self.wait_until_closed()
            if (self.a.xruns(), self.b.xruns()) == before:
                return started
            print("a JACK server had an xrun during the take: again", file=sys.stderr)
        self.fail("every try had an xrun")

    def group_take_from_the_page(self, seconds):
        """A group take started and stopped on board1's page in headless chromium."""
        shots = os.path.join(os.environ.get("VELTRA_GROUP_LOG_DIR", "/tmp"), "group", "page")
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "group_page.py")
        for attempt in range(6):
            before = (self.a.xruns(), self.b.xruns())
            r = boards.run(*self.a.enter(), "env", "HOME=" + self.a.home, "/usr/bin/python3", driver,
                           self.a.page("index.html"), shots, "board2", str(seconds), check=False, timeout=120)
            print(r.stdout, file=sys.stderr)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertFalse(self.c.status()["takeRunning"], "board3 is not in the group")
            self.wait_until_closed()
            if (self.a.xruns(), self.b.xruns()) == before:
                return float(r.stdout.split("recording on the page ")[1].split(" s")[0])
            print("a JACK server had an xrun during the take: again", file=sys.stderr)
        self.fail("every try had an xrun")

    def download(self, board, url):
        """The SHA-256 of what url gives, fetched inside board."""
        script = ("import hashlib, sys, urllib.request\n"
                  "print(hashlib.sha256(urllib.request.urlopen(sys.argv[1], timeout=20).read()).hexdigest())\n")
        r = boards.run(*board.enter(), "/usr/bin/python3", "-c", script, url, check=False)
        return r.stdout.strip()

    def take_files(self, board):
        folders = sorted(os.listdir(board.recording_folder()), key=lambda n: os.path.getmtime(os.path.join(board.recording_folder(), n)))
        folder = os.path.join(board.recording_folder(), folders[-1])
        return folder, sorted(f for f in os.listdir(folder) if f.endswith(".wav"))

    def clicks_where_predicted(self, board):
        """(time reference, frames) of board's last take, whose ramp is whole and
        whose every click lies where its time reference puts it."""
        folder, files = self.take_files(board)
        self.assertEqual(len(files), 2, files)
        ramp, rate, reference = wavs.read(os.path.join(folder, files[0]))
        clicks, _, reference2 = wavs.read(os.path.join(folder, files[1]))
        self.assertEqual(rate, RATE)
        self.assertEqual(reference, reference2)
        self.assertEqual(wavs.ramp_breaks(ramp), [], "every frame once, in order, on %s" % board.host)
        found = wavs.clicks(clicks)
        self.assertGreaterEqual(len(found), 2, board.host)
        offsets = []
        for k in found:
            off = (reference + k) % RATE
            offsets.append(off if off <= RATE // 2 else off - RATE)
            self.assertLessEqual(abs(offsets[-1]), 48,
                                 "%s: a click %d samples from the whole second its time reference puts it at" % (board.host, offsets[-1]))
        print("%s: %d samples, clicks at %s samples from their whole seconds" % (board.host, len(ramp), offsets), file=sys.stderr)
        return reference, len(ramp)

    def test_2_a_group_take_begins_at_one_instant_on_every_board(self):
        self.wait_for_members()
        # (How soon every board records is a benchmark's: bench/group_boards.py.)
        started = self.group_take_from_the_page(4.5)

        references, lengths = {}, {}
        for board in (self.a, self.b):
            folder, _ = self.take_files(board)
            references[board.host], lengths[board.host] = self.clicks_where_predicted(board)
            print("recording %.3f s after the press" % started, file=sys.stderr)
            with open(os.path.join(folder, "TakeLog.txt"), encoding="utf-8") as f:
                log = f.read()
            self.assertIn("Board: %s, of group %s, started from board1" % (board.host, group_id(self.key)), log)
            # The clock's state as the kernel gives it here, in the log and on board1's page alike.
            # (Its estimated error may have moved since: only whether it is synchronised.)
            clock = [l[len("Clock: "):].split(",")[0] for l in log.splitlines() if l.startswith("Clock: ")]
            self.assertEqual(clock, [row(self.a, board.host)["clock"].split(",")[0]])
        print("time references: %s; lengths: %s" % (references, lengths), file=sys.stderr)
        self.assertLessEqual(abs(references["board1"] - references["board2"]), 48)
        # One Stop at one instant: the takes hold the same frames.
        self.assertLessEqual(abs(lengths["board1"] - lengths["board2"]), 1, lengths)
        self.assertEqual(os.path.basename(self.take_files(self.a)[0]), os.path.basename(self.take_files(self.b)[0]),
                         "one take name for the group")

        # board2's files on board1's page, and downloaded through it whole.
        folder, files = self.take_files(self.b)
        take = os.path.basename(folder)
        self.assertTrue(all(" board2" in f for f in files), "board2 has its name in its file names: %s" % files)
        self.assertFalse(any(" board1" in f for f in self.take_files(self.a)[1]))
        code, body, _ = self.a.http(self.a.page("groupTakes"))
        self.assertEqual(code, 200, body)
        listed = {b["board"]: b for b in json.loads(body)}
        self.assertEqual(set(listed), {"board2"}, "only the boards of the group")
        taken = next(t for t in listed["board2"]["takes"] if t["name"] == take)
        self.assertEqual(sorted(f["name"] for f in taken["files"]), sorted(files + ["TakeLog.txt"]))
        for name in (files[1], "TakeLog.txt"):
            url = self.a.page("boardFiles/%s/%s?board=board2" % (take, urllib.parse.quote(name)))
            got = self.download(self.a, url)
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(got, hashlib.sha256(f.read()).hexdigest(), name)
        # Named for the board they come from, so that no two boards' files of a take collide on the phone.
        # (Its WAV files carry its name already: the log's shows the rule.)
        code, _, headers = self.a.http(self.a.page("boardFiles/%s/TakeLog.txt?board=board2" % take))
        self.assertEqual(code, 200)
        self.assertIn('filename="TakeLog board2.txt"', headers.get("Content-Disposition", ""))
        code, _, _ = self.a.http(self.a.page("boardFiles/%s/%s?board=board2" % (take, "..%2F..%2Fetc%2Fpasswd")))
        self.assertEqual(code, 404)

    def test_2b_one_pre_record_for_the_group_whatever_each_boards_own(self):
        self.wait_for_members()
        try:
            for seconds in ((5, 5), (5, 0)):
                for board, s in zip((self.a, self.b), seconds):
                    self.assertEqual((board.command("preRecord", value=s) or {}).get("result"), "ok")
                # Every board's ring as long as the longest choice and a little more, filled.
                time.sleep(GROUP_POLL_SECONDS + 5 + 2 + 1)
                self.group_take(3)
                references = {b.host: self.clicks_where_predicted(b)[0] for b in (self.a, self.b)}
                print("pre-record %s: time references %s" % (seconds, references), file=sys.stderr)
                self.assertLessEqual(abs(references["board1"] - references["board2"]), 48, (seconds, references))
                for board in (self.a, self.b):
                    with open(os.path.join(self.take_files(board)[0], "TakeLog.txt"), encoding="utf-8") as f:
                        log = f.read()
                    self.assertNotIn("later (its ring held no more)", log, (seconds, board.host))
                    self.assertIn("Pre-recorded: the first 00:00:05", log, (seconds, board.host))
        finally:
            for board in (self.a, self.b):
                board.command("preRecord", value=0)
            # The rings are made anew for the new length: filled again before the next take.
            time.sleep(GROUP_POLL_SECONDS + 2 + 1)

    def test_3_a_board_off_the_network_keeps_recording_and_stop_reaches_it(self):
        self.wait_for_members()
        seen = {}

        def cut_off():
            time.sleep(1.5)
            boards.run("ip", "link", "set", self.b.link, "down")
            seen["missing"] = boards.wait_for(lambda: not (row(self.a, "board2") or {}).get("answering", True), 8)
            seen["line"] = (row(self.a, "board2") or {}).get("lastSeen")
            time.sleep(10 - (seen["missing"] or 0))
            boards.run("ip", "link", "set", self.b.link, "up")
            seen["back"] = boards.wait_for(lambda: (row(self.a, "board2") or {}).get("answering"), 10)
            self.assertTrue(self.b.status()["takeRunning"], "board2 recorded on without the network")
            time.sleep(1.0)

        self.group_take(0, during=cut_off)
        self.assertIsNotNone(seen["missing"], "board1's page never showed board2 missing")
        self.assertRegex(seen["line"] or "", r"^\d\d:\d\d:\d\d$")
        self.assertIsNotNone(seen["back"], "board1's page never showed board2 back")
        for board in (self.a, self.b):
            folder, files = self.take_files(board)
            ramp, _, _ = wavs.read(os.path.join(folder, files[0]))
            self.assertEqual(wavs.ramp_breaks(ramp), [], board.host)
            self.assertGreater(len(ramp), 12 * RATE, board.host)

    def test_3b_a_stop_that_reaches_a_board_late_ends_its_take_at_the_stops_instant(self):
        self.wait_for_members()
        late = {}

        def stopped_while_cut_off():
            time.sleep(2.0)
            boards.run("ip", "link", "set", self.b.link, "down")
            time.sleep(0.5)
            self.assertEqual((self.a.command("stop") or {}).get("result"), "stopped")
            time.sleep(3.0)
            late["recording"] = self.b.status()["takeRunning"]
            boards.run("ip", "link", "set", self.b.link, "up")
            self.wait_until_closed()

        for attempt in range(6):
            before = (self.a.xruns(), self.b.xruns())
            self.assertEqual((self.a.command("record", when="ask") or {}).get("result"), "started")
            self.assertIsNotNone(boards.wait_for(lambda: self.b.status()["takeRunning"], 5), "board2 never recorded")
            stopped_while_cut_off()
            if (self.a.xruns(), self.b.xruns()) == before:
                break
            print("a JACK server had an xrun during the take: again", file=sys.stderr)
        self.assertTrue(late["recording"], "board2 recorded on while the Stop could not reach it")
        lengths = {}
        for board in (self.a, self.b):
            folder, files = self.take_files(board)
            ramp, _, _ = wavs.read(os.path.join(folder, files[0]))
            self.assertEqual(wavs.ramp_breaks(ramp), [], board.host)
            lengths[board.host] = len(ramp)
        print("lengths after a late Stop: %s" % lengths, file=sys.stderr)
        self.assertLessEqual(abs(lengths["board1"] - lengths["board2"]), 1, lengths)
        with open(os.path.join(self.take_files(self.b)[0], "TakeLog.txt"), encoding="utf-8") as f:
            log = f.read()
        self.assertRegex(log, r"Ended: Stop was pressed on board1; the take ends at \d\d:\d\d:\d\d\.\d{6}, with its sample %d "
                              r"\(this board heard the Stop \d+\.\d s later\)" % lengths["board2"])
        # And its headless log says so as it happens.
        with open(os.path.join(self.b.logs, "recorder.log"), encoding="utf-8", errors="replace") as f:
            self.assertRegex(f.read(), r"Group: The group's Stop came \d+\.\d s late: the take ends at its instant")

    def test_4_a_take_says_the_devices_real_rate(self):
        # board3, alone in a group of its own, on a device at 48010 Hz.
        self.assertEqual((self.c.command("record", when="ask") or {}).get("result"), "started")
        time.sleep(4.0)
        self.assertEqual((self.c.command("stop") or {}).get("result"), "stopped")
        self.assertIsNotNone(boards.wait_for(lambda: not self.c.status()["finalising"], 15))
        folder, files = self.take_files(self.c)
        _, rate, _ = wavs.read(os.path.join(folder, files[0]))
        self.assertEqual(rate, 48010)
        with open(os.path.join(folder, "TakeLog.txt"), encoding="utf-8") as f:
            line = [l for l in f.read().splitlines() if l.startswith("Sample rate measured: ")]
        self.assertEqual(len(line), 1)
        measured = float(line[0].split(": ")[1].split(" Hz")[0])
        print("board3 at -r 48010: %s" % line[0], file=sys.stderr)
        self.assertLess(abs(measured - 48010), 48010 * 0.0005, line[0])

    def test_5_where_avahi_daemon_is_not_running_a_board_is_added_by_its_address(self):
        self.a.stop_avahi()
        try:
            self.assertIsNotNone(boards.wait_for(lambda: self.a.status()["boards"]["problem"].startswith(
                "avahi-daemon is not running"), 5))
            # Not found any more: its last line stays.
            self.assertIsNotNone(boards.wait_for(lambda: not row(self.a, "board2")["answering"], 5), "found without Avahi")
            self.assertRegex(row(self.a, "board2")["lastSeen"], r"^\d\d:\d\d:\d\d$")
            refused = self.a.command("group", action="add", value="board two; rm -rf /")
            self.assertEqual(refused["result"], "refused")
            self.assertIn("not a board's address", refused["reason"])
            self.assertEqual(self.a.command("group", action="add", value=self.b.address),
                             {"result": "ok", "message": "Added %s: it shows below once it answers." % self.b.address})
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board2") or {}).get("answering"), 10),
                                 self.a.status()["boards"])
            self.assertTrue(row(self.a, "board2")["inGroup"])
            self.assertEqual(row(self.a, "board2")["device"], "JACK - VeltraClick")
        finally:
            self.a.start_avahi()

    def join_on_the_phone(self, board, codes):
        """What board's page, on a phone's screen, answered to each code typed into its join field."""
        shots = os.path.join(os.environ.get("VELTRA_GROUP_LOG_DIR", "/tmp"), "group", "join")
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "group_page.py")
        r = boards.run(*board.enter(), "env", "HOME=" + board.home, "/usr/bin/python3", driver, "--join",
                       board.page("index.html"), shots, *codes, check=False, timeout=120)
        print(r.stdout, file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout)
        answers = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
        self.assertEqual([a["code"] for a in answers], codes)
        return answers

    def test_6_a_join_code_with_a_typo_is_refused_and_the_right_one_joins(self):
        self.wait_for_members()
        own = self.c.status()["boards"]["joinCode"]
        self.assertIsNotNone(boards.wait_for(lambda: all((row(self.c, b) or {}).get("otherGroup") for b in ("board1", "board2")), 10),
                             self.c.status()["boards"])
        bare = self.code.replace("-", "")
        typo = bare[:7] + ("M" if bare[7] != "M" else "N") + bare[8:]
        at = next(i for i in range(26) if bare[i] != bare[i + 1])
        swapped = bare[:at] + bare[at + 1] + bare[at] + bare[at + 2:]
        codes = [in_fives(typo), in_fives(swapped).lower(), in_fives(bare[:26]), in_fives(bare[:20]),
                 self.code.lower().replace("-", " ")]
        try:
            answers = self.join_on_the_phone(self.c, codes)
            expected = [(TYPO, True), (TYPO, True),
                        ("This is a join code of an earlier version, with no check in it: make the code again on the board that made "
                         "the group (its page or window shows the new code, of 27 letters and digits).", True),
                        ("A join code has 27 letters and digits; this one has 20.", True),
                        ("Joined board1's group: 2 other boards, board1 and board2.", False)]
            self.assertEqual([(a["answer"], a["refused"]) for a in answers], expected)
            self.assertEqual(self.c.status()["boards"]["joinCode"], self.code)
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "board3") or {}).get("answering"), 15),
                                 self.a.status()["boards"])
        finally:
            # board3 alone again, in a group of its own.
            left = self.c.command("group", action="leave", value="")
            self.assertEqual(left, {"result": "ok", "message": "Left the group %s: this board records on its own." % group_id(self.key)})
            self.assertEqual((self.c.command("group", action="make", value="") or {}).get("result"), "ok")
        self.assertNotEqual(self.c.status()["boards"]["joinCode"], own, "a group made anew has a key of its own")

    def test_6b_a_join_that_knows_no_board_yet_says_so_and_tells_once_one_answers(self):
        # board3 without avahi-daemon, given board1 by its address.
        self.wait_for_members()
        self.c.stop_avahi()
        try:
            self.assertIsNotNone(boards.wait_for(lambda: self.c.status()["boards"]["problem"].startswith("avahi-daemon is not running"), 5))
            self.assertEqual(self.c.command("group", action="add", value=self.a.address),
                             {"result": "ok", "message": "Added %s: it shows below once it answers." % self.a.address})
            answers = self.join_on_the_phone(self.c, [self.code])
            # Said to come, and told once board1 answers; on a loaded machine board1 may answer before the
            # phone has read the first words: then the later ones are all it reads.
            later = "Joined board1's group: 1 other board answers so far."
            if answers[0]["answer"] == later:
                self.assertFalse(answers[0]["refused"])
            else:
                self.assertEqual((answers[0]["answer"], answers[0]["refused"]),
                                 ("Joined the group %s: its boards show below as they answer." % group_id(self.key), False))
                self.assertEqual(answers[0]["later"], later)
        finally:
            self.assertEqual((self.c.command("group", action="leave", value="") or {}).get("result"), "ok")
            self.assertEqual((self.c.command("group", action="make", value="") or {}).get("result"), "ok")
            self.c.start_avahi()

    def start_again(self, board):
        board.start_recorder()
        self.assertIsNotNone(boards.wait_for(lambda: (board.status() or {}).get("device") == "JACK - VeltraClick", 20),
                             "%s did not open its device" % board.host)

    def test_7_what_is_set_in_the_group_is_kept_at_once_also_over_a_kill(self):
        c = self.c
        choices = os.path.join(os.path.dirname(c.settings_file), "GroupSettings.xml")
        settings = [("device", "JACK - VeltraClick"), ("tickedInputs", "0,1"), ("bitsPerSample", "24"),
                    ("recordingFolder", c.recording_folder())]
        try:
            # Settings of an earlier version: the group's choices in Settings.xml alone.
            c.kill_recorder()
            if os.path.exists(choices):
                os.remove(choices)
            c.write_settings(settings + [("boardName", "fromBefore"), ("boardNameInFileNames", "1"), ("groupBoards", "10.231.0.99")])
            self.start_again(c)
            self.assertEqual(c.status()["boards"]["name"], "fromBefore")
            self.assertTrue(c.status()["boards"]["boardNameInFileNames"])
            self.assertIsNotNone(boards.wait_for(lambda: row(c, "10.231.0.99") is not None, 5), c.status()["boards"])

            # Set on the page, and the recorder killed at once.
            for (action, value), message in ((("name", " stage "), "This board is called stage now."),
                                             (("fileNames", "0"), "The files of group takes on this board carry no board name "
                                                                  "from the next take on."),
                                             (("add", "10.231.0.98"), "Added 10.231.0.98: it shows below once it answers.")):
                self.assertEqual(c.command("group", action=action, value=value), {"result": "ok", "message": message})
            c.kill_recorder()
            self.start_again(c)
            seen = c.status()["boards"]
            self.assertEqual(seen["name"], "stage")
            self.assertFalse(seen["boardNameInFileNames"])
            self.assertIsNotNone(boards.wait_for(lambda: row(c, "10.231.0.98") is not None and row(c, "10.231.0.99") is not None, 5),
                                 c.status()["boards"])
            with open(c.settings_file, encoding="utf-8") as f:
                self.assertIn("fromBefore", f.read(), "kept in the group's own file, not by Save settings")
            self.assertIsNotNone(boards.wait_for(lambda: (row(self.a, "stage") or {}).get("otherGroup"), 10),
                                 "board1 never saw board3 by its new name: %s" % self.a.status()["boards"])
        finally:
            c.kill_recorder()
            if os.path.exists(choices):
                os.remove(choices)
            c.write_settings(settings)
            self.start_again(c)
        self.assertEqual(c.command("group", action="name", value=""),
                         {"result": "ok", "message": "This board goes by its host name again: board3."})


if __name__ == "__main__":
    boards.run_tests()
