// The inputs: a strip each with its tick, its name and its meter, and
// "Select all".
import constants from './constants.js';
import { $, element, setClass, setProperty } from './dom.js';
import { post } from './net.js';
import { tell } from './answers.js';
import { latestStatus } from './shown.js';
import { Meter } from './meters.js';

const strips = [];

function makeTick(ch) {
  const tick = element('button', 'tick', String(ch + 1));
  tick.type = 'button';
  tick.dataset.channel = String(ch);
  tick.addEventListener('click', () => {
    const on = !tick.classList.contains('on');
    post('channel', { ch: String(ch), on: on ? '1' : '0' })
      .then((a) => tell(a, 'Channel ' + (ch + 1) + ' cannot be changed now.'));
  });
  return tick;
}

// The input's name: typed in and sent when the field is left.
function makeName(ch) {
  const name = element('input', 'name');
  name.maxLength = constants.inputName.maxLength;
  name.autocomplete = 'off';
  name.placeholder = '\u00b7';
  name.setAttribute('aria-label', 'Name of input ' + (ch + 1));
  name.dataset.channel = String(ch);
  name.addEventListener('change', () => {
    post('inputName', { ch: String(ch), name: name.value })
      .then((a) => tell(a, 'Input ' + (ch + 1) + ' cannot be named now.'));
  });
  return name;
}

// A device with another number of inputs gets strips of its own.
function buildStrips(count) {
  const box = $('meters');
  box.textContent = '';
  strips.length = 0;
  for (let ch = 0; ch < count; ++ch) {
    const strip = { tick: makeTick(ch), name: makeName(ch), meter: new Meter() };
    const e = element('div', 'strip');
    e.append(strip.tick, strip.name, strip.meter.element);
    box.appendChild(e);
    strips.push(strip);
  }
}

function allTicked(s) { return s.ticked.length > 0 && s.ticked.every((t) => t); }

export function show(s, now) {
  setProperty($('selectAll'), 'disabled', s.takeRunning || s.meters.length === 0);
  setClass($('selectAll'), 'on', allTicked(s));
  if (strips.length !== s.meters.length) buildStrips(s.meters.length);
  strips.forEach((strip, ch) => {
    strip.meter.take(s.meters[ch], s.peaks ? s.peaks[ch] : s.meters[ch], !!(s.overs && s.overs[ch]), now);
    setClass(strip.tick, 'on', !!s.ticked[ch]);
    setProperty(strip.tick, 'disabled', s.takeRunning);
    if (document.activeElement !== strip.name) setProperty(strip.name, 'value', (s.names && s.names[ch]) || '');
    setProperty(strip.name, 'disabled', s.takeRunning);
  });
}

// Time passes with no new status: held peaks fall, clip marks go.
export function advance(now) {
  for (const strip of strips) strip.meter.show(now);
}

$('selectAll').addEventListener('click', () => {
  const last = latestStatus();
  const all = last && allTicked(last);
  post('allChannels', { on: all ? '0' : '1' }).then((a) => tell(a, 'The inputs cannot be changed now.'));
});
