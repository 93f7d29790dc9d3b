// The group: this board's name and group, the list of boards (this one
// first, then the others the recorder found or was given; for the boards of
// its group what they said of themselves), the group's line at the top, and
// the group's set-up panel.
import { $, keyedList, setClass, setProperty, setText } from './dom.js';
import { post } from './net.js';
import { say } from './answers.js';
import { BoardRow } from './boardRow.js';

// What a group command did, or why not, under the join field. A join
// that knew none of the group's boards yet is told again once one answers.
let awaitingBoards = false;

function sayGroup(text, refused) {
  setText($('groupAnswer'), text || '');
  setClass($('groupAnswer'), 'warn', !!refused);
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

//==============================================================================
function removeBoard(b) {
  group('remove', b.id, b.name + ' cannot be removed now.').then((a) => say(a.result === 'ok' ? a.message : a.reason));
}

// A row per board, by its id (a board not known by its id yet by its name
// and address).
const showRows = keyedList($('boardRows'), () => new BoardRow(removeBoard), (row, b) => row.show(b));

function rowKey(b) {
  return b.id ? 'id ' + b.id : 'name ' + b.name + ' at ' + (b.address || '');
}

function showThisBoard(g) {
  const inGroup = !!g.joinCode;
  setText($('boardName'), g.name);
  setText($('groupState'), inGroup ? 'group ' + g.groupId : 'in no group');
  setText($('boardsProblem'), g.problem || '');
  setProperty($('joinCodeRow'), 'hidden', !inGroup);
  setText($('joinCode'), g.joinCode || '');
  setText($('groupNote'), inGroup
    ? 'Record, Stop and Marker act on every board of the group. Another board joins it with this code.'
    : 'Make a group here, or join another board\'s group with the code its page shows.');
  if (document.activeElement !== $('boardNameInFileNames')) setProperty($('boardNameInFileNames'), 'checked', !!g.boardNameInFileNames);
  setProperty($('makeGroup'), 'hidden', inGroup);
  setProperty($('leaveGroup'), 'hidden', !inGroup);
}

// After a group Stop, the boards not stopped yet, in the message line.
let shownStopNote = '';

function showStopNote(g) {
  if (g.stopNote) {
    say(g.stopNote);
    shownStopNote = g.stopNote;
  } else if (shownStopNote) {
    if ($('message').textContent === shownStopNote) say('');
    shownStopNote = '';
  }
}

export function show(g) {
  if (!g) return;
  showThisBoard(g);
  showRows(g.list, rowKey);
  setProperty($('boardPages'), 'hidden', !g.list.some((b) => !b.self && (b.inGroup || b.address)));
  setText($('groupLine'), g.summary || '');
  setClass($('groupLine'), 'warn', /: /.test(g.summary || ''));
  showStopNote(g);
  tellJoined(g);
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
