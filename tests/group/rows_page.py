#!/usr/bin/python3
"""Reads a board's page in headless chromium on a phone's screen (360 x 740)
for the tests of the list of boards.

    rows_page.py URL SHOT ELEMENT TEXT

Waits until the page's element ELEMENT (groupLine or message) holds TEXT,
sees it whole on the first screen, and that no row of a board that does not
record shows a take's time; saves a screenshot to SHOT and prints what it
saw as a line of JSON. Exits 0 when every step held, 1 otherwise.

    rows_page.py --remove URL SHOT ID

Waits for the row of the board ID with its Remove, gives Remove the focus
and sees the same rows (the same elements, Remove still focused) after
several statuses; then presses Remove, waits until the row of ID has gone
and the others are still the same elements, saves a screenshot to SHOT and
prints the message line and the rows' ids as a line of JSON.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from group_page import fail, start_driver, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SEEN = """
const e = document.getElementById(arguments[0]), r = e.getBoundingClientRect();
const rows = [...document.querySelectorAll('#boardRows .board')].map((b) => ({
  id: b.dataset.id, name: b.dataset.name, state: b.querySelector('.state').textContent,
  figures: (b.querySelector('.figures') || {}).textContent || '', remove: !!b.querySelector('.remove') }));
return { text: e.textContent, top: r.top, bottom: r.bottom, right: r.right, height: window.innerHeight, rows: rows };
"""


# Each row seen is marked; a row made anew at a status has no mark.
MARK_ROWS = """
const rows = [...document.querySelectorAll('#boardRows .board')];
for (const r of rows) r.seenBefore = true;
const remove = rows.find((r) => r.dataset.id === arguments[0]).querySelector('.remove');
remove.scrollIntoView({ block: 'center' });
remove.focus();
return rows.length;
"""

ROWS_NOW = """
const rows = [...document.querySelectorAll('#boardRows .board')], focused = document.activeElement;
return { ids: rows.map((r) => r.dataset.id), kept: rows.every((r) => r.seenBefore === true),
         removeFocused: !!focused && focused.classList.contains('remove') && focused.closest('.board').dataset.id === arguments[0],
         updates: Number(document.body.dataset.updates || 0), message: document.getElementById('message').textContent };
"""


def remove(url, shot, board_id):
    driver = start_driver(phone=True)
    try:
        driver.set_page_load_timeout(20)
        driver.get(url)
        wait_for("the live status", lambda: driver.execute_script("return document.getElementById('link').textContent") == "live")
        selector = '#boardRows .board[data-id="%s"] .remove' % board_id
        wait_for("Remove on the row of " + board_id, lambda: driver.find_elements(By.CSS_SELECTOR, selector))
        driver.execute_script(MARK_ROWS, board_id)
        before = driver.execute_script(ROWS_NOW, board_id)
        wait_for("four more statuses", lambda: driver.execute_script(ROWS_NOW, board_id)["updates"] >= before["updates"] + 4, 20)
        after = driver.execute_script(ROWS_NOW, board_id)
        if not after["kept"] or not after["removeFocused"]:
            fail("a status made the rows anew or took Remove's focus: %s" % json.dumps(after))
        driver.find_element(By.CSS_SELECTOR, selector).click()
        wait_for("the row of %s gone" % board_id, lambda: board_id not in driver.execute_script(ROWS_NOW, board_id)["ids"])
        wait_for("the answer", lambda: driver.execute_script(ROWS_NOW, board_id)["message"])
        driver.save_screenshot(shot)
        seen = driver.execute_script(ROWS_NOW, board_id)
        print(json.dumps(seen), flush=True)
        if not seen["kept"]:
            fail("the rows of the other boards were made anew: %s" % json.dumps(seen))
    finally:
        driver.quit()


def main():
    if sys.argv[1] == "--remove":
        return remove(*sys.argv[2:5])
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
