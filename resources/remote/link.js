// The page shows only what it knows: "live" while a status came in the last
// second; after two seconds without one, the whole page says the recorder
// is not reachable (since the last status) and greys what it no longer
// knows, and keeps trying to reach it.
import { $, setText, setClass, setProperty } from './dom.js';

const liveMs = 1000, unreachableMs = 2000;

// When the last status came (from the page's opening until the first).
let lastDataAt = performance.now(), lastDataTime = null;

export function statusCame() {
  lastDataAt = performance.now();
  lastDataTime = new Date();
}

function twoDigits(n) { return String(n).padStart(2, '0'); }

function unreachableText(t) {
  return t ? 'The recorder is not reachable since ' + twoDigits(t.getHours()) + ':' + twoDigits(t.getMinutes())
    + ':' + twoDigits(t.getSeconds()) + '. Trying again\u2026' : 'The recorder is not reachable. Trying again\u2026';
}

// Shows how fresh the page is; true when the recorder is not reachable.
export function showReach(now) {
  const age = now - lastDataAt;
  const unreachable = age > unreachableMs;
  const link = $('link');
  setText(link, age <= liveMs ? 'live' : (unreachable ? 'offline' : 'waiting'));
  setClass(link, 'off', unreachable);
  setClass(link, 'late', !unreachable && age > liveMs);
  setClass(document.body, 'unreachable', unreachable);
  const banner = $('unreachable');
  if (unreachable) setText(banner, unreachableText(lastDataTime));
  setProperty(banner, 'hidden', !unreachable);
  return unreachable;
}
