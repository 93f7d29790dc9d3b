"""Boards find each other: each recorder announces itself with Avahi and
lists the others it finds, in its page's status. Two boards in namespaces of
their own, each with its own D-Bus and avahi-daemon.

Run by CTest as root (the test command's JACK lanes, as in CI); elsewhere it
is skipped (exit code 77).
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boards  # noqa: E402

NO_DAEMON = "avahi-daemon is not running: other boards are not found by themselves. Add one by its address."


BASICS = ("name", "address", "port", "state", "inputs")


def others(board):
    """The other boards board lists: what they announce of themselves."""
    seen = board.boards_seen()
    if seen is None:
        return None
    return [{k: b[k] for k in BASICS} for b in seen["list"] if not b["self"]]


def listed(board, name):
    """What board lists of the other board called name, or None."""
    return next((b for b in others(board) or [] if b["name"] == name), None)


class DiscoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = boards.test_network("discovery")
        cls.addClassCleanup(cls.net.close)   # also when what follows fails
        cls.a = cls.net.add_board("board1")
        cls.b = cls.net.add_board("board2")

    def tearDown(self):
        self.a.stop_recorder()
        self.b.stop_recorder()

    def start(self, board):
        board.start_recorder()
        self.assertIsNotNone(boards.wait_for(lambda: board.status() is not None, 15), "the page of %s never answered" % board.host)

    def test_a_board_started_later_is_listed_within_3_s_and_one_killed_is_gone_within_5_s(self):
        self.start(self.a)
        self.assertEqual(others(self.a), [])
        self.assertEqual(self.a.boards_seen()["name"], "board1", "the host name by default")

        # A name of the user's own, with a space and a letter beyond ASCII.
        self.b.write_settings([("boardName", "Bühne links")])
        started = time.monotonic()
        self.b.start_recorder()
        took = boards.wait_for(lambda: listed(self.a, "Bühne links") is not None, 10)
        self.assertIsNotNone(took, "board2 was never listed: %s" % self.a.boards_seen())
        took = time.monotonic() - started
        self.assertLessEqual(took, 3.0)
        self.assertEqual(listed(self.a, "Bühne links"),
                         {"name": "Bühne links", "address": self.b.address, "port": 8080, "state": "idle", "inputs": 0})
        self.assertIsNotNone(boards.wait_for(lambda: listed(self.b, "board1") is not None, 5), self.b.boards_seen())
        self.assertEqual(self.b.boards_seen()["name"], "Bühne links")

        # What goes on the network says nothing secret.
        browse = self.a.sh("avahi-browse --resolve --parsable --terminate _veltra._tcp", check=False).stdout
        self.assertIn(r'"name=B\195\188hne links"', browse)  # avahi-browse writes bytes beyond ASCII in decimal
        self.assertNotIn(self.b.secret, browse)
        self.assertNotIn(self.a.secret, self.b.sh("avahi-browse --resolve --parsable --terminate _veltra._tcp",
                                                  check=False).stdout)

        killed = time.monotonic()
        self.b.kill_recorder()
        self.assertIsNotNone(boards.wait_for(lambda: listed(self.a, "Bühne links") is None, 10))
        self.assertLessEqual(time.monotonic() - killed, 5.0)

    def test_a_board_is_announced_while_its_page_is_on_or_it_is_in_a_group(self):
        self.start(self.a)
        self.b.write_settings([])
        self.b.start_recorder("--no-page")
        time.sleep(3)
        self.assertIsNone(listed(self.a, "board2"), "a board that cannot be reached is not announced")
        self.b.stop_recorder()

        # In a group (its key kept from an earlier run), with its page off.
        key = os.urandom(16)
        value = int.from_bytes(key, "big") << 2
        code = "".join("0123456789ABCDEFGHJKMNPQRSTVWXYZ"[(value >> (5 * i)) & 31] for i in reversed(range(26)))
        folder = os.path.dirname(self.b.settings_file)
        with open(os.path.join(folder, "GroupKey"), "w") as f:
            f.write(code + "\n" + os.urandom(8).hex() + "\n")
        os.chmod(os.path.join(folder, "GroupKey"), 0o600)
        try:
            self.b.start_recorder("--no-page")
            self.assertIsNotNone(boards.wait_for(lambda: listed(self.a, "board2") is not None, 5), self.a.boards_seen())
            self.assertEqual(listed(self.a, "board2")["port"], 0, "its page is off")
            self.assertTrue(next(b for b in self.a.boards_seen()["list"] if b["name"] == "board2")["otherGroup"])
        finally:
            self.b.stop_recorder()
            os.remove(os.path.join(folder, "GroupKey"))

    def test_without_avahi_daemon_the_status_says_so_and_boards_are_found_once_it_is_back(self):
        self.b.write_settings([])
        self.start(self.b)
        self.a.stop_avahi()
        try:
            self.start(self.a)
            self.assertIsNotNone(boards.wait_for(lambda: self.a.boards_seen()["problem"] == NO_DAEMON, 5),
                                 self.a.boards_seen())
            self.assertEqual(others(self.a), [])
        finally:
            self.a.start_avahi()

        self.assertIsNotNone(boards.wait_for(lambda: listed(self.a, "board2") is not None, 10), self.a.boards_seen())
        self.assertEqual(self.a.boards_seen()["problem"], "")


if __name__ == "__main__":
    boards.run_tests()
