"""The list of boards never lies: one row per board, by its id, on every
board's status and page, after a rename, a clean restart and a kill; a gone
board removed by the user goes from every board's list and stays gone after
a restart (also from the boards kept as added by address). The top of the
page says the group's state on the first screen: a board that refuses
Record, and after a group Stop a board cut off that has not stopped yet.
A row shows a take's time only while that take runs. On the page a row
stays the same element from status to status (what has the focus in it
keeps it), and a board removed there loses its row.

Three boards, each with its own JACK server (dummy driver, veltra-click).
Run by CTest as root; elsewhere skipped (77).
"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boards  # noqa: E402

SETTINGS = [("device", "JACK - VeltraClick"), ("tickedInputs", "0,1"), ("bitsPerSample", "24")]
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rows_page.py")


def group_rows(board):
    s = board.status() or {}
    return [b for b in s.get("boards", {}).get("list", []) if b["self"] or b["inGroup"]]


class RowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = boards.test_network("rows")
        cls.addClassCleanup(cls.net.close)
        cls.a = cls.net.add_board("board1")
        cls.b = cls.net.add_board("board2")
        cls.c = cls.net.add_board("board3")
        for board in (cls.a, cls.b, cls.c):
            board.start_jack()
            board.write_settings(SETTINGS + [("recordingFolder", board.recording_folder())])
            os.makedirs(board.recording_folder(), exist_ok=True)
            board.start_recorder()
        for board in (cls.a, cls.b, cls.c):
            cls.wait_for_device(board)
        assert (cls.a.command("group", action="make", value="") or {}).get("result") == "ok"
        code = cls.a.status()["boards"]["joinCode"]
        for board in (cls.b, cls.c):
            if boards.wait_for(lambda: (boards.entry(board, "board1") or {}).get("otherGroup"), 10) is None:
                raise RuntimeError("%s never saw board1's group" % board.host)
            assert (board.command("group", action="join", value=code) or {}).get("result") == "ok"

    @staticmethod
    def wait_for_device(board):
        if boards.wait_for(lambda: (board.status() or {}).get("device") == "JACK - VeltraClick", 20) is None:
            raise RuntimeError("%s did not open its device: %s" % (board.host, board.status()))

    def ids(self):
        return {board.host: group_rows(board)[0]["id"] for board in (self.a, self.b, self.c)}

    def lists_just(self, board, names, answering=True):
        """board's list holds one row per board of the group, with these names, each answering."""
        rows = group_rows(board)
        ids = [r["id"] for r in rows]
        return (sorted(r["name"] for r in rows) == sorted(names) and len(set(ids)) == len(ids)
                and rows[0]["self"] and (not answering or all(r["answering"] for r in rows)))

    def assert_every_board_lists(self, names, on=None):
        for board in on or (self.a, self.b, self.c):
            self.assertIsNotNone(boards.wait_for(lambda: self.lists_just(board, names), 20),
                                 "%s lists %s" % (board.host, json.dumps(group_rows(board), indent=1)))
            # The others' rows by id as each board says its own.
            ids = self.ids()
            self.assertEqual(sorted(r["id"] for r in group_rows(board)), sorted(ids.values()))

    @staticmethod
    def shot(name):
        shots = os.path.join(os.environ.get("VELTRA_GROUP_LOG_DIR", "/tmp"), "rows", "page")
        os.makedirs(shots, exist_ok=True)
        return os.path.join(shots, name + ".png")

    def run_page(self, board, *args):
        """rows_page.py with args on board's page; the last line of JSON it printed."""
        r = boards.run(*board.enter(), "env", "HOME=" + board.home, "/usr/bin/python3", PAGE, *args, check=False, timeout=120)
        print(r.stdout, file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout)
        return json.loads([l for l in r.stdout.splitlines() if l.startswith("{")][-1])

    def on_the_phone(self, board, element, text, shot):
        return self.run_page(board, board.page("index.html"), self.shot(shot), element, text)

    def stop_and_wait(self):
        self.assertEqual((self.a.command("stop") or {}).get("result"), "stopped")
        for board in (self.a, self.b, self.c):
            self.assertIsNotNone(boards.wait_for(lambda: not (board.status() or {}).get("takeRunning", True)
                                                 and not board.status()["finalising"], 20), board.host)

    def test_1_a_rename_and_restarts_leave_one_row_per_board(self):
        self.assert_every_board_lists(["board1", "board2", "board3"])
        before = self.ids()

        self.assertEqual((self.c.command("group", action="name", value="stage") or {}).get("result"), "ok")
        self.assert_every_board_lists(["board1", "board2", "stage"])
        self.assertEqual(self.ids(), before, "a renamed board keeps its id")

        for restart in ("clean", "kill"):
            if restart == "clean":
                self.b.stop_recorder()
            else:
                self.b.kill_recorder()
            self.b.start_recorder()
            self.wait_for_device(self.b)
            self.assert_every_board_lists(["board1", "board2", "stage"])
            # Held for a while: no row of an old self or an old name comes back.
            time.sleep(6)
            for board in (self.a, self.b, self.c):
                self.assertTrue(self.lists_just(board, ["board1", "board2", "stage"]),
                                "%s after a %s restart: %s" % (board.host, restart, json.dumps(group_rows(board), indent=1)))
            self.assertEqual(self.ids(), before, "a board keeps its id over a %s restart" % restart)

        seen = self.on_the_phone(self.b, "groupLine", "3 of 3 boards answer", "rows-after-restarts")
        self.assertEqual(sorted(r["name"] for r in seen["rows"]), ["board1", "board2", "stage"])
        self.assertEqual(sorted(r["id"] for r in seen["rows"]), sorted(before.values()))

    def test_2_a_board_that_refuses_record_is_said_at_the_top(self):
        self.assert_every_board_lists(["board1", "board2", "stage"])
        self.assertEqual((self.c.command("allChannels", on="0") or {}).get("result"), "ok")
        try:
            self.assertEqual((self.a.command("record", when="ask") or {}).get("result"), "started")
            self.assertIsNotNone(boards.wait_for(lambda: self.b.status()["takeRunning"], 5))
            expected = "2 of 3 recording: stage refused: No input is ticked: tick the inputs to record."
            self.assertIsNotNone(boards.wait_for(lambda: self.a.status()["boards"]["summary"] == expected, 10),
                                 self.a.status()["boards"])
            seen = self.on_the_phone(self.a, "groupLine", "stage refused: No input is ticked", "refused")
            stage = next(r for r in seen["rows"] if r["name"] == "stage")
            self.assertEqual(stage["state"], "idle")
            self.assertNotRegex(stage["figures"], r"\d\d:\d\d:\d\d")
            self.assertEqual(boards.entry(self.a, "stage")["elapsed"], "")
            self.assertRegex(boards.entry(self.a, "board2")["elapsed"], r"^\d\d:\d\d:\d\d\.\d$")
            self.stop_and_wait()
            # Once stopped, no row shows a time.
            self.assertIsNotNone(boards.wait_for(lambda: all(r["elapsed"] == "" for r in group_rows(self.a)), 10),
                                 group_rows(self.a))
            self.on_the_phone(self.a, "groupLine", "3 of 3 boards answer", "stopped")
        finally:
            self.c.command("allChannels", on="1")

    def test_3_a_board_cut_off_at_a_group_stop_is_named_not_yet_stopped(self):
        self.assert_every_board_lists(["board1", "board2", "stage"])
        self.assertEqual((self.a.command("record", when="ask") or {}).get("result"), "started")
        self.assertIsNotNone(boards.wait_for(lambda: self.c.status()["takeRunning"] and self.b.status()["takeRunning"], 5))
        self.assertIsNotNone(boards.wait_for(lambda: boards.entry(self.a, "stage")["state"] == "recording", 10))
        boards.run("ip", "link", "set", self.c.link, "down")
        try:
            self.assertIsNotNone(boards.wait_for(lambda: not boards.entry(self.a, "stage")["answering"], 10))
            summary = self.a.status()["boards"]["summary"]
            self.assertEqual(summary, "2 of 3 recording: stage not reached: it records on and stops when it is back")
            self.assertEqual((self.a.command("stop") or {}).get("result"), "stopped")
            note = "stage not yet stopped: it does not answer; it stops at the Stop's instant when it is back"
            self.assertIsNotNone(boards.wait_for(lambda: self.a.status()["boards"]["stopNote"] == note, 10),
                                 self.a.status()["boards"])
            self.on_the_phone(self.a, "message", note, "not-yet-stopped")
            self.assertTrue(self.c.status()["takeRunning"], "stage records on while the Stop cannot reach it")
        finally:
            boards.run("ip", "link", "set", self.c.link, "up")
        self.assertIsNotNone(boards.wait_for(lambda: not self.c.status()["takeRunning"] and self.a.status()["boards"]["stopNote"] == "", 20),
                             self.a.status()["boards"])

    def test_4_a_gone_board_removed_goes_from_every_list_and_stays_gone(self):
        self.assert_every_board_lists(["board1", "board2", "stage"])
        gone = self.ids()["board3"]
        # Also kept on board1 as added by its address.
        self.assertEqual((self.a.command("group", action="add", value=self.c.address) or {}).get("result"), "ok")
        choices = os.path.join(os.path.dirname(self.a.settings_file), "GroupSettings.xml")
        with open(choices, encoding="utf-8") as f:
            self.assertIn(self.c.address, f.read())

        refused = self.a.command("group", action="remove", value=gone)
        self.assertEqual(refused["result"], "refused", "a board that answers stays")
        self.assertIn("only a board of the group that does not answer can be removed", refused["reason"])

        self.c.stop_recorder()
        for board in (self.a, self.b):
            self.assertIsNotNone(boards.wait_for(lambda: not (boards.entry(board, "stage") or {"answering": True})["answering"], 15),
                                 group_rows(board))
            self.assertRegex(boards.entry(board, "stage")["lastSeen"], r"^\d\d:\d\d:\d\d$")
        answer = self.a.command("group", action="remove", value=gone)
        self.assertEqual(answer, {"result": "ok", "message": "Removed stage from the list of boards: it shows again if it answers."})
        for board in (self.a, self.b):
            self.assertIsNotNone(boards.wait_for(lambda: self.lists_just(board, ["board1", "board2"]), 10), group_rows(board))
        with open(choices, encoding="utf-8") as f:
            self.assertNotIn(self.c.address, f.read())
        self.assertIsNotNone(boards.wait_for(lambda: self.b.status()["boards"]["summary"] == "2 of 2 boards answer", 10),
                             self.b.status()["boards"])
        self.on_the_phone(self.b, "groupLine", "2 of 2 boards answer", "removed")

        self.a.stop_recorder()
        self.a.start_recorder()
        self.wait_for_device(self.a)
        self.assertIsNotNone(boards.wait_for(lambda: self.lists_just(self.a, ["board1", "board2"]), 15), group_rows(self.a))
        time.sleep(6)
        for board in (self.a, self.b):
            self.assertTrue(self.lists_just(board, ["board1", "board2"]), group_rows(board))
            self.assertNotIn(gone, [r["id"] for r in group_rows(board)])

    def test_5_a_row_stays_in_place_on_the_page_and_goes_with_its_board(self):
        # The board removed before answers again, is in every list, and is gone again.
        self.c.start_recorder()
        self.wait_for_device(self.c)
        self.assert_every_board_lists(["board1", "board2", "stage"])
        gone = self.ids()["board3"]
        self.c.stop_recorder()
        self.assertIsNotNone(boards.wait_for(lambda: not (boards.entry(self.b, "stage") or {"answering": True})["answering"], 15),
                             group_rows(self.b))

        seen = self.run_page(self.b, "--remove", self.b.page("index.html"), self.shot("removed-on-the-page"), gone)
        self.assertEqual(seen["message"], "Removed stage from the list of boards: it shows again if it answers.")
        self.assertNotIn(gone, seen["ids"])
        for board in (self.a, self.b):
            self.assertIsNotNone(boards.wait_for(lambda: self.lists_just(board, ["board1", "board2"]), 10), group_rows(board))


if __name__ == "__main__":
    boards.run_tests()
