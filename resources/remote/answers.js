// What the page says back: the message line under everything, and each
// set-up panel's answer to its last action.
import { $, setText, setClass } from './dom.js';

export function say(text) { setText($('message'), text || ''); }

// A command refused by the recorder says why, in the window's words.
export function tell(answer, fallback) {
  if (answer.result !== 'ok') say(answer.reason || fallback);
  return answer;
}

// What a set-up panel's last action did, in words, in the panel; or why not.
export function answerIn(id, text, refused) {
  setText($(id), text || '');
  setClass($(id), 'warn', !!refused);
}

export function answered(id, a, doneText, fallback) {
  const done = a.result === 'ok' || a.result === 'saved';
  answerIn(id, done ? doneText : (a.reason || fallback), !done);
  return a;
}
