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
    }).then((r) => r.json().catch(() => ({ result: 'error ' + r.status })))
      .catch(() => ({ result: 'error', reason: 'The recorder does not answer.' }));
  }

  function get(what) {
    return fetch(what, { cache: 'no-store', credentials: 'omit' })
      .then((r) => r.json().catch(() => ({ result: 'error ' + r.status })))
      .catch(() => ({ result: 'error', reason: 'The recorder does not answer.' }));
  }

  function say(text) { $('message').textContent = text || ''; }

  // A command refused by the recorder says why, in the window's words.
  function tell(answer, fallback) {
    if (answer.result !== 'ok') say(answer.reason || fallback);
    return answer;
  }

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
        post('channel', { ch: String(ch), on: on ? '1' : '0' })
          .then((a) => tell(a, 'Channel ' + (ch + 1) + ' cannot be changed now.'));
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

  //==============================================================================
  // The setup: each list shows the recorder's choice, except while a choice
  // made here is on its way (a refused one goes back to the recorder's).
  const pending = new Set();

  function fillList(select, items) {
    const key = JSON.stringify(items);
    if (select.dataset.items === key) return;
    select.dataset.items = key;
    select.textContent = '';
    for (const [value, text] of items) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      select.appendChild(option);
    }
  }

  function showChoice(select, value) {
    if (!pending.has(select.id)) select.value = value;
  }

  function showSetup(s) {
    const setup = s.setup;
    const devices = setup.devices.map((d) => [d, d]);
    if (!s.device) devices.unshift(['', '(choose a device)']);
    fillList($('deviceList'), devices);
    showChoice($('deviceList'), s.device || '');
    fillList($('rateList'), setup.rates.map((r) => [String(r), r + ' Hz']));
    showChoice($('rateList'), String(setup.rate));
    $('rateList').disabled = setup.rates.length === 0;
    showChoice($('bitsList'), String(setup.bits));
    fillList($('preRecordList'), setup.preRecordChoices.map((c) => [String(c), c === 0 ? 'Off' : c + ' s']));
    showChoice($('preRecordList'), String(setup.preRecord));
    $('preRecordCost').textContent = setup.preRecordCost;
    $('bufferSize').textContent = setup.bufferSize;
    $('preRecordCost').classList.toggle('warn', !setup.preRecordFits);
    $('folderPath').textContent = setup.folder;
    $('folderProblem').textContent = setup.folderProblem;
    $('checkCard').disabled = setup.cardCheckRunning || s.takeRunning || s.finalising;
    $('cardCheck').textContent = setup.cardCheckRunning ? 'Checking the card...' : setup.cardCheck;
    $('cardCheck').classList.toggle('warn', !setup.cardCheckRunning && !!setup.cardCheck && !setup.cardKeepsUp);
  }

  function choose(select, command) {
    select.addEventListener('change', () => {
      if (select.value === '') return;
      pending.add(select.id);
      say('');
      post(command, select.id === 'deviceList' ? { item: select.value } : { value: select.value }).then((a) => {
        pending.delete(select.id);
        tell(a, 'This cannot be changed now.');
        if (last) show(last);
      });
    });
  }

  choose($('deviceList'), 'device');
  choose($('rateList'), 'rate');
  choose($('bitsList'), 'bits');
  choose($('preRecordList'), 'preRecord');

  $('checkCard').addEventListener('click', () => { say(''); post('checkCard').then((a) => tell(a, 'The card cannot be checked now.')); });
  $('rescan').addEventListener('click', () => { say(''); post('rescan').then((a) => tell(a, 'The devices cannot be scanned now.')); });
  $('saveSettings').addEventListener('click', () => {
    say('');
    post('saveSettings').then((a) => say(a.result === 'saved' ? 'Settings saved.' : (a.reason || 'The settings were not saved.')));
  });
  $('selectAll').addEventListener('click', () => {
    const all = last && last.ticked.length > 0 && last.ticked.every((t) => t);
    post('allChannels', { on: all ? '0' : '1' }).then((a) => tell(a, 'The inputs cannot be changed now.'));
  });

  //==============================================================================
  // The folder chooser: the places the recorder allows, and the folders in
  // them. The recorder is sent the place and the names, never a path.
  const chooser = { place: null, sub: '' };

  function showChooser() {
    const query = chooser.place === null ? 'folders'
      : 'folders?' + new URLSearchParams({ place: String(chooser.place), sub: chooser.sub }).toString();
    get(query).then((a) => {
      if (a.result) {
        say(a.reason || 'This folder cannot be shown.');
        return;
      }
      const list = $('chooserList');
      list.textContent = '';
      const entries = a.places ? a.places.map((p) => [p.path, () => { chooser.place = p.place; chooser.sub = ''; }])
        : a.folders.map((name) => [name, () => { chooser.sub = chooser.sub ? chooser.sub + '/' + name : name; }]);
      for (const [text, go] of entries) {
        const li = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = text;
        button.addEventListener('click', () => { go(); showChooser(); });
        li.appendChild(button);
        list.appendChild(li);
      }
      if (entries.length === 0) {
        const li = document.createElement('li');
        li.textContent = a.places ? '(no place is allowed)' : '(no folders inside)';
        list.appendChild(li);
      }
      $('chooserPath').textContent = a.places ? 'Places' : a.path;
      $('chooserUp').disabled = chooser.place === null;
      $('chooserUse').disabled = chooser.place === null;
    });
  }

  $('changeFolder').addEventListener('click', () => {
    say('');
    chooser.place = null;
    chooser.sub = '';
    $('chooser').hidden = false;
    showChooser();
  });
  $('chooserUp').addEventListener('click', () => {
    if (chooser.sub) chooser.sub = chooser.sub.includes('/') ? chooser.sub.slice(0, chooser.sub.lastIndexOf('/')) : '';
    else chooser.place = null;
    showChooser();
  });
  $('chooserUse').addEventListener('click', () => {
    post('folder', { place: String(chooser.place), sub: chooser.sub }).then((a) => {
      $('chooser').hidden = true;
      tell(a, 'This folder cannot be chosen.');
    });
  });
  $('chooserCancel').addEventListener('click', () => { $('chooser').hidden = true; });

  //==============================================================================
  // The takes in the recording folder, each file a download.
  function megabytes(bytes) { return (bytes / 1048576).toFixed(1) + ' MB'; }

  function showTakes() {
    get('takes').then((a) => {
      const box = $('takes');
      box.textContent = '';
      if (!a.takes) {
        say(a.reason || 'The takes cannot be listed.');
        return;
      }
      if (a.takes.length === 0) box.textContent = 'No takes in the recording folder.';
      for (const t of a.takes) {
        const item = document.createElement('div');
        item.className = 'takeItem';
        item.dataset.take = t.name;
        item.dataset.state = t.state;
        const head = document.createElement('div');
        head.className = 'takeHead';
        const name = document.createElement('b');
        name.textContent = t.name;
        const started = document.createElement('span');
        started.textContent = t.started;
        head.append(name, started);
        const info = document.createElement('div');
        const figures = [t.length, megabytes(t.size), t.files.length + (t.files.length === 1 ? ' file' : ' files')];
        if (t.dropouts >= 0) figures.push(t.dropouts === 0 ? 'no dropouts' : t.dropouts + (t.dropouts === 1 ? ' dropout' : ' dropouts'));
        info.textContent = figures.filter((f) => f).join(' \u00b7 ');
        item.append(head, info);
        const files = document.createElement('div');
        files.className = 'takeFiles';
        if (t.state !== 'done') {
          files.textContent = t.state === 'recording' ? 'Being recorded: its files can be downloaded once it stops.'
            : 'Its files are being closed.';
        } else {
          for (const f of t.files) {
            const link = document.createElement('a');
            link.href = 'files/' + encodeURIComponent(t.name) + '/' + encodeURIComponent(f.name);
            link.download = f.name;
            link.textContent = f.name;
            link.title = megabytes(f.size);
            files.appendChild(link);
          }
        }
        item.appendChild(files);
        box.appendChild(item);
      }
    });
  }

  $('takesBox').addEventListener('toggle', () => { if ($('takesBox').open) showTakes(); });
  $('refreshTakes').addEventListener('click', showTakes);

  //==============================================================================
  let updates = 0;

  function show(s) {
    const ended = last && (last.takeRunning || last.finalising) && !s.takeRunning && !s.finalising;
    const started = last && !last.takeRunning && s.takeRunning;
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
    $('timeRemaining').classList.toggle('warn', !!s.timeShort);
    $('buffer').textContent = s.buffer;
    $('buffer').classList.toggle('warn', !!s.bufferWarning);
    $('gaps').hidden = !s.gaps;
    $('gaps').textContent = s.gaps;
    $('gapList').replaceChildren(...s.gapList.map(line => { const li = document.createElement('li'); li.textContent = line; return li; }));
    $('spaceOccupied').textContent = s.spaceOccupied;
    $('dropoutsRow').hidden = s.dropouts < 0;
    $('dropouts').textContent = String(s.dropouts);
    const prefix = $('prefix');
    if (document.activeElement !== prefix) prefix.value = s.prefix;
    prefix.disabled = s.takeRunning;
    $('setPrefix').disabled = s.takeRunning;
    $('selectAll').disabled = s.takeRunning || s.meters.length === 0;
    if (strips.length !== s.meters.length) buildStrips(s.meters.length);
    for (let ch = 0; ch < strips.length; ++ch) {
      strips[ch].bar.style.height = (Math.max(0, Math.min(1, s.meters[ch])) * 100).toFixed(1) + '%';
      strips[ch].tick.classList.toggle('on', !!s.ticked[ch]);
      strips[ch].tick.disabled = s.takeRunning;
    }
    showSetup(s);
    if ((ended || started) && $('takesBox').open) showTakes();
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
