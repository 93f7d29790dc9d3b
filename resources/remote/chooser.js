// The folder chooser: the places the recorder allows, and the folders in
// them. The recorder is sent the place and the names, never a path.
import { $, element } from './dom.js';
import { get, post } from './net.js';
import { say, answerIn, answered } from './answers.js';

const chooser = { place: null, sub: '' };

function entryOf([text, go]) {
  const li = element('li');
  const button = element('button', '', text);
  button.type = 'button';
  button.addEventListener('click', () => { go(); showChooser(); });
  li.appendChild(button);
  return li;
}

function showFolders(a) {
  const entries = a.places ? a.places.map((p) => [p.path, () => { chooser.place = p.place; chooser.sub = ''; }])
    : a.folders.map((name) => [name, () => { chooser.sub = chooser.sub ? chooser.sub + '/' + name : name; }]);
  const items = entries.map(entryOf);
  if (entries.length === 0) items.push(element('li', '', a.places ? '(no place is allowed)' : '(no folders inside)'));
  $('chooserList').replaceChildren(...items);
  $('chooserPath').textContent = a.places ? 'Places' : a.path;
  $('chooserUp').disabled = chooser.place === null;
  $('chooserUse').disabled = chooser.place === null;
}

function showChooser() {
  const query = chooser.place === null ? 'folders'
    : 'folders?' + new URLSearchParams({ place: String(chooser.place), sub: chooser.sub }).toString();
  get(query).then((a) => {
    if (a.result) say(a.reason || 'This folder cannot be shown.');
    else showFolders(a);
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
  const path = $('chooserPath').textContent;
  answerIn('setupAnswer', '');
  post('folder', { place: String(chooser.place), sub: chooser.sub }).then((a) => {
    $('chooser').hidden = true;
    answered('setupAnswer', a, 'Recording folder: ' + path + '.', 'This folder cannot be chosen.');
  });
});
$('chooserCancel').addEventListener('click', () => { $('chooser').hidden = true; });
