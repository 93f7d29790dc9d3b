#!/usr/bin/python3
"""Reads a board's page in headless chromium on a phone's screen (360 x 740)
for the tests of the list of boards.

    rows_page.py URL SHOT ELEMENT TEXT

Waits until the page's element ELEMENT (groupLine or message) holds TEXT,
sees it whole on the first screen, and that no row of a board that does not
record shows a take's time; saves a screenshot to SHOT and prints what it
saw as a line of JSON. Exits 0 when every step held, 1 otherwise.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from group_page import fail, start_driver, wait_for  # noqa: E402

SEEN = """
const e = document.getElementById(arguments[0]), r = e.getBoundingClientRect();
const rows = [...document.querySelectorAll('#boardRows .board')].map((b) => ({
  id: b.dataset.id, name: b.dataset.name, state: b.querySelector('.state').textContent,
  figures: (b.querySelector('.figures') || {}).textContent || '', remove: !!b.querySelector('.remove') }));
return { text: e.textContent, top: r.top, bottom: r.bottom, right: r.right, height: window.innerHeight, rows: rows };
"""


def main():
    url, shot, element, text = sys.argv[1:5]
    driver = start_driver(phone=True)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        wait_for("the live status", lambda: driver.execute_script("return document.getElementById('link').textContent") == "live")
        wait_for("%r in %s" % (text, element), lambda: text in driver.execute_script(SEEN, element)["text"])
        driver.execute_script("window.scrollTo(0, 0)")
        seen = driver.execute_script(SEEN, element)
        driver.save_screenshot(shot)
        print(json.dumps(seen), flush=True)
        if seen["top"] < 0 or seen["bottom"] > seen["height"] or seen["right"] > 360:
            fail("%s is not whole on the first screen: %s" % (element, json.dumps(seen)))
        for r in seen["rows"]:
            if r["state"] != "REC" and re.search(r"\d\d:\d\d:\d\d", r["figures"]):
                fail("the row of %s (%s) shows a time: %s" % (r["name"], r["state"], r["figures"]))
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
