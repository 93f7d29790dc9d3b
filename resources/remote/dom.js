// Small helpers of the page: an element by its id, and writes that touch the
// page only where what it shows changes.

export const $ = (id) => document.getElementById(id);

export function setText(element, text) {
  const t = text == null ? '' : String(text);
  if (element.textContent !== t) element.textContent = t;
}

// A property of an element (value, checked, disabled, hidden, className).
export function setProperty(element, name, value) {
  if (element[name] !== value) element[name] = value;
}

export function setClass(element, name, on) {
  if (element.classList.contains(name) !== !!on) element.classList.toggle(name, !!on);
}

export function setStyle(element, name, value) {
  if (element.style[name] !== value) element.style[name] = value;
}

export function setData(element, name, value) {
  const v = String(value);
  if (element.dataset[name] !== v) element.dataset[name] = v;
}

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text != null) e.textContent = text;
  return e;
}

// The children of `box` as a list of items, each shown by a view of its own
// (an object with an `element`) made by make(item) and brought up to date
// by update(view, item): a view stays in place while its item's key is in
// the list (what has the focus in it keeps it), is added where a new key
// comes, and goes with its key.
export function keyedList(box, make, update) {
  let views = new Map();
  return function show(items, keyOf) {
    const next = new Map();
    items.forEach((item, i) => {
      let key = String(keyOf(item, i));
      while (next.has(key)) key += '\u0000';   // a key given twice: a view each
      const view = views.get(key) || make(item);
      update(view, item);
      next.set(key, view);
      if (box.children[i] !== view.element) box.insertBefore(view.element, box.children[i] || null);
    });
    for (const [key, view] of views) if (!next.has(key)) view.element.remove();
    views = next;
  };
}

// Lines of text, one element each, written only where a line changed.
export function lineList(box, tag) {
  const show = keyedList(box, () => ({ element: element(tag) }), (view, text) => setText(view.element, text));
  return (lines) => show(lines, (line, i) => i);
}
