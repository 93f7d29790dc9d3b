// The takes in the recording folder, each file a download; in a group, the
// other boards' takes, each under its board, downloaded through this one.
// Asked for when the panel opens, on Refresh, and when a take starts or ends.
import { $, element } from './dom.js';
import { get } from './net.js';
import { say } from './answers.js';
import { latestStatus } from './shown.js';

function megabytes(bytes) { return (bytes / 1048576).toFixed(1) + ' MB'; }

// A download link for each file of take t, at route/<take>/<file><query>;
// named as the server names it where `serverNames` (another board's files
// carry its name).
function fileLinks(t, route, query, serverNames) {
  const files = element('div', 'takeFiles');
  for (const f of t.files) {
    const link = element('a', '', f.name);
    link.href = route + encodeURIComponent(t.name) + '/' + encodeURIComponent(f.name) + query;
    link.download = serverNames ? '' : f.name;
    link.title = megabytes(f.size);
    files.appendChild(link);
  }
  return files;
}

function takeFigures(t) {
  const figures = [t.length, megabytes(t.size), t.files.length + (t.files.length === 1 ? ' file' : ' files')];
  if (t.dropouts >= 0) figures.push(t.dropouts === 0 ? 'no dropouts' : t.dropouts + (t.dropouts === 1 ? ' dropout' : ' dropouts'));
  return figures.filter((f) => f).join(' \u00b7 ');
}

function takeItem(t) {
  const item = element('div', 'takeItem');
  item.dataset.take = t.name;
  item.dataset.state = t.state;
  const head = element('div', 'takeHead');
  head.append(element('b', '', t.name), element('span', '', t.started));
  const files = t.state === 'done' ? fileLinks(t, 'files/', '')
    : element('div', 'takeFiles', t.state === 'recording' ? 'Being recorded: its files can be downloaded once it stops.'
      : 'Its files are being closed.');
  item.append(head, element('div', '', takeFigures(t)), files);
  return item;
}

export function showTakes() {
  get('takes').then((a) => {
    const box = $('takes');
    box.textContent = '';
    if (!a.takes) {
      say(a.reason || 'The takes cannot be listed.');
      return;
    }
    if (a.takes.length === 0) box.textContent = 'No takes in the recording folder.';
    box.append(...a.takes.map(takeItem));
    const last = latestStatus();
    if (last && last.boards && last.boards.joinCode) showGroupTakes();
  });
}

function boardTakeItem(b, t) {
  const item = element('div', 'takeItem');
  item.dataset.board = b.board;
  item.dataset.take = t.name;
  item.append(element('b', '', t.name), element('span', '', ' ' + [t.started, t.length, megabytes(t.size)].filter((f) => f).join(' \u00b7 ')));
  item.appendChild(t.state === 'done' ? fileLinks(t, 'boardFiles/', '?board=' + encodeURIComponent(b.board), true)
    : element('div', 'takeFiles', 'Being recorded or closed: its files can be downloaded once it has stopped.'));
  return item;
}

function showGroupTakes() {
  get('groupTakes').then((boards) => {
    const box = $('groupTakes');
    box.textContent = '';
    if (!Array.isArray(boards)) return;
    for (const b of boards) {
      box.appendChild(element('div', 'groupTakesBoard', b.board + (b.problem ? ': ' + b.problem : '')));
      box.append(...(b.takes || []).map((t) => boardTakeItem(b, t)));
    }
  });
}

export function refreshIfOpen() {
  if ($('takesBox').open) showTakes();
}

$('takesBox').addEventListener('toggle', refreshIfOpen);
$('refreshTakes').addEventListener('click', showTakes);
