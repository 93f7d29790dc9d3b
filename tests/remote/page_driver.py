#!/usr/bin/python3
"""Drives the recorder's page in Debian's headless chromium at a phone's size.

    page_driver.py URL SHOTS_DIR SCENARIO TICKED

SCENARIO:
  record  meters of the ticked channels move, Record, the time runs, Stop
  ask     Record finds files: the page asks, "New take", the time runs, Stop
TICKED: the ticked channels, e.g. "0,1" (0-based).

Prints what it saw; exits 0 when every step held, 1 otherwise.
"""
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def fail(message):
    print("FAIL: " + message, flush=True)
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
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        by_id = lambda i: driver.find_element(By.ID, i)
        wait_for("the live status", lambda: by_id("link").text == "live")
        wait_for("the channel strips", lambda: len(driver.find_elements(By.CSS_SELECTOR, ".strip")) > max(ticked))

        width = driver.execute_script("return document.documentElement.scrollWidth")
        if width > 360:
            fail("the page is %d px wide on a 360 px screen" % width)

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
        updates = lambda: int(driver.execute_script("return document.body.dataset.updates || '0'"))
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

        wait_for("the take to run", lambda: by_id("state").text.lower() == "recording")
        # The status comes when it changes: during a take, with each tenth
        # of a second of the counter.
        start = updates()
        time.sleep(2.0)
        rate = (updates() - start) / 2.0
        print("status updates per second during the take: %.1f" % rate, flush=True)
        if rate < 8:
            fail("the page got only %.1f updates a second" % rate)
        first = by_id("elapsed").text
        wait_for("the time to run", lambda: by_id("elapsed").text >= "00:00:03.5", timeout=10)
        print("elapsed went from %s to %s" % (first, by_id("elapsed").text), flush=True)
        driver.save_screenshot(os.path.join(shots, scenario + "-3-recording.png"))

        by_id("stop").click()
        wait_for("the take to end", lambda: by_id("state").text.lower() == "stopped", timeout=15)
        driver.save_screenshot(os.path.join(shots, scenario + "-4-stopped.png"))
        print("OK", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
