// The device and the take: what is open, the take's time, state and place,
// Record (with its question when the take's files are there), Stop and the
// markers.
import constants from './constants.js';
import { $, element, setClass, setProperty, setText } from './dom.js';
import { post } from './net.js';
import { say } from './answers.js';
import { latestStatus } from './shown.js';

// With nothing to choose from, what to do is said where the device would be.
function deviceWait(s) {
  return s.waitingForDevice
    ? 'Waiting for the audio device "' + s.waitingForDevice + '": it is opened again as soon as it is there.'
    : (!s.device && s.setup.devices.length === 0 ? s.setup.deviceListNote : '');
}

function showDevice(s) {
  setText($('deviceName'), s.device || 'No device');
  setProperty($('format'), 'hidden', !s.device || !s.sampleRate);
  setText($('deviceWait'), deviceWait(s));
  setText($('rate'), s.sampleRate);
  setText($('bits'), s.bits);
}

function markersText(s) {
  return s.markers > 0 ? s.markers + (s.markers === 1 ? ' marker, last: ' : ' markers, last: ') + s.lastMarker : '';
}

export function show(s) {
  showDevice(s);
  setText($('elapsed'), s.elapsed);
  setText($('state'), s.takeRunning ? 'recording' : (s.finalising ? 'finalising' : 'stopped'));
  setText($('takeWhere'), s.takeWhere || '');
  setText($('takeProblem'), s.takeProblem || '');
  setClass(document.body, 'recording', s.takeRunning);
  setProperty($('record'), 'disabled', !s.canRecord);
  setProperty($('stop'), 'disabled', !s.takeRunning);
  setProperty($('marker'), 'disabled', !s.takeRunning);
  setText($('markers'), markersText(s));
}

// Nothing of the take is known while the recorder is not reachable.
export function showUnreachable() {
  setClass(document.body, 'recording', false);
  setText($('state'), 'not reachable');
  setText($('takeWhere'), '');
  setProperty($('record'), 'disabled', true);
  setProperty($('stop'), 'disabled', true);
}

//==============================================================================
// The take's files are there: the window's question, in its words.
function ask(a) {
  const q = a.question || {};
  const words = [['askTitle', q.title], ['askQuestion', q.question], ['askHeading', q.filesHeading],
    ['askNote', q.note], ['askNewTake', q.newTake], ['askOverwrite', q.yes], ['askCancel', q.no]];
  for (const [id, text] of words) if (text) setText($(id), text);
  $('askFiles').replaceChildren(...a.files.map((f) => element('li', '', f)));
  $('ask').hidden = false;
}

function record(when) {
  say('');
  post('record', { when }).then((a) => {
    if (a.result === 'exists') ask(a);
    else if (a.result !== 'started') say(a.reason || 'The take did not start.');
  });
}

$('record').addEventListener('click', () => record('ask'));
$('stop').addEventListener('click', () => post('stop').then((a) => {
  const last = latestStatus();
  if (a.result !== 'stopped' && a.reason) say(a.reason);
  else if (last && last.boards && last.boards.stopNote) say(last.boards.stopNote);
}));
$('askNewTake').addEventListener('click', () => { $('ask').hidden = true; record('newTake'); });
$('askOverwrite').addEventListener('click', () => { $('ask').hidden = true; record('overwrite'); });
$('askCancel').addEventListener('click', () => { $('ask').hidden = true; });
// The window's keys: Return is "New take", Escape is "No".
document.addEventListener('keydown', (e) => {
  if ($('ask').hidden) return;
  if (e.key === 'Enter') { e.preventDefault(); $('askNewTake').click(); }
  if (e.key === 'Escape') { e.preventDefault(); $('askCancel').click(); }
});

$('markerLabel').maxLength = constants.markerLabel.maxLength;
$('marker').addEventListener('click', () => {
  const label = $('markerLabel').value;
  post('marker', { label }).then((a) => {
    if (a.result === 'marked') $('markerLabel').value = '';
    else say(a.reason || 'No marker: no take runs.');
  });
});
