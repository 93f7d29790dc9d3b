// The connection to the recorder: commands as POST requests, questions as
// GET requests, and the live status stream (Server-Sent Events). The secret
// is part of the path the page was opened with, so relative addresses carry it.

export function post(command, params) {
  return fetch(command, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(params || {}).toString(),
    cache: 'no-store',
    credentials: 'omit'
  }).then(answerOf, notAnswered);
}

export function get(what) {
  return fetch(what, { cache: 'no-store', credentials: 'omit' }).then(answerOf, notAnswered);
}

// Every answer carries a reason when something was not done.
function answerOf(r) {
  return r.json().catch(() => ({ result: 'error ' + r.status }))
    .then((a) => (r.ok || a.reason ? a : Object.assign(a, { reason: 'The recorder answered ' + r.status + ' ' + r.statusText + '.' })));
}

function notAnswered() { return { result: 'error', reason: 'The recorder does not answer.' }; }

//==============================================================================
// The recorder keeps a few status streams at a time and refuses more; a
// refused (or ended) stream is tried again later, and meanwhile the page
// asks for the status twice a second.
let events = null, streamOpenedAt = 0, polling = null, lastAskedAt = 0;
let received = () => {};

export function listen(onStatus) {
  received = onStatus;
  refresh();
  connect();
}

function connect() {
  if (events) events.close();
  events = new EventSource('events');
  streamOpenedAt = performance.now();
  events.onmessage = (e) => received(JSON.parse(e.data));
  events.onerror = () => {
    if (events.readyState !== EventSource.CLOSED || polling) return;
    polling = setInterval(refresh, 500);
    setTimeout(() => { clearInterval(polling); polling = null; connect(); }, 10000);
  };
}

// One question at a time, given up after two seconds (a frozen recorder
// holds it open).
let refreshing = false;

function refresh() {
  if (refreshing) return;
  refreshing = true;
  lastAskedAt = performance.now();
  const giveUp = new AbortController();
  const timer = setTimeout(() => giveUp.abort(), 2000);
  fetch('status', { cache: 'no-store', signal: giveUp.signal }).then((r) => r.json()).then(received).catch(() => {})
    .finally(() => { clearTimeout(timer); refreshing = false; });
}

// Keeps trying: while the stream brings nothing (no status came lately),
// the status twice a second, and a new stream now and then.
export function keepTrying(now, statusCameLately) {
  const streamUp = events && events.readyState === EventSource.OPEN && statusCameLately;
  if (!streamUp && !polling && now - lastAskedAt >= 500) refresh();
  if (!streamUp && !polling && now - streamOpenedAt >= 5000) connect();
}
