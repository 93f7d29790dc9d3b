// A meter as the window's: the bar, the highest level of the last moments as
// one segment above it (then falling), and the clip mark for a while after a
// sample at or above -0.1 dBFS. The hold and fall times are the window's
// own, served by the recorder.
import constants from './constants.js';
import { element, setClass, setStyle } from './dom.js';

const { peakHoldMs, clipHoldMs, peakFallPerSecond } = constants.meter;

// The bar's full height in pixels (style.css: .meter).
const meterSpan = 118;

export class Meter {
  constructor() {
    this.bar = element('div', 'bar');
    this.peak = element('div', 'peak');
    this.clip = element('div', 'clip');
    this.element = element('div', 'meter');
    this.element.append(this.bar, this.peak, this.clip);
    this.level = 0;
    this.peakLevel = 0;
    this.peakAt = 0;
    this.overAt = 0;
    // A tap on the meter clears its clip mark, as a click in the window does.
    this.element.addEventListener('click', () => { this.overAt = 0; this.show(performance.now()); });
  }

  heldPeak(now) {
    return Math.max(0, this.peakLevel - Math.max(0, now - this.peakAt - peakHoldMs) / 1000 * peakFallPerSecond);
  }

  take(level, peak, over, now) {
    this.level = Math.max(0, Math.min(1, level));
    if (peak >= this.heldPeak(now)) { this.peakLevel = Math.min(1, peak); this.peakAt = now; }
    if (over) this.overAt = now;
    this.show(now);
  }

  show(now) {
    const level = this.level || 0, held = this.heldPeak(now);
    setStyle(this.bar, 'height', Math.round(level * meterSpan) + 'px');
    setStyle(this.peak, 'display', held > level + 0.02 ? 'block' : 'none');
    setStyle(this.peak, 'bottom', Math.round(held * meterSpan - 4) + 'px');
    setClass(this.clip, 'on', this.overAt > 0 && now - this.overAt < clipHoldMs);
  }
}
