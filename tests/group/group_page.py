#!/usr/bin/python3
"""Drives a board's page in headless chromium for the group's tests.

    group_page.py URL SHOTS_DIR OTHER_BOARD SECONDS
    group_page.py --join URL SHOTS_DIR CODE...

Waits until the page lists OTHER_BOARD as a board of its group, presses
Record, sees this board and OTHER_BOARD recording on the page, records for
SECONDS, presses Stop and sees both stopped; a screenshot at each step.

With --join, on a phone's screen (360 x 740): opens the group's setup, sees
the join field as wide as the panel and its placeholder whole, and for each
CODE types it, sees all of it in the field, presses Join and prints the
answer the page shows under it (and, for a join that knew none of the
group's boards yet, what it says once one answers), as a line of JSON.

Prints what it saw; exits 0 when every step held, 1 otherwise.
"""
import json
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


def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)


def start_driver(phone):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
             "--user-data-dir=" + tempfile.mkdtemp(prefix="veltra-chromium-"), "--window-size=360,740"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    if phone:
        options.add_experimental_option("mobileEmulation", {"deviceMetrics": {"width": 360, "height": 740, "pixelRatio": 1.0}})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# The field's text and placeholder against its room, measured in the page.
FIELD = """
const input = document.getElementById('joinCodeInput'), panel = document.getElementById('groupSetup');
const style = getComputedStyle(input), held = getComputedStyle(input, '::placeholder');
const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
const canvas = document.createElement('canvas').getContext('2d');
canvas.font = held.font || style.font;
const placeholder = canvas.measureText(input.placeholder).width;
const panelRoom = panel.clientWidth - parseFloat(getComputedStyle(panel).paddingLeft) - parseFloat(getComputedStyle(panel).paddingRight);
return { width: input.getBoundingClientRect().width, panel: panelRoom, room: room, placeholder: placeholder,
         scrollWidth: input.scrollWidth, clientWidth: input.clientWidth, page: document.documentElement.scrollWidth,
         fontFamily: style.fontFamily, value: input.value };
"""


def join(url, shots, codes):
    driver = start_driver(phone=True)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        by_id = lambda i: driver.find_element(By.ID, i)
        wait_for("the live status", lambda: by_id("link").text == "live")
        driver.execute_script("const d = document.getElementById('groupSetup'); d.open = true; d.scrollIntoView();")
        field = by_id("joinCodeInput")
        field.clear()
        m = driver.execute_script(FIELD)
        print("the join field: %s" % json.dumps(m), flush=True)
        if m["width"] < m["panel"] - 1:
            fail("the join field is %.0f px wide in a panel of %.0f px" % (m["width"], m["panel"]))
        if m["placeholder"] > m["room"]:
            fail("the placeholder needs %.0f px and has %.0f px" % (m["placeholder"], m["room"]))
        if "monospace" not in m["fontFamily"]:
            fail("the join field's font is " + m["fontFamily"])
        driver.save_screenshot(os.path.join(shots, "join-empty.png"))
        for n, code in enumerate(codes):
            field.clear()
            field.send_keys(code)
            m = driver.execute_script(FIELD)
            if m["value"] != code:
                fail("the field holds %r, not %r" % (m["value"], code))
            if m["scrollWidth"] > m["clientWidth"] or m["page"] > 360:
                fail("%r is not all in sight: %s" % (code, json.dumps(m)))
            driver.save_screenshot(os.path.join(shots, "join-%d-typed.png" % n))
            by_id("joinGroup").click()
            wait_for("the answer to " + code, lambda: by_id("groupAnswer").text != "")
            answer = driver.execute_script("const a = document.getElementById('groupAnswer');"
                                           "return { text: a.textContent, refused: a.classList.contains('warn'),"
                                           " right: a.getBoundingClientRect().right };")
            if answer["right"] > 360:
                fail("the answer reaches %.0f px on a 360 px screen" % answer["right"])
            driver.save_screenshot(os.path.join(shots, "join-%d-answered.png" % n))
            said = {"code": code, "answer": answer["text"], "refused": answer["refused"]}
            # A join that knew none of the group's boards says so once one answers.
            if answer["text"].endswith("as they answer."):
                wait_for("the answer told again", lambda: by_id("groupAnswer").text != answer["text"])
                said["later"] = by_id("groupAnswer").text
                driver.save_screenshot(os.path.join(shots, "join-%d-later.png" % n))
            print(json.dumps(said), flush=True)
    finally:
        driver.quit()


def main():
    if sys.argv[1] == "--join":
        os.makedirs(sys.argv[3], exist_ok=True)
        return join(sys.argv[2], sys.argv[3], sys.argv[4:])
    url, shots, other, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    os.makedirs(shots, exist_ok=True)
    driver = start_driver(phone=False)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        by_id = lambda i: driver.find_element(By.ID, i)

        # A row is read in one go in the page: a board's row may go (or come)
        # with any status, so no element is held between statuses.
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
