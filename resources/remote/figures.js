// The disk's figures: space, time left, the take's size, dropouts, the disk
// buffer and the gaps a take has.
import { $, lineList, setClass, setProperty, setText } from './dom.js';

const showGapList = lineList($('gapList'), 'li');

function dropoutsText(s) {
  return String(s.dropouts) + (s.suspectedDropouts > 0 ? ' (' + s.suspectedDropouts + ' suspected)' : '');
}

export function show(s) {
  setText($('diskSpace'), s.diskSpace);
  setText($('timeRemaining'), s.timeRemaining);
  setClass($('timeRemaining'), 'warn', !!s.timeShort);
  setText($('buffer'), s.buffer);
  setClass($('buffer'), 'warn', !!s.bufferWarning);
  setProperty($('gaps'), 'hidden', !s.gaps);
  setText($('gaps'), s.gaps);
  showGapList(s.gapList);
  setText($('spaceOccupied'), s.spaceOccupied);
  setProperty($('dropoutsRow'), 'hidden', s.dropouts < 0);
  setText($('dropouts'), dropoutsText(s));
}
