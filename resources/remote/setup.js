// The setup: each list shows the recorder's choice, except while a choice
// made here is on its way (a refused one goes back to the recorder's).
import { $, element, setClass, setProperty, setText } from './dom.js';
import { post } from './net.js';
import { answerIn, answered } from './answers.js';
import { latestStatus, showAgain } from './shown.js';

const pending = new Set();

function fillList(select, items) {
  const key = JSON.stringify(items);
  if (select.dataset.items === key) return;
  select.dataset.items = key;
  select.replaceChildren(...items.map(([value, text]) => {
    const option = element('option', '', text);
    option.value = value;
    return option;
  }));
}

function showChoice(select, value) {
  if (!pending.has(select.id)) setProperty(select, 'value', value);
}

function showLists(s) {
  const setup = s.setup;
  const devices = setup.devices.map((d) => [d, d]);
  if (!s.device) devices.unshift(['', '(choose a device)']);
  fillList($('deviceList'), devices);
  showChoice($('deviceList'), s.device || '');
  setText($('deviceListNote'), setup.deviceListNote || '');
  fillList($('rateList'), setup.rates.map((r) => [String(r), r + ' Hz']));
  showChoice($('rateList'), String(setup.rate));
  setProperty($('rateList'), 'disabled', setup.rates.length === 0);
  showChoice($('bitsList'), String(setup.bits));
  fillList($('preRecordList'), setup.preRecordChoices.map((c) => [String(c), c === 0 ? 'Off' : c + ' s']));
  showChoice($('preRecordList'), String(setup.preRecord));
  setText($('preRecordCost'), setup.preRecordCost);
  setText($('bufferSize'), setup.bufferSize);
  setClass($('preRecordCost'), 'warn', !setup.preRecordFits);
}

function showKeepRecording(setup) {
  if (!pending.has('keepRecording')) {
    setProperty($('keepRecording'), 'checked', setup.keepRecording || setup.keepRecordingForRun);
    setProperty($('keepRecording'), 'disabled', setup.keepRecordingForRun);
  }
  setText($('keepRecordingNote'), setup.keepRecordingForRun
    ? 'On for this run: the recorder was started with --record.'
    : 'A take that a lost device ended goes on in a new take as soon as the device is back.');
}

function showFolderAndCard(s) {
  const setup = s.setup;
  setText($('folderPath'), setup.folder);
  setText($('folderProblem'), setup.folderProblem);
  setProperty($('namesInFileNames'), 'checked', !!setup.namesInFileNames);
  setProperty($('namesInFileNames'), 'disabled', s.takeRunning);
  setProperty($('checkCard'), 'disabled', setup.cardCheckRunning || s.takeRunning || s.finalising);
  setText($('cardCheck'), setup.cardCheckRunning ? 'Checking the card...' : setup.cardCheck);
  setClass($('cardCheck'), 'warn', !setup.cardCheckRunning && !!setup.cardCheck && !setup.cardKeepsUp);
  showCardCheckEnd(setup);
}

export function show(s) {
  showLists(s);
  showKeepRecording(s.setup);
  showFolderAndCard(s);
}

// A card check started here: its answer says so once it has ended (it ran,
// or its result is new), so that "Checking" never stays beside the figures.
let cardCheckAsked = null;

function showCardCheckEnd(setup) {
  if (!cardCheckAsked) return;
  if (setup.cardCheckRunning) { cardCheckAsked.seenRunning = true; return; }
  if (!cardCheckAsked.seenRunning && setup.cardCheck === cardCheckAsked.before) return;
  cardCheckAsked = null;
  answerIn('setupAnswer', 'The card check is done: what it found shows above.', !setup.cardKeepsUp);
}

//==============================================================================
function choose(select, command, words) {
  select.addEventListener('change', () => {
    if (select.value === '') return;
    const value = select.value;
    pending.add(select.id);
    answerIn('setupAnswer', '');
    post(command, select.id === 'deviceList' ? { item: value } : { value: value }).then((a) => {
      pending.delete(select.id);
      answered('setupAnswer', a, words(value), 'This cannot be changed now.');
      showAgain();
    });
  });
}

choose($('deviceList'), 'device', (v) => 'Audio device: ' + v + '.');
choose($('rateList'), 'rate', (v) => 'Sample rate: ' + v + ' Hz.');
choose($('bitsList'), 'bits', (v) => 'Resolution: ' + v + ' bit.');
choose($('preRecordList'), 'preRecord', (v) => (v === '0' ? 'Pre-record off.' : 'Pre-record: ' + v + ' s.'));

$('keepRecording').addEventListener('change', () => {
  const on = $('keepRecording').checked;
  pending.add('keepRecording');
  answerIn('setupAnswer', '');
  post('keepRecording', { on: on ? '1' : '0' }).then((a) => {
    pending.delete('keepRecording');
    answered('setupAnswer', a, on ? 'Keep recording on.' : 'Keep recording off.', 'This cannot be changed now.');
    showAgain();
  });
});

$('namesInFileNames').addEventListener('change', () => {
  const on = $('namesInFileNames').checked;
  answerIn('setupAnswer', '');
  post('namesInFileNames', { on: on ? '1' : '0' }).then((a) => {
    answered('setupAnswer', a, on ? 'Input names in file names from the next take on.'
      : 'No input names in file names from the next take on.', 'This cannot be changed now.');
    showAgain();
  });
});

$('checkCard').addEventListener('click', () => {
  answerIn('setupAnswer', '');
  const last = latestStatus();
  const before = last ? last.setup.cardCheck : '';
  post('checkCard').then((a) => {
    answered('setupAnswer', a, 'Checking the card: what it finds shows above in a few seconds.', 'The card cannot be checked now.');
    cardCheckAsked = a.result === 'ok' ? { before: before, seenRunning: false } : null;
    showAgain();
  });
});

$('rescan').addEventListener('click', () => {
  answerIn('setupAnswer', '');
  post('rescan').then((a) => answered('setupAnswer', a,
    'The devices were scanned again.', 'The devices cannot be scanned now.'));
});

$('saveSettings').addEventListener('click', () => {
  answerIn('setupAnswer', '');
  post('saveSettings').then((a) => answered('setupAnswer', a, 'Settings saved.', 'The settings were not saved.'));
});
