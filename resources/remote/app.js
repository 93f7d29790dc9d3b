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
    }).then(answerOf, notAnswered);
  }

  function get(what) {
    return fetch(what, { cache: 'no-store', credentials: 'omit' }).then(answerOf, notAnswered);
  }

  // Every answer carries a reason when something was not done.
  function answerOf(r) {
    return r.json().catch(() => ({ result: 'error ' + r.status }))
      .then((a) => (r.ok || a.reason ? a : Object.assign(a, { reason: 'The recorder answered ' + r.status + ' ' + r.statusText + '.' })));
  }

  function notAnswered() { return { result: 'error', reason: 'The recorder does not answer.' }; }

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
      // The input's name: typed in and sent when the field is left.
      const name = document.createElement('input');
      name.className = 'name';
      name.maxLength = 32;
      name.autocomplete = 'off';
      name.placeholder = '\u00b7';
      name.setAttribute('aria-label', 'Name of input ' + (ch + 1));
      name.dataset.channel = String(ch);
      name.addEventListener('change', () => {
        post('inputName', { ch: String(ch), name: name.value })
          .then((a) => tell(a, 'Input ' + (ch + 1) + ' cannot be named now.'));
      });
      const meter = document.createElement('div');
      meter.className = 'meter';
      const bar = document.createElement('div');
      bar.className = 'bar';
      const peak = document.createElement('div');
      peak.className = 'peak';
      const clip = document.createElement('div');
      clip.className = 'clip';
      meter.append(bar, peak, clip);
      const s = { tick, bar, name, peak, clip, peakLevel: 0, peakAt: 0, overAt: 0 };
      // A tap on the meter clears its clip mark, as a click in the window does.
      meter.addEventListener('click', () => { s.overAt = 0; showMeter(s, performance.now()); });
      strip.appendChild(tick);
      strip.appendChild(name);
      strip.appendChild(meter);
      meters.appendChild(strip);
      strips.push(s);
    }
  }

  // The meters as the window's: the bar, the highest level of the last two
  // seconds as one segment above it (then falling), and the clip mark for
  // three seconds after a sample at or above -0.1 dBFS.
  const meterSpan = 118, peakHoldMs = 2000, peakFallPerSecond = 0.5, clipHoldMs = 3000;

  function takeMeter(s, level, peak, over, now) {
    s.level = Math.max(0, Math.min(1, level));
    const falling = Math.max(0, s.peakLevel - Math.max(0, now - s.peakAt - peakHoldMs) / 1000 * peakFallPerSecond);
    if (peak >= falling) { s.peakLevel = Math.min(1, peak); s.peakAt = now; }
    if (over) s.overAt = now;
    showMeter(s, now);
  }

  function showMeter(s, now) {
    s.bar.style.height = Math.round((s.level || 0) * meterSpan) + 'px';
    const held = Math.max(0, s.peakLevel - Math.max(0, now - s.peakAt - peakHoldMs) / 1000 * peakFallPerSecond);
    s.peak.style.display = held > (s.level || 0) + 0.02 ? 'block' : 'none';
    s.peak.style.bottom = Math.round(held * meterSpan - 4) + 'px';
    s.clip.classList.toggle('on', s.overAt > 0 && now - s.overAt < clipHoldMs);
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
    $('deviceListNote').textContent = setup.deviceListNote || '';
    fillList($('rateList'), setup.rates.map((r) => [String(r), r + ' Hz']));
    showChoice($('rateList'), String(setup.rate));
    $('rateList').disabled = setup.rates.length === 0;
    showChoice($('bitsList'), String(setup.bits));
    fillList($('preRecordList'), setup.preRecordChoices.map((c) => [String(c), c === 0 ? 'Off' : c + ' s']));
    showChoice($('preRecordList'), String(setup.preRecord));
    $('preRecordCost').textContent = setup.preRecordCost;
    $('bufferSize').textContent = setup.bufferSize;
    $('preRecordCost').classList.toggle('warn', !setup.preRecordFits);
    if (!pending.has('keepRecording')) {
      $('keepRecording').checked = setup.keepRecording || setup.keepRecordingForRun;
      $('keepRecording').disabled = setup.keepRecordingForRun;
    }
    $('keepRecordingNote').textContent = setup.keepRecordingForRun
      ? 'On for this run: the recorder was started with --record.'
      : 'A take that a lost device ended goes on in a new take as soon as the device is back.';
    $('folderPath').textContent = setup.folder;
    $('folderProblem').textContent = setup.folderProblem;
    $('namesInFileNames').checked = !!setup.namesInFileNames;
    $('namesInFileNames').disabled = s.takeRunning;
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

  $('keepRecording').addEventListener('change', () => {
    pending.add('keepRecording');
    say('');
    post('keepRecording', { on: $('keepRecording').checked ? '1' : '0' }).then((a) => {
      pending.delete('keepRecording');
      tell(a, 'This cannot be changed now.');
      if (last) show(last);
    });
  });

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

  // A download link for each file of take t, at route/<take>/<file><query>;
  // named as the server names it where `serverNames` (another board's files
  // carry its name).
  function addFileLinks(box, t, route, query, serverNames) {
    for (const f of t.files) {
      const link = document.createElement('a');
      link.href = route + encodeURIComponent(t.name) + '/' + encodeURIComponent(f.name) + query;
      link.download = serverNames ? '' : f.name;
      link.textContent = f.name;
      link.title = megabytes(f.size);
      box.appendChild(link);
    }
  }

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
          addFileLinks(files, t, 'files/', '');
        }
        item.appendChild(files);
        box.appendChild(item);
      }
      if (last && last.boards && last.boards.joinCode) showGroupTakes();
    });
  }

  // The other boards' takes, each under its board, downloaded through this one.
  function showGroupTakes() {
    get('groupTakes').then((boards) => {
      const box = $('groupTakes');
      box.textContent = '';
      if (!Array.isArray(boards)) return;
      for (const b of boards) {
        const head = document.createElement('div');
        head.className = 'groupTakesBoard';
        head.textContent = b.board + (b.problem ? ': ' + b.problem : '');
        box.appendChild(head);
        for (const t of b.takes || []) {
          const item = document.createElement('div');
          item.className = 'takeItem';
          item.dataset.board = b.board;
          item.dataset.take = t.name;
          const name = document.createElement('b');
          name.textContent = t.name;
          const info = document.createElement('span');
          info.textContent = ' ' + [t.started, t.length, megabytes(t.size)].filter((f) => f).join(' \u00b7 ');
          item.append(name, info);
          const files = document.createElement('div');
          files.className = 'takeFiles';
          if (t.state !== 'done') {
            files.textContent = 'Being recorded or closed: its files can be downloaded once it has stopped.';
          } else {
            addFileLinks(files, t, 'boardFiles/', '?board=' + encodeURIComponent(b.board), true);
          }
          item.appendChild(files);
          box.appendChild(item);
        }
      }
    });
  }

  $('takesBox').addEventListener('toggle', () => { if ($('takesBox').open) showTakes(); });
  $('refreshTakes').addEventListener('click', showTakes);

  //==============================================================================
  let updates = 0;

  // When the last status came (from the page's opening until the first).
  let lastDataAt = performance.now(), lastDataTime = null;

  // The boards: this one first, then the others the recorder found or was
  // given; for the boards of its group what they said of themselves.
  function showBoards(g) {
    if (!g) return;
    const inGroup = !!g.joinCode;
    $('boardName').textContent = g.name;
    $('groupState').textContent = inGroup ? 'group ' + g.groupId : 'in no group';
    $('boardsProblem').textContent = g.problem || '';
    $('joinCodeRow').hidden = !inGroup;
    $('joinCode').textContent = g.joinCode || '';
    $('groupNote').textContent = inGroup
      ? 'Record, Stop and Marker act on every board of the group. Another board joins it with this code.'
      : 'Make a group here, or join another board\'s group with the code its page shows.';
    if (document.activeElement !== $('boardNameInFileNames')) $('boardNameInFileNames').checked = !!g.boardNameInFileNames;
    $('makeGroup').hidden = inGroup;
    $('leaveGroup').hidden = !inGroup;
    const rows = g.list.map((b) => {
      const row = document.createElement('div');
      const missing = b.inGroup && !b.self && !b.answering;
      row.className = 'board' + (b.state === 'recording' ? ' recording' : '') + (missing ? ' missing' : '') + (b.otherGroup ? ' apart' : '');
      row.dataset.name = b.name;
      row.dataset.id = b.id || '';
      const head = document.createElement('div');
      head.className = 'head';
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = b.name + (b.self ? ' (this board)' : '');
      const state = document.createElement('span');
      state.className = 'state';
      state.textContent = b.otherGroup ? 'not in this group'
        : missing ? (b.lastSeen && b.lastSeen !== 'never' ? 'not seen since ' + b.lastSeen : 'not reached yet')
        : b.state === 'recording' ? 'REC' : (b.state || '');
      head.append(name, state);
      row.append(head);
      if ((b.self || b.inGroup) && !missing && b.meters && b.meters.length) {
        const levels = document.createElement('div');
        levels.className = 'levels';
        for (const m of b.meters) {
          const bar = document.createElement('span');
          const fill = document.createElement('i');
          fill.style.width = Math.round(Math.max(0, Math.min(1, m)) * 100) + '%';
          bar.append(fill);
          levels.append(bar);
        }
        row.append(levels);
      }
      if (b.self || b.inGroup) {
        const figures = document.createElement('div');
        figures.className = 'figures';
        // A take's name and time only while it runs: never an old one beside "idle".
        const running = b.state === 'recording' && (b.self || b.answering);
        figures.textContent = [b.device || 'No device', running ? b.take : '', running ? b.elapsed : '', 'dropouts: ' + (b.dropouts || 0),
          b.gaps, b.timeLeft].filter((x) => x).join(' \u00b7 ');
        const clock = document.createElement('div');
        clock.className = 'clock' + (b.clockWarning ? ' warn' : '');
        clock.textContent = 'Clock: ' + (b.clock || 'not known yet') + (b.clockCheck ? '; ' + b.clockCheck : '');
        row.append(figures, clock);
      } else if (b.address) {
        const figures = document.createElement('div');
        figures.className = 'figures';
        figures.textContent = b.address + (b.inputs ? ' \u00b7 ' + b.inputs + ' inputs' : '');
        row.append(figures);
      }
      if (b.startNote) {
        const p = document.createElement('div');
        p.className = 'problem note startNote';
        p.textContent = 'Began late: ' + b.startNote.replace(/^began /, '') + '.';
        row.append(p);
      }
      if (b.problem) {
        const p = document.createElement('div');
        p.className = 'problem note';
        p.textContent = b.problem;
        row.append(p);
      }
      // Its page needs its address and its secret, which only that board has.
      if (!b.self && b.address && b.port > 0) {
        const p = document.createElement('div');
        p.className = 'pageAt note';
        p.textContent = 'Its page: http://' + b.address + ':' + b.port + '/r/<its secret>/';
        row.append(p);
      }
      if (missing) {
        const remove = document.createElement('button');
        remove.type = 'button';
        remove.className = 'remove';
        remove.textContent = 'Remove';
        remove.addEventListener('click', () => group('remove', b.id, b.name + ' cannot be removed now.').then((a) => say(a.result === 'ok' ? a.message : a.reason)));
        head.append(remove);
      }
      return row;
    });
    $('boardRows').replaceChildren(...rows);
    $('boardPages').hidden = !g.list.some((b) => !b.self && (b.inGroup || b.address));
    $('groupLine').textContent = g.summary || '';
    $('groupLine').classList.toggle('warn', /: /.test(g.summary || ''));
    // After a group Stop, the boards not stopped yet, in the message line.
    if (g.stopNote) {
      say(g.stopNote);
      shownStopNote = g.stopNote;
    } else if (shownStopNote) {
      if ($('message').textContent === shownStopNote) say('');
      shownStopNote = '';
    }
    tellJoined(g);
  }

  let shownStopNote = '';

  // What a group command did, or why not, under the join field. A join
  // that knew none of the group's boards yet is told again once one answers.
  let awaitingBoards = false;

  function sayGroup(text, refused) {
    $('groupAnswer').textContent = text || '';
    $('groupAnswer').classList.toggle('warn', !!refused);
  }

  function group(action, value, fallback) {
    say('');
    sayGroup('');
    return post('group', { action: action, value: value || '' }).then((a) => {
      const done = a.result === 'ok';
      sayGroup(done ? a.message : a.reason || fallback, !done);
      awaitingBoards = done && action === 'join' && / as they answer\.$/.test(a.message || '');
      return a;
    });
  }

  function tellJoined(g) {
    if (!awaitingBoards || !g.joinCode) return;
    const answering = g.list.filter((b) => b.inGroup && !b.self && b.answering).map((b) => b.name)
      .sort((x, y) => x.localeCompare(y));
    if (!answering.length) return;
    sayGroup('Joined ' + answering[0] + '\'s group: ' + answering.length
      + (answering.length === 1 ? ' other board answers so far.' : ' other boards answer so far.'));
    awaitingBoards = false;
  }

  $('makeGroup').addEventListener('click', () => group('make', '', 'The group cannot be made now.'));
  $('leaveGroup').addEventListener('click', () => group('leave', '', 'The group cannot be left now.'));
  $('joinGroup').addEventListener('click', () => group('join', $('joinCodeInput').value, 'The group cannot be joined now.')
    .then((a) => { if (a.result === 'ok') $('joinCodeInput').value = ''; }));
  $('boardNameInFileNames').addEventListener('change', () =>
    group('fileNames', $('boardNameInFileNames').checked ? '1' : '0', 'The file names cannot be changed now.'));
  $('setBoardName').addEventListener('click', () => group('name', $('boardNameInput').value, 'The name cannot be set now.'));
  $('addBoard').addEventListener('click', () => group('add', $('boardAddress').value, 'The board cannot be added.')
    .then((a) => { if (a.result === 'ok') $('boardAddress').value = ''; }));

  function received(s) {
    lastDataAt = performance.now();
    lastDataTime = new Date();
    show(s);
  }

  function show(s) {
    const ended = last && (last.takeRunning || last.finalising) && !s.takeRunning && !s.finalising;
    const started = last && !last.takeRunning && s.takeRunning;
    last = s;
    document.body.dataset.updates = String(++updates);
    $('deviceName').textContent = s.device || 'No device';
    $('format').hidden = !s.device || !s.sampleRate;
    // With nothing to choose from, what to do is said where the device would be.
    $('deviceWait').textContent = s.waitingForDevice
      ? 'Waiting for the audio device "' + s.waitingForDevice + '": it is opened again as soon as it is there.'
      : (!s.device && s.setup.devices.length === 0 ? s.setup.deviceListNote : '');
    $('rate').textContent = s.sampleRate;
    $('bits').textContent = s.bits;
    $('elapsed').textContent = s.elapsed;
    $('state').textContent = s.takeRunning ? 'recording' : (s.finalising ? 'finalising' : 'stopped');
    $('takeWhere').textContent = s.takeWhere || '';
    $('takeProblem').textContent = s.takeProblem || '';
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
    $('dropouts').textContent = String(s.dropouts) + (s.suspectedDropouts > 0 ? ' (' + s.suspectedDropouts + ' suspected)' : '');
    const prefix = $('prefix');
    if (prefixEdited && prefix.value === s.prefix) prefixEdited = false;
    if (document.activeElement !== prefix && !prefixEdited) prefix.value = s.prefix;
    prefix.disabled = s.takeRunning;
    $('setPrefix').disabled = s.takeRunning;
    $('selectAll').disabled = s.takeRunning || s.meters.length === 0;
    $('selectAll').classList.toggle('on', s.ticked.length > 0 && s.ticked.every((t) => t));
    if (strips.length !== s.meters.length) buildStrips(s.meters.length);
    const now = performance.now();
    for (let ch = 0; ch < strips.length; ++ch) {
      takeMeter(strips[ch], s.meters[ch], s.peaks ? s.peaks[ch] : s.meters[ch], !!(s.overs && s.overs[ch]), now);
      strips[ch].tick.classList.toggle('on', !!s.ticked[ch]);
      strips[ch].tick.disabled = s.takeRunning;
      const name = strips[ch].name;
      if (document.activeElement !== name) name.value = (s.names && s.names[ch]) || '';
      name.disabled = s.takeRunning;
    }
    $('marker').disabled = !s.takeRunning;
    $('markers').textContent = s.markers > 0 ? s.markers + (s.markers === 1 ? ' marker, last: ' : ' markers, last: ') + s.lastMarker : '';
    showSetup(s);
    showBoards(s.boards);
    if ((ended || started) && $('takesBox').open) showTakes();
    watch();   // what is shown, only as far as it is known
  }

  // The recorder keeps a few status streams at a time and refuses more; a
  // refused (or ended) stream is tried again later, and meanwhile the page
  // asks for the status twice a second.
  let events = null, streamOpenedAt = 0, polling = null, lastAskedAt = 0;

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

  // The page shows only what it knows: "live" while a status came in the
  // last second; after two seconds without one, the whole page says the
  // recorder is not reachable (since the last status) and greys what it
  // no longer knows, and keeps trying to reach it.
  const liveMs = 1000, unreachableMs = 2000;

  function twoDigits(n) { return String(n).padStart(2, '0'); }

  function watch() {
    const now = performance.now();
    const age = now - lastDataAt;
    const unreachable = age > unreachableMs;
    const link = $('link');
    link.textContent = age <= liveMs ? 'live' : (unreachable ? 'offline' : 'waiting');
    link.classList.toggle('off', unreachable);
    link.classList.toggle('late', !unreachable && age > liveMs);
    document.body.classList.toggle('unreachable', unreachable);
    const banner = $('unreachable');
    if (unreachable) {
      const t = lastDataTime;
      banner.textContent = t ? 'The recorder is not reachable since ' + twoDigits(t.getHours()) + ':' + twoDigits(t.getMinutes())
        + ':' + twoDigits(t.getSeconds()) + '. Trying again\u2026' : 'The recorder is not reachable. Trying again\u2026';
      banner.hidden = false;
      document.body.classList.remove('recording');
      $('state').textContent = 'not reachable';
      $('takeWhere').textContent = '';
      $('record').disabled = true;
      $('stop').disabled = true;
    } else {
      banner.hidden = true;
    }
    // Keeps trying: while the stream brings nothing, the status twice a
    // second, and a new stream now and then.
    const streamUp = events && events.readyState === EventSource.OPEN && age <= unreachableMs;
    if (!streamUp && !polling && now - lastAskedAt >= 500) refresh();
    if (!streamUp && !polling && now - streamOpenedAt >= 5000) connect();
    for (const s of strips) showMeter(s, now);
  }

  setInterval(watch, 250);

  function record(when) {
    say('');
    post('record', { when }).then((a) => {
      if (a.result === 'exists') {
        const q = a.question || {};
        const words = [['askTitle', q.title], ['askQuestion', q.question], ['askHeading', q.filesHeading],
          ['askNote', q.note], ['askNewTake', q.newTake], ['askOverwrite', q.yes], ['askCancel', q.no]];
        for (const [id, text] of words) if (text) $(id).textContent = text;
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
    else if (last && last.boards && last.boards.stopNote) say(last.boards.stopNote);
  }));
  $('marker').addEventListener('click', () => {
    const label = $('markerLabel').value;
    post('marker', { label }).then((a) => {
      if (a.result === 'marked') $('markerLabel').value = '';
      else say(a.reason || 'No marker: no take runs.');
    });
  });
  $('namesInFileNames').addEventListener('change', () => {
    post('namesInFileNames', { on: $('namesInFileNames').checked ? '1' : '0' })
      .then((a) => { tell(a, 'This cannot be changed now.'); if (last) show(last); });
  });
  $('askNewTake').addEventListener('click', () => { $('ask').hidden = true; record('newTake'); });
  $('askOverwrite').addEventListener('click', () => { $('ask').hidden = true; record('overwrite'); });
  $('askCancel').addEventListener('click', () => { $('ask').hidden = true; });
  // The window's keys: Return is "New take", Escape is "No".
  document.addEventListener('keydown', (e) => {
    if ($('ask').hidden) return;
    if (e.key === 'Enter') { e.preventDefault(); $('askNewTake').click(); }
    if (e.key === 'Escape') { e.preventDefault(); $('askCancel').click(); }
  });
  // What is typed into the prefix stays until it is set (or is what the
  // recorder has): status updates never write over it.
  let prefixEdited = false;
  $('prefix').addEventListener('input', () => { prefixEdited = !last || $('prefix').value !== last.prefix; });
  $('prefix').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); $('setPrefix').click(); } });
  $('setPrefix').addEventListener('click', () => {
    const value = $('prefix').value;
    if (!/^[A-Za-z0-9_-]{1,20}$/.test(value)) {
      say('A prefix is 1 to 20 letters, digits, - or _.');
      return;
    }
    post('prefix', { value }).then((a) => {
      if (a.result === 'ok') prefixEdited = false;
      say(a.result === 'ok' ? 'Prefix set.' : (a.reason || 'The prefix cannot be changed now.'));
    });
  });

  refresh();
  connect();
})();
