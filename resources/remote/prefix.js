// The take's prefix. What is typed into it stays until it is set (or is
// what the recorder has): status updates never write over it. Its rule is
// the recorder's, served with the page.
import constants from './constants.js';
import { $, setProperty } from './dom.js';
import { post } from './net.js';
import { say } from './answers.js';
import { latestStatus } from './shown.js';

const rule = constants.prefix;
let prefixEdited = false;

function isPrefix(value) {
  return value.length >= 1 && value.length <= rule.maxLength && [...value].every((c) => rule.characters.includes(c));
}

export function show(s) {
  const prefix = $('prefix');
  if (prefixEdited && prefix.value === s.prefix) prefixEdited = false;
  if (document.activeElement !== prefix && !prefixEdited) setProperty(prefix, 'value', s.prefix);
  setProperty(prefix, 'disabled', s.takeRunning);
  setProperty($('setPrefix'), 'disabled', s.takeRunning);
}

$('prefix').maxLength = rule.maxLength;
$('prefix').addEventListener('input', () => {
  const last = latestStatus();
  prefixEdited = !last || $('prefix').value !== last.prefix;
});
$('prefix').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); $('setPrefix').click(); } });
$('setPrefix').addEventListener('click', () => {
  const value = $('prefix').value;
  if (!isPrefix(value)) {
    say('A prefix is 1 to ' + rule.maxLength + ' letters, digits, - or _.');
    return;
  }
  post('prefix', { value }).then((a) => {
    if (a.result === 'ok') prefixEdited = false;
    say(a.result === 'ok' ? 'Prefix set.' : (a.reason || 'The prefix cannot be changed now.'));
  });
});
