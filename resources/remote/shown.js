// The status the page shows now, for the commands that read it, and a way
// to show it again once a command's answer is in (a choice on its way has
// held a list back).
let latest = null, render = null;

export function latestStatus() { return latest; }

export function remember(status) { latest = status; }

export function renderWith(f) { render = f; }

export function showAgain() { if (latest && render) render(latest); }
