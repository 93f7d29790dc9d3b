// The recorder's page: a live status stream (Server-Sent Events) and commands
// sent as POST requests to the same address. The secret is part of the path
// the page was opened with, so relative addresses carry it.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const strips = [];
  let last = null;

  function post(command, params) {
    return fetch(command, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(params || {}).toString(),
      cache: 'no-store',
      credentials: 'omit'
    }).then((r) => r.json().catch(() => ({ result: 'error ' + r.status })));
  }

  function say(text) { $('message').textContent = text || ''; }

  function buildStrips(count) {
    const meters = $('meters');
    meters.textContent = '';
    strips.length = 0;
    for (let ch = 0; ch < count; ++ch) {
      const strip = document.createElement('div');
      strip.className = 'strip';
      const tick = document.createElement('button');
      tick.type = 'button';
      tick.className = 'tick';
      tick.textContent = String(ch + 1);
      tick.dataset.channel = String(ch);
      tick.addEventListener('click', () => {
        const on = !tick.classList.contains('on');
        post('channel', { ch: String(ch), on: on ? '1' : '0' }).then((a) => {
          if (a.result !== 'ok') say(a.reason || 'Channel ' + (ch + 1) + ' cannot be changed now.');
        });
      });
      const meter = document.createElement('div');
      meter.className = 'meter';
      const bar = document.createElement('div');
      bar.className = 'bar';
      meter.appendChild(bar);
      strip.appendChild(tick);
      strip.appendChild(meter);
      meters.appendChild(strip);
      strips.push({ tick, bar });
    }
  }

  let updates = 0;

  function show(s) {
    last = s;
    document.body.dataset.updates = String(++updates);
    $('deviceName').textContent = s.device || '(no device)';
    $('rate').textContent = s.sampleRate;
    $('bits').textContent = s.bits;
    $('elapsed').textContent = s.elapsed;
    $('state').textContent = s.takeRunning ? 'recording' : (s.finalising ? 'finalising' : 'stopped');
    document.body.classList.toggle('recording', s.takeRunning);
    $('record').disabled = !s.canRecord;
    $('stop').disabled = !s.takeRunning;
    $('diskSpace').textContent = s.diskSpace;
    $('timeRemaining').textContent = s.timeRemaining;
    $('spaceOccupied').textContent = s.spaceOccupied;
    $('dropoutsRow').hidden = s.dropouts < 0;
    $('dropouts').textContent = String(s.dropouts);
    const prefix = $('prefix');
    if (document.activeElement !== prefix) prefix.value = s.prefix;
    prefix.disabled = s.takeRunning;
    $('setPrefix').disabled = s.takeRunning;
    if (strips.length !== s.meters.length) buildStrips(s.meters.length);
    for (let ch = 0; ch < strips.length; ++ch) {
      strips[ch].bar.style.height = (Math.max(0, Math.min(1, s.meters[ch])) * 100).toFixed(1) + '%';
      strips[ch].tick.classList.toggle('on', !!s.ticked[ch]);
      strips[ch].tick.disabled = s.takeRunning;
    }
  }

  // The recorder keeps a few status streams at a time and refuses more; a
  // refused (or ended) stream is tried again later, and meanwhile the page
  // asks for the status once a second.
  function connect() {
    const events = new EventSource('events');
    let polling = null;
    events.onopen = () => { $('link').textContent = 'live'; $('link').classList.remove('off'); };
    events.onmessage = (e) => show(JSON.parse(e.data));
    events.onerror = () => {
      $('link').textContent = 'offline';
      $('link').classList.add('off');
      if (events.readyState !== EventSource.CLOSED || polling) return;
      polling = setInterval(refresh, 1000);
      setTimeout(() => { clearInterval(polling); connect(); }, 10000);
    };
  }

  function refresh() {
    fetch('status', { cache: 'no-store' }).then((r) => r.json()).then(show).catch(() => {});
  }

  function record(when) {
    say('');
    post('record', { when }).then((a) => {
      if (a.result === 'exists') {
        const list = $('askFiles');
        list.textContent = '';
        for (const f of a.files) {
          const li = document.createElement('li');
          li.textContent = f;
          list.appendChild(li);
        }
        $('ask').hidden = false;
      } else if (a.result !== 'started') {
        say(a.reason || 'The take did not start.');
      }
    });
  }

  $('record').addEventListener('click', () => record('ask'));
  $('stop').addEventListener('click', () => post('stop').then((a) => {
    if (a.result !== 'stopped' && a.reason) say(a.reason);
  }));
  $('askNewTake').addEventListener('click', () => { $('ask').hidden = true; record('newTake'); });
  $('askOverwrite').addEventListener('click', () => { $('ask').hidden = true; record('overwrite'); });
  $('askCancel').addEventListener('click', () => { $('ask').hidden = true; });
  $('setPrefix').addEventListener('click', () => {
    const value = $('prefix').value;
    if (!/^[A-Za-z0-9_-]{1,20}$/.test(value)) {
      say('A prefix is 1 to 20 letters, digits, - or _.');
      return;
    }
    post('prefix', { value }).then((a) => say(a.result === 'ok' ? 'Prefix set.' : (a.reason || 'The prefix cannot be changed now.')));
  });

  refresh();
  connect();
})();
