"""Boards for the group tests: each a network, mount and UTS namespace of its
own on one bridge, with its own /run, /dev/shm and /var/tmp (so its own
system D-Bus, avahi-daemon, single-instance lock and JACK server), its own
host name and a temporary HOME. Everything a board starts is stopped, and
its namespaces and links removed, when the network is closed.

Needs root (namespaces, links, mounts): the test command runs as root in CI.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

SECRET_LENGTH = 32

# Every program of a board talks to the board's own JACK server under this
# name, whatever server the test command's lane has (JACK_DEFAULT_SERVER).
JACK_SERVER = "veltra-board"

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow send_type="method_call"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name={host}
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=yes
ratelimit-interval-usec=0
ratelimit-burst=0

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
"""


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def run(*args, check=True, **kwargs):
    return subprocess.run(list(args), check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, **kwargs)


def wait_for(condition, timeout, interval=0.05):
    """Seconds until condition() was true, or None after timeout seconds."""
    start = time.monotonic()
    while True:
        if condition():
            return time.monotonic() - start
        if time.monotonic() - start > timeout:
            return None
        time.sleep(interval)


class Board:
    def __init__(self, network, index, host):
        self.network = network
        self.index = index
        self.host = host
        self.address = "10.231.0.%d" % (10 + index)
        self.home = tempfile.mkdtemp(prefix="veltra-board%d-" % index)
        self.logs = os.path.join(network.log_dir, host)
        os.makedirs(self.logs, exist_ok=True)
        self.secret = os.urandom(SECRET_LENGTH // 2).hex()
        self.daemons = {}
        self.recorder = None
        self.link = None
        self.holder = None
        try:
            self.make()
        except BaseException:
            self.close()
            raise

    def make(self):
        network, index, host = self.network, self.index, self.host

        # The board's namespaces live as long as this process does.
        # (Its output goes nowhere: a test's own output ends when the test does.)
        self.holder = subprocess.Popen(["unshare", "--net", "--mount", "--uts", "--propagation", "private",
                                        "--", "sleep", "infinity"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        own = os.readlink("/proc/self/ns/net")
        if wait_for(lambda: os.path.exists("/proc/%d/ns/net" % self.holder.pid)
                    and os.readlink("/proc/%d/ns/net" % self.holder.pid) != own, 5) is None:
            raise RuntimeError("the namespaces of board %s were not made" % host)

        # Its end of the link, named eth0 inside.
        outside = "vb%d-%d" % (network.id, index)
        inside = "vi%d-%d" % (network.id, index)
        run("ip", "link", "add", outside, "type", "veth", "peer", "name", inside)
        self.link = outside
        run("ip", "link", "set", inside, "netns", str(self.holder.pid))
        run("ip", "link", "set", outside, "master", network.bridge, "up")
        self.sh("""hostname {host}
                   mount -t tmpfs -o mode=755 tmpfs /run
                   mkdir -p /run/dbus /run/avahi-daemon
                   mount -t tmpfs -o mode=1777 tmpfs /dev/shm
                   mount -t tmpfs -o mode=1777 tmpfs /var/tmp
                   mount -t sysfs sysfs /sys
                   ip link set lo up
                   ip link set {inside} name eth0
                   ip addr add {address}/24 dev eth0
                   ip link set eth0 up""".format(host=host, inside=inside, address=self.address))

        with open(os.path.join(self.home, "dbus.conf"), "w") as f:
            f.write(DBUS_CONFIG)
        with open(os.path.join(self.home, "avahi-daemon.conf"), "w") as f:
            f.write(AVAHI_CONFIG.format(host=host))
        self.start_daemon("dbus", ["dbus-daemon", "--config-file=" + os.path.join(self.home, "dbus.conf"),
                                   "--nofork", "--nopidfile"])
        if wait_for(lambda: self.sh("test -S /run/dbus/system_bus_socket", check=False).returncode == 0, 5) is None:
            raise RuntimeError("the D-Bus of board %s did not start" % host)
        self.start_avahi()

        settings = os.path.join(self.home, ".config", "Orlenzia", "Veltra Recorder")
        os.makedirs(settings, exist_ok=True)
        secret_file = os.path.join(settings, "PageSecret")
        with open(secret_file, "w") as f:
            f.write(self.secret + "\n")
        os.chmod(secret_file, 0o600)
        self.settings_file = os.path.join(settings, "Settings.xml")

    # A command in the board's namespaces.
    def enter(self):
        return ["nsenter", "-t", str(self.holder.pid), "--net", "--mount", "--uts"]

    def sh(self, script, check=True):
        return run(*self.enter(), "sh", "-ec", script, check=check)

    def environment(self):
        """What the board's programs run with: the test's own, with the board's JACK server and D-Bus."""
        env = {k: v for k, v in os.environ.items() if k not in ("JACK_DEFAULT_SERVER", "DBUS_SYSTEM_BUS_ADDRESS")}
        env.update(JACK_DEFAULT_SERVER=JACK_SERVER, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/run/dbus/system_bus_socket")
        return env

    def start_daemon(self, name, command, env=None):
        log = open(os.path.join(self.logs, name + ".log"), "ab")
        self.daemons[name] = subprocess.Popen(self.enter() + command, stdin=subprocess.DEVNULL, stdout=log,
                                              stderr=subprocess.STDOUT, env=env or self.environment())
        log.close()

    def stop_daemon(self, name):
        p = self.daemons.pop(name, None)
        if p is not None and p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def start_avahi(self):
        self.start_daemon("avahi", ["avahi-daemon", "-f", os.path.join(self.home, "avahi-daemon.conf"),
                                    "--no-chroot", "--no-drop-root", "--no-rlimits", "--no-proc-title"])
        if wait_for(lambda: self.sh("test -e /run/avahi-daemon/pid", check=False).returncode == 0, 5) is None:
            raise RuntimeError("avahi-daemon of board %s did not start" % self.host)

    def stop_avahi(self):
        self.stop_daemon("avahi")

    def write_settings(self, pairs):
        lines = ['<SETTING ID="%d" Obj="%s" Value="%s"/>' % (i, k, v) for i, (k, v) in enumerate(pairs)]
        with open(self.settings_file, "w") as f:
            f.write("<vrSettings>\n  " + "\n  ".join(lines) + "\n</vrSettings>\n")

    def start_recorder(self, *options):
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/run/dbus/system_bus_socket", "JACK_DEFAULT_SERVER": JACK_SERVER}
        log = open(os.path.join(self.logs, "recorder.log"), "ab")
        self.recorder = subprocess.Popen(self.enter() + [self.network.recorder, "--headless", *options],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
        log.close()

    def kill_recorder(self):
        if self.recorder is not None and self.recorder.poll() is None:
            self.recorder.send_signal(signal.SIGKILL)
            self.recorder.wait()
        self.recorder = None
        # The single-instance lock of a killed recorder goes with its process.

    def stop_recorder(self):
        if self.recorder is not None and self.recorder.poll() is None:
            self.recorder.terminate()
            try:
                self.recorder.wait(30)
            except subprocess.TimeoutExpired:
                self.recorder.kill()
                self.recorder.wait()
        self.recorder = None

    def http(self, url, data=None, headers=None):
        """(status, body) of a request made from inside the board; (0, why) when none came."""
        script = ("import json, sys, urllib.request, urllib.error\n"
                  "url, data, headers = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])\n"
                  "req = urllib.request.Request(url, data=None if data == '-' else data.encode(), headers=headers)\n"
                  "try:\n"
                  "    r = urllib.request.urlopen(req, timeout=3)\n"
                  "    print(json.dumps([r.status, r.read().decode(), dict(r.headers)]))\n"
                  "except urllib.error.HTTPError as e:\n"
                  "    print(json.dumps([e.code, e.read().decode(), dict(e.headers)]))\n"
                  "except Exception as e:\n"
                  "    print(json.dumps([0, str(e), {}]))\n")
        r = subprocess.run(self.enter() + ["/usr/bin/python3", "-c", script, url, "-" if data is None else data,
                                           json.dumps(headers or {})],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            code, body, got = json.loads(r.stdout)
            return code, body, got
        except ValueError:
            return 0, r.stdout, {}

    def page(self, what):
        return "http://127.0.0.1:8080/r/%s/%s" % (self.secret, what)

    def status(self):
        """The page's status of this board's recorder, asked from inside the board; None if it does not answer."""
        code, body, _ = self.http(self.page("status"))
        if code != 200:
            return None
        try:
            return json.loads(body)
        except ValueError:
            return None

    def command(self, what, **params):
        """A command from this board's page (as the page sends it); its answer's JSON, or None."""
        code, body, _ = self.http(self.page(what), urllib.parse.urlencode(params),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        try:
            return json.loads(body) if code == 200 else None
        except ValueError:
            return None

    def start_jack(self, rate=48000, period=1024):
        """A JACK server of the board's own with the dummy driver, and the click client on it."""
        self.start_daemon("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", str(rate), "-p", str(period),
                                    "-C", "2", "-P", "2"])
        ready = os.path.join(self.home, "click.ready")
        self.xrun_file = os.path.join(self.home, "click.xruns")

        def click_up():
            if os.path.exists(ready):
                return True
            if "click" not in self.daemons or self.daemons["click"].poll() is not None:
                self.start_daemon("click", [self.network.click, "--ready-file", ready, "--xrun-file", self.xrun_file])
            return False

        if wait_for(click_up, 20, 0.2) is None:
            raise RuntimeError("the JACK server of board %s did not start" % self.host)

    def xruns(self):
        try:
            with open(self.xrun_file) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def recording_folder(self):
        return os.path.join(self.home, "rec")

    def boards_seen(self):
        s = self.status()
        return None if s is None else s["boards"]

    def close(self):
        self.stop_recorder()
        for name in reversed(list(self.daemons)):
            self.stop_daemon(name)
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait()
        if self.link is not None:
            run("ip", "link", "del", self.link, check=False)
        shutil.rmtree(self.home, ignore_errors=True)


class Network:
    """Boards on one bridge of their own; the bridge and the boards go at close()."""

    def __init__(self, recorder, log_dir, click=None):
        self.recorder = recorder
        self.click = click
        self.log_dir = log_dir
        os.makedirs(log_dir, exist_ok=True)
        self.id = os.getpid() % 10000
        self.bridge = "vgb%d" % self.id
        self.boards = []
        run("ip", "link", "add", self.bridge, "type", "bridge", "mcast_snooping", "0")
        run("ip", "link", "set", self.bridge, "up")

    def add_board(self, host):
        b = Board(self, len(self.boards) + 1, host)
        self.boards.append(b)
        return b

    def close(self):
        for b in self.boards:
            b.close()
        self.boards = []
        run("ip", "link", "del", self.bridge, check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def entry(board, name):
    """What board's status says of the board called name (itself included), or None."""
    s = board.status()
    for b in (s or {}).get("boards", {}).get("list", []):
        if b["name"] == name:
            return b
    return None


def test_network(suite):
    """The boards' network of a test suite, from what CTest tells it."""
    return Network(os.environ["VELTRA_RECORDER"], os.path.join(os.environ.get("VELTRA_GROUP_LOG_DIR", "/tmp"), suite),
                   os.environ.get("VELTRA_CLICK"))


def run_tests():
    """Runs the calling script's tests as root; elsewhere skips them (CTest's code 77)."""
    import sys
    import unittest
    if not is_root():
        print("skipped: the group tests make network namespaces, which needs root")
        sys.exit(77)
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
