// OSC: on or off, and its port, as the window's Remote panel sets them.
// The field shows the recorder's port unless another one is typed into it.
import { $, setProperty } from './dom.js';
import { post } from './net.js';
import { answerIn } from './answers.js';
import { latestStatus, showAgain } from './shown.js';

let oscOnPending = false, oscPortEdited = false;

export function show(setup) {
  if (!oscOnPending) setProperty($('oscOn'), 'checked', !!setup.oscOn);
  const port = $('oscPort');
  if (oscPortEdited && port.value === String(setup.oscPort)) oscPortEdited = false;
  if (document.activeElement !== port && !oscPortEdited) setProperty(port, 'value', setup.oscPort ? String(setup.oscPort) : '');
}

function osc() {
  oscOnPending = true;
  answerIn('oscAnswer', '');
  post('osc', { on: $('oscOn').checked ? '1' : '0', port: $('oscPort').value.trim() }).then((a) => {
    oscOnPending = false;
    const done = a.result === 'ok';
    answerIn('oscAnswer', done ? a.message : (a.reason || 'OSC cannot be changed now.'), !done);
    if (done) oscPortEdited = false;
    showAgain();
  });
}

$('oscOn').addEventListener('change', osc);
$('setOscPort').addEventListener('click', osc);
$('oscPort').addEventListener('input', () => {
  const last = latestStatus();
  oscPortEdited = !last || $('oscPort').value !== String(last.setup.oscPort);
});
$('oscPort').addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); $('setOscPort').click(); } });
