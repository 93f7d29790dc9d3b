#!/usr/bin/python3
"""Drives the recorder's page in Debian's headless chromium at a phone's size.

    page_driver.py URL SHOTS_DIR SCENARIO TICKED [DEVICE FOLDER DOWNLOADS | CONTROL_DIR]

SCENARIO:
  record  meters of the ticked channels move, Record, the time runs, Stop
  ask     Record finds files: the page asks, "New take", the time runs, Stop
  refused Record is refused: the page says why
  setup   in Setup: DEVICE, 24 bit, the TICKED channels, pre-record 2 s and
          the sub-folder FOLDER of the first place offered; Record, a change
          of resolution refused during the take, Stop, Save settings; then
          the first recording of the take in Takes is downloaded into DOWNLOADS
  name    names input CH (0-based) NAME in its strip (no take runs)
  marker  during a running take: a marker with the label LABEL, shown back
  unreachable  a take runs; the test freezes the recorder, lets it go on,
          kills it and starts it again (files in CONTROL_DIR say when): the
          page says it is not reachable within 3 s each time, and is live
          again on its own, at the same address
  edit    the prefix is cleared and typed while statuses come, then set with
          Return (nothing of the old prefix comes back); a refused choice says why; a take, then Record again: the
          window's question, "No", then "New take"; where each take went
  clip    the clip mark and the peak segment of the first meter light
  phone   opened with no device open: "No device"; then DEVICE with CHANNELS
          inputs chosen in Setup: every strip within the 360 px screen, its
          name field as wide as the strip and high enough for a finger; a
          take of the TICKED channels with two markers, the label field as
          wide after them as before
  takes   every file of every take in Takes downloads, into DOWNLOADS/<take>
  panels  the set-up panels on the phone's screen: every control a finger's
          target within the screen, no placeholder cut, no hidden row shown;
          the join code whole in its field; each action of the Group, Setup
          and OSC panels answered in words in its panel; OSC turned on at
          OSC_PORT from the page (BUSY_PORT, taken by the driver, refused),
          answering /veltra/status and recording with /veltra/record and
          /veltra/stop; settings saved; OSC off again: no answer
TICKED: the ticked channels, e.g. "0,1" (0-based).
    page_driver.py URL SHOTS_DIR name TICKED CH NAME
    page_driver.py URL SHOTS_DIR marker TICKED LABEL
    page_driver.py URL SHOTS_DIR phone TICKED DEVICE CHANNELS
    page_driver.py URL SHOTS_DIR takes "" DOWNLOADS
    page_driver.py URL SHOTS_DIR panels TICKED OSC_PORT BUSY_PORT

Prints what it saw; exits 0 when every step held, 1 otherwise.
"""
import os
import re
import socket
import struct
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select


current = {}


def fail(message):
    print("FAIL: " + message, flush=True)
    driver = current.get("driver")
    if driver is not None:
        try:
            print("the page says: " + driver.find_element(By.ID, "message").text, flush=True)
            driver.save_screenshot(os.path.join(current["shots"], "failed.png"))
        except Exception:
            pass
    sys.exit(1)


def wait_for(what, condition, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = condition()
            if value:
                return value
        except Exception:  # the page may be between two states
            pass
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def updates(driver):
    return int(driver.execute_script("return document.body.dataset.updates || '0'"))


def check_width(driver, what):
    width = driver.execute_script("return document.documentElement.scrollWidth")
    if width > 360:
        fail("the page is %d px wide on a 360 px screen %s" % (width, what))


def rect(driver, element):
    return driver.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", element)


def fits_phone(driver, what):
    """Nothing to scroll sideways, in the document or inside it: every strip
    lies within the screen; each name field is as wide as its strip and
    high enough for a finger."""
    page = driver.execute_script(
        "const d = document.documentElement, m = document.getElementById('meters');"
        "return [d.scrollWidth, d.clientWidth, m.scrollWidth, m.clientWidth];")
    print("%s: document %d of %d px, inputs %d of %d px" % (what, page[0], page[1], page[2], page[3]), flush=True)
    if page[0] != page[1]:
        fail("the page scrolls sideways %s: %d px in %d" % (what, page[0], page[1]))
    if page[2] > page[3]:
        fail("the inputs scroll sideways %s: %d px in %d" % (what, page[2], page[3]))
    strips = driver.find_elements(By.CSS_SELECTOR, ".strip")
    rows = set()
    for ch, strip in enumerate(strips):
        left, top, width, _ = rect(driver, strip)
        name = rect(driver, strip.find_element(By.CSS_SELECTOR, ".name"))
        tick = rect(driver, strip.find_element(By.CSS_SELECTOR, ".tick"))
        rows.add(round(top))
        if left < 0 or left + width > page[1] + 0.5:
            fail("input %d lies outside the screen %s: %.1f to %.1f px" % (ch + 1, what, left, left + width))
        if abs(name[2] - width) > 1 or abs(name[0] - left) > 1:
            fail("input %d's name field is %.1f px wide at %.1f in a strip of %.1f at %.1f"
                 % (ch + 1, name[2], name[0], width, left))
        if name[3] < 30:
            fail("input %d's name field is %.1f px high" % (ch + 1, name[3]))
        if tick[2] < 30 or tick[3] < 30:
            fail("input %d's tick box is %.1f x %.1f px" % (ch + 1, tick[2], tick[3]))
    first = rect(driver, strips[0].find_element(By.CSS_SELECTOR, ".name"))
    print("%s: %d strips in %d rows; name field %.1f x %.1f px" % (what, len(strips), len(rows), first[2], first[3]),
          flush=True)


def phone(driver, by_id, shots, ticked, device, channels):
    """A phone's screen: no device yet, then a device of CHANNELS inputs."""
    wait_for("the page to say there is no device", lambda: by_id("deviceName").text == "No device")
    said = by_id("device").text
    print("with no device the page says: " + said.replace("\n", " / "), flush=True)
    if "Hz" in said or "bit" in said:
        fail("with no device the page says " + said)
    driver.save_screenshot(os.path.join(shots, "phone-%d-1-no-device.png" % channels))

    tap(driver, by_id("setup").find_element(By.TAG_NAME, "summary"))
    wait_for("the device list", lambda: device in [o.get_attribute("value") for o in Select(by_id("deviceList")).options])
    choose(by_id, "deviceList", device)
    wait_for("the device to open", lambda: by_id("deviceName").text == device, timeout=20)
    wait_for("its %d channel strips" % channels, lambda: len(driver.find_elements(By.CSS_SELECTOR, ".strip")) == channels)
    wait_for("its rate", lambda: by_id("rate").text == "48000")
    print("the device: " + by_id("device").text.replace("\n", " / "), flush=True)
    fits_phone(driver, "with Setup open")
    tap(driver, by_id("setup").find_element(By.TAG_NAME, "summary"))
    fits_phone(driver, "with Setup closed")
    driver.execute_script("document.getElementById('channels').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "phone-%d-2-inputs.png" % channels))

    # Every input can be ticked where it is; the last one too, and back.
    last = driver.find_elements(By.CSS_SELECTOR, ".tick")[channels - 1]
    tap(driver, last)
    wait_for("input %d's tick" % channels, lambda: "on" in last.get_attribute("class"))
    tap(driver, last)
    wait_for("input %d's tick to go" % channels, lambda: "on" not in last.get_attribute("class"))
    for ch in ticked:
        tick = driver.find_elements(By.CSS_SELECTOR, ".tick")[ch]
        tap(driver, tick)
        wait_for("channel %d's tick" % (ch + 1), lambda: "on" in tick.get_attribute("class"))

    tap(driver, by_id("record"))
    wait_for("the take to run", lambda: by_id("state").text.lower() == "recording")
    field = by_id("markerLabel")
    before = rect(driver, field)
    for label in ("intro", "song 2 starts"):
        tap(driver, field)
        field.send_keys(label)
        tap(driver, by_id("marker"))
        wait_for("the marker " + label, lambda: by_id("markers").text.endswith("last: " + label))
        after = rect(driver, field)
        print("label field after the marker %s: %.1f x %.1f px (before: %.1f x %.1f)"
              % (label, after[2], after[3], before[2], before[3]), flush=True)
        if abs(after[2] - before[2]) > 0.5 or after[2] < 150:
            fail("the label field is %.1f px wide after a marker, %.1f before" % (after[2], before[2]))
    fits_phone(driver, "with markers")
    driver.execute_script("document.getElementById('markerRow').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "phone-%d-3-markers.png" % channels))
    wait_for("the time to run", lambda: by_id("elapsed").text >= "00:00:02.0", timeout=10)
    tap(driver, by_id("stop"))
    wait_for("the take to end", lambda: by_id("state").text.lower() == "stopped", timeout=15)


def download_takes(driver, by_id, shots, downloads):
    """Every file of every take in the list, each with a tap."""
    tap(driver, by_id("takesBox").find_element(By.TAG_NAME, "summary"))
    items = lambda: driver.find_elements(By.CSS_SELECTOR, ".takeItem")
    wait_for("the takes, done", lambda: items() and all(t.get_attribute("data-state") == "done" for t in items()))
    check_width(driver, "with the takes open")
    driver.execute_script("document.getElementById('takesBox').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "takes-1-list.png"))
    for item in items():
        take = item.get_attribute("data-take")
        info = item.find_elements(By.CSS_SELECTOR, "div")[1].text
        links = item.find_elements(By.CSS_SELECTOR, ".takeFiles a")
        print("take %s: %s" % (take, info), flush=True)
        print("files %s: %s" % (take, " | ".join(a.text for a in links)), flush=True)
        folder = os.path.join(downloads, take)
        os.makedirs(folder, exist_ok=True)
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        for link in links:
            name = link.text
            tap(driver, link)
            path = os.path.join(folder, name)
            wait_for("the download of %s/%s" % (take, name),
                     lambda: os.path.exists(path) and not [f for f in os.listdir(folder) if f.endswith(".crdownload")],
                     timeout=30)
        print("downloaded %s: %s" % (take, " | ".join(sorted(os.listdir(folder)))), flush=True)


def record_and_stop(driver, by_id, shots, scenario, during=None):
    """Waits for the take that Record started, lets it run, stops it."""
    wait_for("the take to run", lambda: by_id("state").text.lower() == "recording")
    # The status comes when it changes: during a take, with each tenth
    # of a second of the counter.
    start = updates(driver)
    time.sleep(2.0)
    rate = (updates(driver) - start) / 2.0
    print("status updates per second during the take: %.1f" % rate, flush=True)
    if rate < 8:
        fail("the page got only %.1f updates a second" % rate)
    if during:
        during(driver, by_id)
    first = by_id("elapsed").text
    wait_for("the time to run", lambda: by_id("elapsed").text >= "00:00:03.5", timeout=10)
    print("elapsed went from %s to %s" % (first, by_id("elapsed").text), flush=True)
    driver.save_screenshot(os.path.join(shots, scenario + "-3-recording.png"))

    tap(driver, by_id("stop"))
    wait_for("the take to end", lambda: by_id("state").text.lower() == "stopped", timeout=15)
    driver.save_screenshot(os.path.join(shots, scenario + "-4-stopped.png"))


def tap(driver, element):
    """Clicks an element brought to the middle of the screen first: with a
    phone's metrics, the list that was chosen from last may have moved the
    visible part of the page away from where a click lands. A button is
    clicked once it takes clicks, as a person waits for it (Record, say,
    while the last take's files are still being closed)."""
    wait_for("the control to take clicks", lambda: element.is_enabled())
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def choose(by_id, list_id, value):
    Select(by_id(list_id)).select_by_value(value)


def set_up(driver, by_id, shots, ticked, device, folder, downloads):
    """Setup, as a person on a phone does it: device, resolution, ticks, pre-record, folder."""
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    tap(driver, by_id("setup").find_element(By.TAG_NAME, "summary"))
    wait_for("the device list", lambda: device in [o.get_attribute("value") for o in Select(by_id("deviceList")).options])
    print("devices offered: " + "; ".join(o.text for o in Select(by_id("deviceList")).options), flush=True)

    before = len(driver.find_elements(By.CSS_SELECTOR, ".strip"))
    choose(by_id, "deviceList", device)
    wait_for("the device to open", lambda: by_id("deviceName").text == device, timeout=20)
    wait_for("its rates", lambda: Select(by_id("rateList")).first_selected_option.get_attribute("value") == "48000")
    strips = lambda: driver.find_elements(By.CSS_SELECTOR, ".strip")
    wait_for("the device's channel strips", lambda: len(strips()) != before and len(strips()) > max(ticked))
    print("channel strips: %d" % len(strips()), flush=True)

    choose(by_id, "bitsList", "24")
    wait_for("24 bit", lambda: by_id("bits").text == "24 bit")

    for ch in ticked:
        tap(driver, driver.find_elements(By.CSS_SELECTOR, ".tick")[ch])
        wait_for("channel %d's tick" % (ch + 1),
                 lambda: "on" in driver.find_elements(By.CSS_SELECTOR, ".tick")[ch].get_attribute("class"))

    choose(by_id, "preRecordList", "2")
    wait_for("pre-record to keep 2 s of %d channels" % len(ticked),
             lambda: by_id("preRecordCost").text.startswith("Keeps 2 s of %d channel" % len(ticked)))
    print("pre-record: " + by_id("preRecordCost").text, flush=True)

    # An unattended board goes on recording when its device comes back.
    tap(driver, by_id("keepRecording"))
    time.sleep(0.5)  # a status or two arrive meanwhile; the tick must stay
    wait_for("Keep recording to stay ticked", lambda: by_id("keepRecording").is_selected())

    # The folder: the first place offered, then its sub-folder.
    tap(driver, by_id("changeFolder"))
    wait_for("the places", lambda: by_id("chooser").is_displayed() and by_id("chooserPath").text == "Places")
    places = driver.find_elements(By.CSS_SELECTOR, "#chooserList button")
    print("places offered: " + "; ".join(p.text for p in places), flush=True)
    place = places[0].text
    tap(driver, places[0])
    wait_for("the folders of " + place, lambda: by_id("chooserPath").text == place)
    tap(driver, wait_for(folder + " among them", lambda: [b for b in driver.find_elements(By.CSS_SELECTOR, "#chooserList button")
                                                         if b.text == folder])[0])
    wait_for("the chooser in " + folder, lambda: by_id("chooserPath").text.endswith("/" + folder))
    check_width(driver, "with the folder chooser open")
    driver.save_screenshot(os.path.join(shots, "setup-1-folder.png"))
    tap(driver, by_id("chooserUse"))
    wait_for("the recording folder", lambda: by_id("folderPath").text.endswith("/" + folder))
    if by_id("folderProblem").text:
        fail("the folder has a problem: " + by_id("folderProblem").text)

    check_width(driver, "with Setup open")
    driver.execute_script("document.getElementById('setup').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "setup-2-setup.png"))

    def meter(ch):
        return driver.execute_script(
            "return document.querySelectorAll('.meter .bar')[%d].getBoundingClientRect().height" % ch)
    for ch in ticked:
        wait_for("channel %d's meter to rise" % (ch + 1), lambda: meter(ch) > 10)

    if by_id("record").get_attribute("disabled") is not None:
        fail("Record is disabled")
    tap(driver, by_id("record"))


def refused_resolution(driver, by_id):
    """During the take, a change of resolution is refused with the window's words."""
    choose(by_id, "bitsList", "16")
    wait_for("the Setup panel's answer", lambda: by_id("setupAnswer").text != "")
    said = by_id("setupAnswer").text
    print("the page says: " + said, flush=True)
    if said != "A take is running: stop it first.":
        fail("the page does not give the window's reason")
    wait_for("the resolution shown back at 24 bit",
             lambda: Select(by_id("bitsList")).first_selected_option.get_attribute("value") == "24")


def save_and_download(driver, by_id, shots, downloads):
    tap(driver, by_id("saveSettings"))
    wait_for("the settings to be saved", lambda: by_id("setupAnswer").text == "Settings saved.")

    tap(driver, by_id("takesBox").find_element(By.TAG_NAME, "summary"))
    take = wait_for("the take in the list", lambda: [t for t in driver.find_elements(By.CSS_SELECTOR, ".takeItem")
                                                    if t.get_attribute("data-state") == "done"])[0]
    print("take listed: " + take.text.replace("\n", " / "), flush=True)
    check_width(driver, "with the takes open")
    driver.execute_script("document.getElementById('takesBox').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "setup-5-takes.png"))

    link = [a for a in take.find_elements(By.TAG_NAME, "a") if a.text.endswith(".wav")][0]
    name = link.text
    tap(driver, link)
    path = os.path.join(downloads, name)
    wait_for("the download of " + name,
             lambda: os.path.exists(path) and not [f for f in os.listdir(downloads) if f.endswith(".crdownload")],
             timeout=30)
    print("downloaded: " + path, flush=True)


def signal_file(control, name):
    open(os.path.join(control, name), "w").close()


def wait_file(control, name, timeout=60):
    wait_for("the test's " + name, lambda: os.path.exists(os.path.join(control, name)), timeout=timeout)


def greyed(driver, element_id):
    return "grayscale" in driver.execute_script(
        "return getComputedStyle(document.getElementById(arguments[0])).filter", element_id)


def expect_unreachable(driver, by_id, shots, name, since):
    """Within 3 s of the recorder going away, the whole page says so."""
    wait_for("the page to say the recorder is not reachable",
             lambda: by_id("unreachable").is_displayed(), timeout=3.0 - (time.time() - since))
    took = time.time() - since
    said = by_id("unreachable").text
    print("%s: after %.1f s the page says: %s" % (name, took, said), flush=True)
    if not re.match(r"^The recorder is not reachable since \d\d:\d\d:\d\d\.", said):
        fail("the page says " + said)
    if by_id("link").text != "offline" or by_id("state").text.lower() != "not reachable":
        fail("the badge says %s and the state %s" % (by_id("link").text, by_id("state").text))
    if "recording" in by_id("state").get_attribute("class") + driver.execute_script("return document.body.className"):
        fail("the page still shows a take running")
    for element in ("take", "meters"):
        if not greyed(driver, element):
            fail(element + " is not greyed")
    if by_id("record").get_attribute("disabled") is None or by_id("stop").get_attribute("disabled") is None:
        fail("Record or Stop can be pressed")
    driver.save_screenshot(os.path.join(shots, "unreachable-" + name + ".png"))


def expect_live(driver, by_id, shots, name, state, timeout):
    wait_for("the page to be live again", lambda: by_id("link").text == "live" and not by_id("unreachable").is_displayed()
             and by_id("state").text.lower() in (state or ("recording", "finalising", "stopped")), timeout=timeout)
    if greyed(driver, "meters"):
        fail("the meters stay grey")
    print("%s: live again, %s" % (name, by_id("state").text.lower()), flush=True)
    driver.save_screenshot(os.path.join(shots, "unreachable-" + name + ".png"))


def unreachable(driver, by_id, shots, control):
    url = driver.current_url
    tap(driver, by_id("record"))
    wait_for("the take to run", lambda: by_id("state").text.lower() == "recording")
    wait_for("where the take goes", lambda: by_id("takeWhere").text == "Recording to Take/")
    driver.save_screenshot(os.path.join(shots, "unreachable-1-recording.png"))

    signal_file(control, "recording")
    wait_file(control, "frozen")
    expect_unreachable(driver, by_id, shots, "2-frozen", time.time())
    signal_file(control, "seen-frozen")
    wait_file(control, "thawed")
    # (Frozen, the recorder may have lost its JACK device, and the take with it.)
    expect_live(driver, by_id, shots, "3-thawed", None, 5)

    signal_file(control, "seen-thawed")
    wait_file(control, "killed")
    expect_unreachable(driver, by_id, shots, "4-killed", time.time())
    time.sleep(3)
    if not by_id("unreachable").is_displayed():
        fail("the page took back the unreachable state with no recorder")
    signal_file(control, "seen-killed")
    wait_file(control, "restarted")
    expect_live(driver, by_id, shots, "5-restarted", ("stopped",), 30)
    if driver.current_url != url:
        fail("the page moved to " + driver.current_url)


def edit(driver, by_id, shots):
    prefix = by_id("prefix")
    start = updates(driver)
    tap(driver, prefix)
    prefix.send_keys(Keys.CONTROL, "a")
    prefix.send_keys(Keys.BACKSPACE)
    time.sleep(1.5)
    if prefix.get_attribute("value") != "":
        fail("the cleared prefix shows " + prefix.get_attribute("value"))
    prefix.send_keys("Osc")
    tap(driver, by_id("deviceName"))   # the field loses the focus, the text is not sent
    time.sleep(1.5)
    print("statuses while editing: %d" % (updates(driver) - start), flush=True)
    if updates(driver) - start < 5:
        fail("too few statuses came to show anything")
    if prefix.get_attribute("value") != "Osc":
        fail("the prefix typed shows " + prefix.get_attribute("value"))
    tap(driver, prefix)
    prefix.send_keys(Keys.RETURN)
    wait_for("the prefix to be set", lambda: by_id("message").text == "Prefix set.")
    time.sleep(1.0)
    if prefix.get_attribute("value") != "Osc":
        fail("the prefix shows " + prefix.get_attribute("value"))

    # A choice the recorder refuses: the Setup panel says why, in the window's words.
    driver.execute_script("document.getElementById('setup').open = true")
    driver.execute_script("""
        const list = document.getElementById('deviceList');
        const gone = document.createElement('option');
        gone.value = gone.textContent = 'JACK - Gone';
        list.appendChild(gone);
        list.value = 'JACK - Gone';
        list.dispatchEvent(new Event('change'));""")
    wait_for("the reason", lambda: by_id("setupAnswer").text != "")
    said = by_id("setupAnswer").text
    print("refused: the page says: " + said, flush=True)
    if said != '"JACK - Gone" is not in the device list: press Rescan.':
        fail("the page does not say why")

    # A take, then Record again: the window's question in the window's words.
    tap(driver, by_id("record"))
    wait_for("the take to run", lambda: by_id("takeWhere").text == "Recording to Osc/")
    time.sleep(1.5)
    tap(driver, by_id("stop"))
    wait_for("the last take", lambda: re.match(r"^Last take: Osc/ \(2 files, 00:00:0\d\.\d\)$", by_id("takeWhere").text))
    print("after the take: " + by_id("takeWhere").text, flush=True)
    tap(driver, by_id("record"))
    wait_for("the question", lambda: by_id("ask").is_displayed())
    words = [by_id(i).text for i in ("askTitle", "askQuestion", "askHeading", "askNote", "askNewTake", "askOverwrite", "askCancel")]
    print("the question: " + " | ".join(words), flush=True)
    if words != ["File(s) already exists.", "Overwrite?", "These files would be replaced:",
                 '"New take" records into a new sub-folder instead.', "New take", "Yes", "No"]:
        fail("the page's question is not the window's")
    check_width(driver, "with the question open")
    driver.save_screenshot(os.path.join(shots, "edit-1-question.png"))
    tap(driver, by_id("askCancel"))
    time.sleep(1.0)
    if by_id("state").text.lower() != "stopped":
        fail("\"No\" started a take")
    tap(driver, by_id("record"))
    wait_for("the question", lambda: by_id("ask").is_displayed())
    tap(driver, by_id("askNewTake"))
    wait_for("the new take", lambda: by_id("takeWhere").text == "Recording to Osc-2/")
    driver.save_screenshot(os.path.join(shots, "edit-2-new-take.png"))
    time.sleep(1.0)
    tap(driver, by_id("stop"))
    wait_for("the last take", lambda: by_id("takeWhere").text.startswith("Last take: Osc-2/ (2 files, "))
    driver.save_screenshot(os.path.join(shots, "edit-3-last-take.png"))
    print("after the new take: " + by_id("takeWhere").text, flush=True)


def clip(driver, by_id, shots):
    marks = lambda: driver.find_elements(By.CSS_SELECTOR, ".meter .clip")
    wait_for("the first meter's clip mark", lambda: "on" in marks()[0].get_attribute("class"), timeout=5)
    peak = driver.find_elements(By.CSS_SELECTOR, ".meter .peak")[0]
    wait_for("the first meter's peak segment", lambda: peak.is_displayed(), timeout=3)
    path = os.path.join(shots, "clip-1-marks.png")
    driver.save_screenshot(path)
    rect = lambda e: driver.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round);", e)
    bar = driver.find_elements(By.CSS_SELECTOR, ".meter .bar")[0]
    print("screenshot: " + path, flush=True)
    for name, element in (("clip", marks()[0]), ("peak", peak), ("bar", bar)):
        print("%s-rect: %s" % (name, " ".join(str(v) for v in rect(element))), flush=True)


# Each shown control of the given parts of the page against a finger and the
# screen: its box (a checkbox's: its label's) at least 40 px high and within
# the screen's width; an empty field's placeholder whole in it. Every element
# marked hidden is not shown. One row per control, and what is wrong.
TARGETS = """
const parts = [...document.querySelectorAll(arguments[0])];
const width = document.documentElement.clientWidth, rows = [], problems = [];
const canvas = document.createElement('canvas').getContext('2d');
for (const part of parts) {
  for (const c of part.querySelectorAll('summary, button, select, input, a')) {
    const target = c.type === 'checkbox' ? (c.closest('label') || c) : c;
    if (!target.getClientRects().length) continue;
    const r = target.getBoundingClientRect();
    const name = (part.id || part.tagName) + ' ' + (c.id || c.textContent.trim());
    rows.push(name + ': ' + Math.round(r.width) + ' x ' + Math.round(r.height) + ' at ' + Math.round(r.left));
    if (r.height < 40) problems.push(name + ' is ' + r.height.toFixed(1) + ' px high');
    if (r.left < 0 || r.right > width + 0.5) problems.push(name + ' lies from ' + r.left.toFixed(1) + ' to ' + r.right.toFixed(1) + ' px');
    if (c.tagName === 'INPUT' && c.type !== 'checkbox' && c.placeholder && !c.value) {
      const style = getComputedStyle(c), held = getComputedStyle(c, '::placeholder');
      canvas.font = held.font || style.font;
      const needs = canvas.measureText(c.placeholder).width;
      const room = c.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (c.scrollWidth > c.clientWidth || needs > room)
        problems.push(name + "'s placeholder needs " + needs.toFixed(0) + ' px and has ' + room.toFixed(0));
    }
  }
}
for (const e of document.querySelectorAll('[hidden]'))
  if (getComputedStyle(e).display !== 'none') problems.push((e.id || e.tagName) + ' is hidden but shown');
if (document.documentElement.scrollWidth > width) problems.push('the page is ' + document.documentElement.scrollWidth + ' px wide');
return { rows: rows, problems: problems };
"""

SET_UP_PANELS = "#groupSetup, #setup, #oscSetup, #takesBox"


def fits_finger(driver, selector, what):
    m = driver.execute_script(TARGETS, selector)
    print("%s: %s" % (what, "; ".join(m["rows"])), flush=True)
    if not m["rows"]:
        fail("no control shown " + what)
    if m["problems"]:
        fail(what + ": " + "; ".join(m["problems"]))


def answer_of(driver, element_id):
    """The panel's answer once it is there: its words, and whether it refuses."""
    return driver.execute_script("const a = document.getElementById(arguments[0]);"
                                 "return a.textContent ? [a.textContent, a.classList.contains('warn')] : null;", element_id)


def expect_answer(driver, element_id, act, pattern, refused, what):
    """Does act and waits for the panel's answer to it, which matches pattern."""
    driver.execute_script("document.getElementById(arguments[0]).textContent = ''", element_id)
    act()
    said = wait_for("the answer to " + what, lambda: answer_of(driver, element_id))
    print("%s: %s%s" % (what, said[0], " (refused)" if said[1] else ""), flush=True)
    if not re.fullmatch(pattern, said[0]) or said[1] != refused:
        fail("%s was answered %r (refused: %s), not %r (refused: %s)" % (what, said[0], said[1], pattern, refused))
    return said[0]


def set_value(driver, element_id, value):
    """A list's or a checkbox's choice as a person makes it: the change is sent."""
    driver.execute_script("const e = document.getElementById(arguments[0]);"
                          "if (e.type === 'checkbox') e.checked = arguments[1] === '1'; else e.value = arguments[1];"
                          "e.dispatchEvent(new Event('change'));", element_id, value)


def type_into(driver, field, text):
    tap(driver, field)
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.BACKSPACE)
    if text:
        field.send_keys(text)


def osc_message(address, *arguments):
    def padded(b):
        return b + b"\0" * (4 - len(b) % 4)
    return padded(address.encode()) + padded(("," + "s" * len(arguments)).encode()) \
        + b"".join(padded(a.encode()) for a in arguments)


def osc_address(packet):
    return packet[:packet.index(b"\0")].decode()


def osc_strings(packet):
    """The string arguments of an OSC message (and ints as text)."""
    def string_at(i):
        end = packet.index(b"\0", i)
        return packet[i:end].decode(), (end + 4) & ~3
    _, i = string_at(0)
    tags, i = string_at(i)
    values = []
    for t in tags[1:]:
        if t == "s":
            v, i = string_at(i)
        else:
            v, i = str(struct.unpack(">i", packet[i:i + 4])[0]), i + 4
        values.append(v)
    return values


def osc_ask(port, address, wait=2.0):
    """Sends an OSC message to the recorder on port; the answer that came
    back within wait seconds, or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(wait)
        s.sendto(osc_message(address), ("127.0.0.1", port))
        try:
            return s.recv(4096)
        except socket.timeout:
            return None


def panels(driver, by_id, shots, osc_port, busy_port):
    """The set-up panels on a phone: for a finger, and each action answered in words."""
    driver.execute_script("for (const d of document.querySelectorAll(arguments[0])) d.open = true;", SET_UP_PANELS)
    wait_for("the device's rates", lambda: Select(by_id("rateList")).options)
    fits_finger(driver, SET_UP_PANELS, "in no group")
    driver.execute_script("document.getElementById('groupSetup').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "panels-1-group.png"))
    if by_id("joinCodeRow").is_displayed():
        fail("a join code row shows before any group exists: " + by_id("joinCodeRow").text)
    group_panel(driver, by_id, shots)
    osc_label = osc_panel_on(driver, by_id, shots, osc_port, busy_port)
    osc_records(driver, by_id, osc_port)
    setup_panel(driver, by_id, shots)
    osc_off(driver, osc_label, osc_port)
    folder_chosen(driver, by_id, shots)


def group_panel(driver, by_id, shots):
    """The group's panel: each action, and what it said."""
    code = r"[0-9A-Z]{5}(-[0-9A-Z]{5}){4}-[0-9A-Z]{2}"
    expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("makeGroup")),
                  r"Made a group: join the other boards with its code " + code + r"\.", False, "Make a group")
    shown = wait_for("the join code", lambda: by_id("joinCode").text if by_id("joinCodeRow").is_displayed() else "")
    lines = driver.execute_script("const r = document.createRange(); r.selectNodeContents(document.getElementById('joinCode'));"
                                  "return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size;")
    print("the join code shown: %s, on %d line(s)" % (shown, lines), flush=True)
    if lines != 1:
        fail("the join code takes %d lines" % lines)
    fits_finger(driver, SET_UP_PANELS, "in a group")
    driver.save_screenshot(os.path.join(shots, "panels-2-in-a-group.png"))
    field = by_id("joinCodeInput")
    for typed in (shown, shown.replace("-", "")):
        type_into(driver, field, typed)
        m = driver.execute_script("const i = arguments[0]; return [i.value, i.scrollWidth, i.clientWidth];", field)
        print("the join field with %d characters typed: %d of %d px" % (len(typed), m[1], m[2]), flush=True)
        if m[0] != typed or m[1] > m[2]:
            fail("%r is not whole in the join field: %s" % (typed, m))
    driver.save_screenshot(os.path.join(shots, "panels-3-code-typed.png"))
    expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("joinGroup")),
                  r"This board is in group \S+ already\.", False, "Join with its own code")
    typo = shown.replace("-", "")
    typo = typo[:7] + ("M" if typo[7] != "M" else "N") + typo[8:]
    type_into(driver, field, typo)
    expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("joinGroup")),
                  r"This code has a typo: check it against the board that made it\.", True, "Join with a typo")
    type_into(driver, by_id("boardNameInput"), "stage")
    expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("setBoardName")),
                  r"This board is called stage now\.", False, "Set name")
    label = driver.find_element(By.CSS_SELECTOR, "label:has(#boardNameInFileNames)")
    expect_answer(driver, "groupAnswer", lambda: tap(driver, label),
                  r"The files of group takes on this board carry its name, stage, from the next take on\.", False,
                  "Board name in file names")
    expect_answer(driver, "groupAnswer", lambda: tap(driver, label),
                  r"The files of group takes on this board carry no board name from the next take on\.", False,
                  "Board name in file names off")
    for address, pattern, refused in (("127.0.0.9", r"Added 127\.0\.0\.9: it shows below once it answers\.", False),
                                      ("no board:here", r"This is not a board's address: .*", True)):
        type_into(driver, by_id("boardAddress"), address)
        expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("addBoard")), pattern, refused, "Add " + address)
    expect_answer(driver, "groupAnswer", lambda: tap(driver, by_id("leaveGroup")),
                  r"Left the group \S+: this board records on its own\.", False, "Leave the group")
    wait_for("the join code row to go", lambda: not by_id("joinCodeRow").is_displayed())
    fits_finger(driver, SET_UP_PANELS, "out of the group again")


def osc_panel_on(driver, by_id, shots, osc_port, busy_port):
    """OSC refused as the window refuses it, then on at osc_port; its checkbox's label."""
    driver.execute_script("document.getElementById('oscSetup').scrollIntoView()")
    busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    busy.bind(("0.0.0.0", busy_port))
    osc_label = driver.find_element(By.CSS_SELECTOR, "label:has(#oscOn)")
    if by_id("oscOn").is_selected():
        fail("OSC shows on before it was turned on")
    for port, pattern in (("0", r"The port must be a number from 1 to 65535\."),
                          ("7x", r"The port must be a number from 1 to 65535\."),
                          (str(busy_port), r"OSC port %d cannot be used \(another program may use it\)\. OSC is off\." % busy_port)):
        type_into(driver, by_id("oscPort"), port)
        if by_id("oscOn").is_selected():
            tap(driver, osc_label)
        expect_answer(driver, "oscAnswer", lambda: tap(driver, osc_label), pattern, True, "OSC on at port " + port)
        wait_for("OSC shown off", lambda: not by_id("oscOn").is_selected())
    busy.close()
    type_into(driver, by_id("oscPort"), str(osc_port))
    expect_answer(driver, "oscAnswer", lambda: tap(driver, by_id("setOscPort")),
                  r"OSC off \(port %d when it is on\)\." % osc_port, False, "Set port with OSC off")
    if osc_ask(osc_port, "/veltra/status", 1.0) is not None:
        fail("OSC answers while it is off")
    expect_answer(driver, "oscAnswer", lambda: tap(driver, osc_label),
                  r"OSC on: port %d \(UDP, [0-9.]+:%d\)\." % (osc_port, osc_port), False, "OSC on")
    wait_for("OSC shown on", lambda: by_id("oscOn").is_selected())
    fits_finger(driver, "#oscSetup", "with OSC on")
    driver.save_screenshot(os.path.join(shots, "panels-4-osc-on.png"))
    return osc_label


def osc_records(driver, by_id, osc_port):
    """OSC turned on from the page answers at once: status, and a take by /veltra/record and /veltra/stop."""
    answer = osc_ask(osc_port, "/veltra/status")
    if answer is None or osc_address(answer) != "/veltra/status":
        fail("/veltra/status was answered %r" % answer)
    print("/veltra/status answered: %s" % osc_strings(answer), flush=True)
    if osc_strings(answer)[0] != "stopped":
        fail("/veltra/status says " + osc_strings(answer)[0])
    osc_ask(osc_port, "/veltra/record", 0.2)
    wait_for("the take that /veltra/record started", lambda: by_id("state").text.lower() == "recording")
    wait_for("the time to run", lambda: by_id("elapsed").text >= "00:00:02.5", timeout=10)
    answer = osc_ask(osc_port, "/veltra/status")
    print("/veltra/status during the take: %s" % (osc_strings(answer) if answer else None), flush=True)
    if answer is None or osc_strings(answer)[0] != "recording":
        fail("/veltra/status during the take was answered %r" % answer)
    osc_ask(osc_port, "/veltra/stop", 0.2)
    wait_for("the take to end", lambda: by_id("state").text.lower() == "stopped", timeout=15)


def osc_off(driver, osc_label, osc_port):
    """OSC off from the page, with its port field emptied (off needs no port): it no longer answers."""
    driver.execute_script("document.getElementById('oscSetup').scrollIntoView()")
    type_into(driver, driver.find_element(By.ID, "oscPort"), "")
    expect_answer(driver, "oscAnswer", lambda: tap(driver, osc_label),
                  r"OSC off \(port %d when it is on\)\." % osc_port, False, "OSC off")
    if osc_ask(osc_port, "/veltra/status", 1.5) is not None:
        fail("OSC answers after it was turned off on the page")
    print("OSC off: /veltra/status has no answer", flush=True)


def setup_panel(driver, by_id, shots):
    """The Setup panel: each action answered in it; a refused one says why."""
    driver.execute_script("document.getElementById('setup').scrollIntoView()")
    rate = Select(by_id("rateList")).options[0].get_attribute("value")
    device = Select(by_id("deviceList")).first_selected_option.get_attribute("value")
    for element_id, value, pattern, what in (
            ("deviceList", device, r"Audio device: %s\." % re.escape(device), "the device"),
            ("rateList", rate, r"Sample rate: %s Hz\." % rate, "the rate"),
            ("bitsList", "24", r"Resolution: 24 bit\.", "the resolution"),
            ("preRecordList", "2", r"Pre-record: 2 s\.", "pre-record"),
            ("preRecordList", "0", r"Pre-record off\.", "pre-record off"),
            ("keepRecording", "1", r"Keep recording on\.", "Keep recording"),
            ("namesInFileNames", "1", r"Input names in file names from the next take on\.", "input names in file names"),
            ("namesInFileNames", "0", r"No input names in file names from the next take on\.", "no input names")):
        expect_answer(driver, "setupAnswer", lambda: set_value(driver, element_id, value), pattern, False, what)
    driver.execute_script("""
        const list = document.getElementById('deviceList');
        const gone = document.createElement('option');
        gone.value = gone.textContent = 'JACK - Gone';
        list.appendChild(gone);""")
    expect_answer(driver, "setupAnswer", lambda: set_value(driver, "deviceList", "JACK - Gone"),
                  r'"JACK - Gone" is not in the device list: press Rescan\.', True, "a device not there")
    # The card check last: what it finds moves the buttons below it.
    for element_id, pattern in (("rescan", r"The devices were scanned again\."),
                                ("saveSettings", r"Settings saved\."),
                                ("checkCard", r"Checking the card: what it finds shows above in a few seconds\.")):
        expect_answer(driver, "setupAnswer", lambda: tap(driver, by_id(element_id)), pattern, False, element_id)
    wait_for("the card check to end", lambda: by_id("checkCard").is_enabled(), timeout=60)
    said = wait_for("the answer at the card check's end", lambda: answer_of(driver, "setupAnswer")
                    if not answer_of(driver, "setupAnswer")[0].startswith("Checking") else None)
    print("the card check ended: %s" % said[0], flush=True)
    warned = "warn" in by_id("cardCheck").get_attribute("class")
    if said != ["The card check is done: what it found shows above.", warned]:
        fail("the card check's end was answered %r, its figures warn: %s" % (said, warned))
    wait_for("the take's files in Takes", lambda: driver.find_elements(By.CSS_SELECTOR, "#takes .takeFiles a"))
    fits_finger(driver, SET_UP_PANELS, "after the setup")
    driver.save_screenshot(os.path.join(shots, "panels-5-setup.png"))


def folder_chosen(driver, by_id, shots):
    """The folder, chosen last: the chooser's targets for a finger too."""
    driver.execute_script("document.getElementById('setup').scrollIntoView()")
    tap(driver, by_id("changeFolder"))
    wait_for("the places", lambda: by_id("chooser").is_displayed() and by_id("chooserPath").text == "Places")
    fits_finger(driver, "#chooser", "the folder chooser")
    place = driver.find_elements(By.CSS_SELECTOR, "#chooserList button")[0]
    path = place.text
    tap(driver, place)
    wait_for("the folders of " + path, lambda: by_id("chooserPath").text == path)
    expect_answer(driver, "setupAnswer", lambda: tap(driver, by_id("chooserUse")),
                  r"Recording folder: %s\." % re.escape(path), False, "the folder")
    driver.save_screenshot(os.path.join(shots, "panels-6-folder.png"))


def main():
    url, shots, scenario, ticked = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    ticked = [int(c) for c in ticked.split(",") if c]
    os.makedirs(shots, exist_ok=True)

    profile = tempfile.mkdtemp(prefix="veltra-chromium-")
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--user-data-dir=" + profile, "--window-size=360,740"):
        options.add_argument(flag)
    options.add_experimental_option("mobileEmulation", {"deviceMetrics": {"width": 360, "height": 740, "pixelRatio": 1.0}})

    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    current.update(driver=driver, shots=shots)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        by_id = lambda i: driver.find_element(By.ID, i)
        wait_for("the live status", lambda: by_id("link").text == "live")

        if scenario in ("unreachable", "edit", "clip"):
            wait_for("the channel strips", lambda: len(driver.find_elements(By.CSS_SELECTOR, ".strip")) > max(ticked))
            if scenario == "unreachable":
                unreachable(driver, by_id, shots, sys.argv[5])
            elif scenario == "edit":
                edit(driver, by_id, shots)
            else:
                clip(driver, by_id, shots)
            print("OK", flush=True)
            return

        if scenario == "phone":
            phone(driver, by_id, shots, ticked, sys.argv[5], int(sys.argv[6]))
            print("OK", flush=True)
            return

        if scenario == "panels":
            panels(driver, by_id, shots, int(sys.argv[5]), int(sys.argv[6]))
            print("OK", flush=True)
            return

        if scenario == "takes":
            download_takes(driver, by_id, shots, sys.argv[5])
            print("OK", flush=True)
            return

        if scenario == "setup":
            set_up(driver, by_id, shots, ticked, *sys.argv[5:8])
            record_and_stop(driver, by_id, shots, scenario, during=refused_resolution)
            save_and_download(driver, by_id, shots, sys.argv[7])
            print("OK", flush=True)
            return

        wait_for("the channel strips", lambda: len(driver.find_elements(By.CSS_SELECTOR, ".strip")) > max(ticked))

        if scenario == "name":
            ch, name = int(sys.argv[5]), sys.argv[6]
            field = driver.find_elements(By.CSS_SELECTOR, ".strip .name")[ch]
            tap(driver, field)
            field.clear()
            field.send_keys(name)
            tap(driver, by_id("prefix"))   # leaving the field sends the name
            wait_for("the name to come back in the status",
                     lambda: driver.execute_script("return document.activeElement !== arguments[0]", field)
                     and field.get_attribute("value") == name)
            check_width(driver, "with a name")
            driver.save_screenshot(os.path.join(shots, scenario + "-named.png"))
            print("OK", flush=True)
            return

        if scenario == "marker":
            label = sys.argv[5]
            wait_for("the take to run", lambda: by_id("marker").get_attribute("disabled") is None)
            field = by_id("markerLabel")
            tap(driver, field)
            field.send_keys(label)
            tap(driver, by_id("marker"))
            wait_for("the marker to show", lambda: by_id("markers").text.endswith("last: " + label))
            print("the page shows: " + by_id("markers").text, flush=True)
            check_width(driver, "with a marker")
            driver.save_screenshot(os.path.join(shots, scenario + "-marked.png"))
            print("OK", flush=True)
            return

        check_width(driver, "")

        ticks = driver.find_elements(By.CSS_SELECTOR, ".tick")
        for ch, tick in enumerate(ticks):
            if ("on" in tick.get_attribute("class")) != (ch in ticked):
                fail("tick box of channel %d shows %s" % (ch + 1, tick.get_attribute("class")))

        def meter(ch):
            return driver.execute_script(
                "return document.querySelectorAll('.meter .bar')[%d].getBoundingClientRect().height" % ch)

        # The meters follow the test signal: they move, and several times a second.
        for ch in ticked:
            wait_for("channel %d's meter to rise" % (ch + 1), lambda: meter(ch) > 10)
        driver.save_screenshot(os.path.join(shots, scenario + "-1-ready.png"))

        if by_id("record").get_attribute("disabled") is not None:
            fail("Record is disabled")
        by_id("record").click()

        if scenario == "refused":
            # The take cannot write: the page says why, in the window's words.
            wait_for("a message on the page", lambda: by_id("message").text != "")
            said = by_id("message").text
            print("the page says: " + said.replace("\n", " / "), flush=True)
            if not said.startswith("Unable to write on disk.") or "None of the take's files could be written" not in said:
                fail("the page does not give the window's reason")
            time.sleep(0.5)
            if by_id("state").text.lower() != "stopped":
                fail("the page shows the state " + by_id("state").text)
            driver.save_screenshot(os.path.join(shots, scenario + "-2-reason.png"))
            print("OK", flush=True)
            return

        if scenario == "ask":
            wait_for("the overwrite question", lambda: by_id("ask").is_displayed())
            files = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#askFiles li")]
            print("asked about: " + "; ".join(files), flush=True)
            # the take's files, one per ticked input, and its log
            if len(files) != len(ticked) + 1 or not files[-1].endswith("/TakeLog.txt"):
                fail("the question lists %d files, not the %d of the take and its log" % (len(files), len(ticked)))
            driver.save_screenshot(os.path.join(shots, scenario + "-2-question.png"))
            by_id("askNewTake").click()

        record_and_stop(driver, by_id, shots, scenario)
        print("OK", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
