// The recorder's page: a live status stream and commands to the recorder
// (net.js), shown panel by panel, each writing only what changed. The
// constants it shares with the recorder (constants.js) are served by it.
import { listen, keepTrying } from './net.js';
import { showReach, statusCame } from './link.js';
import { latestStatus, remember, renderWith } from './shown.js';
import * as take from './take.js';
import * as figures from './figures.js';
import * as prefix from './prefix.js';
import * as inputs from './inputs.js';
import * as setup from './setup.js';
import * as osc from './osc.js';
import * as group from './group.js';
import * as takes from './takes.js';
import './chooser.js';

let updates = 0;

function show(s) {
  const last = latestStatus();
  const ended = last && (last.takeRunning || last.finalising) && !s.takeRunning && !s.finalising;
  const started = last && !last.takeRunning && s.takeRunning;
  remember(s);
  document.body.dataset.updates = String(++updates);
  take.show(s);
  figures.show(s);
  prefix.show(s);
  inputs.show(s, performance.now());
  setup.show(s);
  osc.show(s.setup);
  group.show(s.boards);
  if (ended || started) takes.refreshIfOpen();
  watch();   // what is shown, only as far as it is known
}

function watch() {
  const now = performance.now();
  const unreachable = showReach(now);
  if (unreachable) take.showUnreachable();
  keepTrying(now, !unreachable);
  inputs.advance(now);
}

renderWith(show);
setInterval(watch, 250);
listen((s) => {
  statusCame();
  show(s);
});
