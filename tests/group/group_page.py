#!/usr/bin/python3
"""Drives a board's page in headless chromium for the group's tests.

    group_page.py URL SHOTS_DIR OTHER_BOARD SECONDS

Waits until the page lists OTHER_BOARD as a board of its group, presses
Record, sees this board and OTHER_BOARD recording on the page, records for
SECONDS, presses Stop and sees both stopped; a screenshot at each step.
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


def wait_for(what, condition, timeout=15):
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        try:
            if condition():
                return time.monotonic() - start
        except Exception:
            pass
        time.sleep(0.05)
    print("FAIL: never saw " + what, flush=True)
    sys.exit(1)


def main():
    url, shots, other, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    os.makedirs(shots, exist_ok=True)
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
             "--user-data-dir=" + tempfile.mkdtemp(prefix="veltra-chromium-"), "--window-size=360,740"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        by_id = lambda i: driver.find_element(By.ID, i)

        # The rows are made anew at each status: each is read in one go in
        # the page, never through an element a status may have replaced.
        def row(name):
            return driver.execute_script(
                "const r = [...document.querySelectorAll('#boardRows .board')].find((b) => b.dataset.name === arguments[0]);"
                "return r ? { state: r.querySelector('.state').textContent, missing: r.classList.contains('missing') } : null;", name)

        state = lambda name: (row(name) or {}).get("state")
        wait_for("the live status", lambda: by_id("link").text == "live")
        wait_for(other + " in the group", lambda: state(other) in ("idle", "REC") and not row(other)["missing"])
        own = driver.execute_script("return document.getElementById('boardName').textContent")
        driver.save_screenshot(os.path.join(shots, "group-ready.png"))

        by_id("record").click()
        took = wait_for("both boards recording", lambda: state(own) == "REC" and state(other) == "REC", 5)
        print("recording on the page %.3f s after Record" % took, flush=True)
        driver.execute_script("document.getElementById('group').scrollIntoView()")
        driver.save_screenshot(os.path.join(shots, "group-recording.png"))
        time.sleep(seconds)
        by_id("stop").click()
        wait_for("both boards stopped", lambda: state(own) != "REC" and state(other) != "REC", 15)
        driver.save_screenshot(os.path.join(shots, "group-stopped.png"))
        print("stopped", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
