// A board's row in the list of boards, kept in place from status to status
// and brought up to date part by part: its name and state, its meters, its
// figures and clock, the notes on it, where its page is, and Remove for a
// board of the group that does not answer.
import { element, keyedList, setClass, setData, setProperty, setStyle, setText } from './dom.js';

// The parts a row may have, in their order under its head.
const partOrder = ['levels', 'figures', 'clock', 'startNote', 'problem', 'pageAt'];
const partClass = { levels: 'levels', figures: 'figures', clock: 'clock', startNote: 'problem note startNote',
  problem: 'problem note', pageAt: 'pageAt note' };

function levelBar() {
  const bar = { element: element('span'), fill: element('i') };
  bar.element.append(bar.fill);
  return bar;
}

function showLevel(bar, m) {
  setStyle(bar.fill, 'width', Math.round(Math.max(0, Math.min(1, m)) * 100) + '%');
}

function stateText(b, missing) {
  return b.otherGroup ? 'not in this group'
    : missing ? (b.lastSeen && b.lastSeen !== 'never' ? 'not seen since ' + b.lastSeen : 'not reached yet')
    : b.state === 'recording' ? 'REC' : (b.state || '');
}

// A take's name and time only while it runs: never an old one beside "idle".
function figuresText(b) {
  if (!(b.self || b.inGroup)) return b.address + (b.inputs ? ' \u00b7 ' + b.inputs + ' inputs' : '');
  const running = b.state === 'recording' && (b.self || b.answering);
  return [b.device || 'No device', running ? b.take : '', running ? b.elapsed : '', 'dropouts: ' + (b.dropouts || 0),
    b.gaps, b.timeLeft].filter((x) => x).join(' \u00b7 ');
}

export class BoardRow {
  // remove(board): Remove was pressed on this row, for the board it shows now.
  constructor(remove) {
    this.element = element('div');
    this.head = element('div', 'head');
    this.name = element('span', 'name');
    this.state = element('span', 'state');
    this.head.append(this.name, this.state);
    this.element.append(this.head);
    this.parts = {};
    this.remove = null;
    this.onRemove = remove;
    this.board = null;
  }

  // The part `name`, made where it belongs when wanted, gone when not.
  part(name, wanted) {
    const there = this.parts[name];
    if (!wanted) {
      if (there) { there.remove(); delete this.parts[name]; }
      return null;
    }
    if (there) return there;
    const made = element('div', partClass[name]);
    const after = partOrder.slice(partOrder.indexOf(name) + 1).map((n) => this.parts[n]).find((p) => p);
    this.element.insertBefore(made, after || null);
    this.parts[name] = made;
    return made;
  }

  show(b) {
    this.board = b;
    const missing = b.inGroup && !b.self && !b.answering;
    setProperty(this.element, 'className', 'board' + (b.state === 'recording' ? ' recording' : '') + (missing ? ' missing' : '')
      + (b.otherGroup ? ' apart' : ''));
    setData(this.element, 'name', b.name);
    setData(this.element, 'id', b.id || '');
    setText(this.name, b.name + (b.self ? ' (this board)' : ''));
    setText(this.state, stateText(b, missing));
    this.showLevels(b, missing);
    this.showFigures(b);
    this.showNotes(b);
    this.showRemove(missing);
  }

  showLevels(b, missing) {
    const levels = this.part('levels', (b.self || b.inGroup) && !missing && b.meters && b.meters.length);
    if (!levels) { this.showBars = null; return; }
    if (!this.showBars) this.showBars = keyedList(levels, levelBar, showLevel);
    this.showBars(b.meters, (m, i) => i);
  }

  showFigures(b) {
    const ours = b.self || b.inGroup;
    const figures = this.part('figures', ours || b.address);
    if (figures) setText(figures, figuresText(b));
    const clock = this.part('clock', ours);
    if (clock) {
      setClass(clock, 'warn', b.clockWarning);
      setText(clock, 'Clock: ' + (b.clock || 'not known yet') + (b.clockCheck ? '; ' + b.clockCheck : ''));
    }
  }

  showNotes(b) {
    const startNote = this.part('startNote', b.startNote);
    if (startNote) setText(startNote, 'Began late: ' + b.startNote.replace(/^began /, '') + '.');
    const problem = this.part('problem', b.problem);
    if (problem) setText(problem, b.problem);
    // Its page needs its address and its secret, which only that board has.
    const pageAt = this.part('pageAt', !b.self && b.address && b.port > 0);
    if (pageAt) setText(pageAt, 'Its page: http://' + b.address + ':' + b.port + '/r/<its secret>/');
  }

  showRemove(missing) {
    if (missing && !this.remove) {
      this.remove = element('button', 'remove', 'Remove');
      this.remove.type = 'button';
      this.remove.addEventListener('click', () => this.onRemove(this.board));
      this.head.append(this.remove);
    } else if (!missing && this.remove) {
      this.remove.remove();
      this.remove = null;
    }
  }
}
