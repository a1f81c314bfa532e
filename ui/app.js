// The device window: menus and values, edits, protect code, element calibration, identity and
// status, transfers and the tank picture, kept live by the server's event stream.
'use strict';

const state = { lang: 'en', offline: false, view: null, menu: null, menuLoads: 0, events: null, rows: new Map() };
const $ = (id) => document.getElementById(id);

function h(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('data-')) e.setAttribute(k, v);
    else e[k] = v;
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function say(text, kind) {
  const m = $('message');
  m.textContent = text;
  m.className = kind || 'info';
  m.hidden = !text;
}

async function api(path, options) {
  const sep = path.includes('?') ? '&' : '?';
  const res = await fetch(`${path}${sep}lang=${state.lang}`, Object.assign({ credentials: 'same-origin' }, options || {}));
  const type = res.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await res.json() : await res.text();
  if (!res.ok) throw new Error(body && body.error ? body.error : `HTTP ${res.status}`);
  return body;
}

function post(path, body, raw) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
    body: raw ? body : JSON.stringify(body || {}),
  });
}

// ---------------------------------------------------------------- menus

async function loadTree() {
  const root = state.offline ? 'Main_MENU_OFFLINE' : 'Main_MENU';
  $('tree-title').textContent = state.offline ? 'Menus (offline)' : 'Menus (online)';
  const tree = await api(`/api/tree?root=${encodeURIComponent(root)}`);
  const item = (node) => {
    const a = h('a', { href: `#menu/${node.name}`, 'data-menu': node.name }, node.label);
    const li = h('li', {}, a);
    if (node.menus.length) li.append(h('ul', {}, ...node.menus.map(item)));
    return li;
  };
  $('tree').replaceChildren(item(tree));
}

function valueText(e) { return String(e.value).trim(); }

function editor(entry, row) {
  const form = h('form', { class: 'edit' });
  let input;
  if (entry.edit.type === 'enum') {
    input = h('select', { name: 'value' }, ...entry.edit.options.map((o) =>
      h('option', { value: String(o.value), selected: o.value === entry.edit.current }, o.text)));
  } else if (entry.edit.type === 'text') {
    input = h('input', { name: 'value', type: 'text', value: valueText(entry), maxLength: entry.edit.size || 64 });
  } else {
    input = h('input', { name: 'value', type: 'text', inputMode: 'decimal', value: valueText(entry), size: 10 });
  }
  const hint = entry.edit.min !== undefined && entry.edit.max !== undefined
    ? h('span', { class: 'hint' }, `${entry.edit.min} … ${entry.edit.max}`) : null;
  form.append(input, h('button', { type: 'submit' }, 'Write'), h('button', { type: 'button', class: 'cancel' }, 'Cancel'), hint);
  form.querySelector('.cancel').addEventListener('click', () => renderRow(row, entry));
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    try {
      const shown = await post('/api/write', { name: entry.name, value: input.value });
      say(`${entry.label}: ${valueText(shown)} ${shown.unit} written.`, 'info');
      entry.value = shown.value;
      renderRow(row, entry);
    } catch (err) {
      say(`${entry.label}: ${err.message}`, 'error');
    }
  });
  return form;
}

function renderRow(row, entry) {
  row.className = entry.read_only ? 'read-only' : '';
  const cells = [h('td', { class: 'label', title: entry.help || entry.name }, entry.label)];
  const value = h('td', { class: 'value', 'data-name': entry.name }, entry.masked ? '•••' : valueText(entry));
  cells.push(value, h('td', { class: 'unit' }, entry.unit || ''));
  const action = h('td', { class: 'action' });
  if (entry.read_only) {
    // No editor: the rule that keeps it so is said instead.
    action.append(h('span', { class: 'badge' }, 'read-only'), ' ');
    if (entry.why) action.append(h('span', { class: 'hint why' }, entry.why));
  }
  if (entry.masked) {
    action.append(h('span', { class: 'hint' }, 'entered with the protect code field above'));
  } else if (!state.offline && !entry.read_only && entry.edit.type !== 'bits') {
    const b = h('button', { type: 'button', class: 'edit-button' }, 'Edit');
    b.addEventListener('click', () => {
      value.replaceChildren(editor(entry, row));
      const first = value.querySelector('input, select');
      if (first) first.focus();
    });
    action.append(b);
  }
  cells.push(action);
  row.replaceChildren(...cells);
}

// A refresh keeps an editor the user has opened; a navigation starts from an empty table so that
// nothing stale can be clicked while the device is read.
async function showMenu(name, refresh) {
  const seq = ++state.menuLoads;
  if (!refresh) {
    $('menu-entries').replaceChildren();
    state.rows.clear();
  }
  const data = await api(`/api/menu?name=${encodeURIComponent(name)}&offline=${state.offline ? 1 : 0}`);
  if (seq !== state.menuLoads) return;  // a later load wins
  if (refresh && document.querySelector('#menu-entries form')) return;
  state.menu = name;
  $('menu-title').textContent = data.label + (data.offline ? ' (offline)' : '');
  state.rows.clear();
  const rows = data.entries.map((e) => {
    if (e.kind === 'menu') {
      return h('tr', { class: 'menu-link' }, h('td', { colSpan: 4 }, h('a', { href: `#menu/${e.name}` }, `▸ ${e.label}`)));
    }
    if (e.kind === 'method') {
      return h('tr', {}, h('td', { class: 'label' }, e.label), h('td', { colSpan: 3, class: 'hint' }, 'method'));
    }
    const row = h('tr', { 'data-variable': e.name });
    renderRow(row, e);
    state.rows.set(e.name, { row, entry: e });
    return row;
  });
  $('menu-entries').replaceChildren(...rows);
}

// ---------------------------------------------------------------- other views

async function showTank() {
  const data = await api('/api/tank?read=1');
  window.drawTank($('tank-figure'), data);
}

// The element's values as the menus show them: the module's labels, an editor where the value can
// be written now, none where it cannot.
function renderElement(data) {
  const note = $('element-note');
  note.hidden = data.selected;
  note.textContent = data.selected ? '' : 'This element is not selected for calibration: its calibration values are not valid now.';
  $('element-values').replaceChildren(...data.values.map((v) => {
    const row = h('tr', { 'data-variable': v.name });
    if (!v.valid) v.read_only = true;
    renderRow(row, v);
    if (!v.valid) {
      row.querySelector('td.value').textContent = 'not valid now';
      row.querySelector('td.unit').textContent = '';
    }
    return row;
  }));
}

// Choosing an element selects it for calibration (an edit the host may refuse); its values are
// shown either way.
async function selectElement() {
  const n = $('element-select').value;
  try {
    renderElement(await post('/api/element', { n }));
  } catch (err) {
    say(`element select: ${err.message}`, 'error');
    renderElement(await api(`/api/element?n=${n}`));
  }
}

async function showElement() {
  const sel = $('element-select');
  if (!sel.options.length) {
    for (let n = 1; n <= 16; n++) sel.append(h('option', { value: String(n) }, `element ${n}`));
    sel.append(h('option', { value: '20' }, 'reference resistor (20)'));
    sel.addEventListener('change', () => selectElement().catch((e) => say(e.message, 'error')));
  }
  renderElement(await api(`/api/element?n=${sel.value}`));
}

async function showIdentity() {
  const data = await api('/api/identity');
  const rows = [...data.identity, ...data.errors].map((v) => h('tr', {},
    h('td', { class: 'label' }, v.label), h('td', { class: 'value', 'data-name': v.name }, valueText(v) || '—'), h('td', {}, v.unit)));
  $('identity-values').replaceChildren(...rows);
  $('status-values').replaceChildren(...data.status.map((s) => h('div', { class: 'status-group' },
    h('strong', {}, `${s.label}: `), h('span', { 'data-name': s.name }, s.value),
    h('ul', {}, ...s.bits.map((b) => h('li', { class: b.on ? 'bit on' : 'bit' }, b.text))))));
  const tag = data.identity.find((v) => v.name === 'tag');
  const model = data.identity.find((v) => v.name === 'device_type');
  $('device-summary').textContent = [tag && valueText(tag), model && valueText(model)].filter(Boolean).join(' · ');
}

// ---------------------------------------------------------------- transfers

function setProgress(p) {
  $('progress').max = Math.max(1, p.total);
  $('progress').value = p.done;
  $('progress-text').textContent = `${p.op}: ${p.done}/${p.total} ${p.name || ''}`;
}

function showTransfer(r) {
  const s = $('transfer-summary');
  if (r.error) { s.textContent = `${r.op} failed: ${r.error}`; say(s.textContent, 'error'); return; }
  if (r.op === 'upload') {
    s.textContent = `Upload ${r.complete ? 'complete' : 'incomplete'}: ${r.read} values from the device, ${r.local} held by the host, ` +
      `${r.failed.length} not read; ${r.transactions} transactions, ${r.wire_seconds.toFixed(1)} s on a 1200 bit/s link.`;
    // A complete upload is saved as the data set; one that missed entries only on request, marked
    // incomplete in the file.
    $('dataset-link').hidden = !r.complete;
    $('dataset-incomplete-link').hidden = r.complete;
  } else if (r.op === 'download') {
    // The command line's report, word for word: what was not written, may have been written, was
    // not restored or reads back different.
    const how = r.complete ? 'complete' : r.completed ? 'ended with problems' : 'stopped';
    s.textContent = `Download ${how}: ${r.summary}; ${r.transactions} transactions.`;
    const problems = [...r.problems, ...(r.stopped_text ? [r.stopped_text] : [])];
    if (problems.length) s.append(h('ul', { class: 'problems' }, ...problems.map((p) => h('li', {}, p))));
    say(s.firstChild.textContent, r.complete ? 'info' : 'error');
    return;
  } else if (r.op === 'compare') {
    const settings = r.differences.filter((d) => !d.reading).length;
    s.textContent = `${r.differences.length} of ${r.compared} entries differ: ${settings} settings, ` +
      `${r.differences.length - settings} readings.` + (r.identity ? ' ' + r.identity : '');
    $('compare-table').hidden = false;
    $('compare-rows').replaceChildren(...r.differences.map((d) => h('tr', { class: d.reading ? 'reading' : 'setting', 'data-variable': d.name },
      h('td', { class: 'label', title: d.name }, d.label), h('td', { class: 'value' }, d.device), h('td', { class: 'value' }, d.file),
      h('td', {}, d.reading ? h('span', { class: 'badge' }, 'reading') : ''))));
  }
  const failures = (r.failed || []).map((f) => `${f.name}: ${f.reason}`);
  if (failures.length) s.append(h('ul', {}, ...failures.map((f) => h('li', {}, f))));
  say(s.firstChild.textContent, r.complete ? 'info' : 'error');
}

async function sendFile(inputId, path) {
  const file = $(inputId).files[0];
  if (!file) { say('Choose a data set file first.', 'error'); return; }
  if (file.size > 1024 * 1024) { say('That file is too large to be a data set.', 'error'); return; }
  await post(path, await file.text(), true);
}

// ---------------------------------------------------------------- live values

function connectEvents() {
  if (state.events) state.events.close();
  const es = new EventSource(`/api/events?lang=${state.lang}`);
  state.events = es;
  es.addEventListener('open', () => $('live').classList.add('on'));
  es.addEventListener('error', () => $('live').classList.remove('on'));
  es.addEventListener('values', (ev) => {
    const values = JSON.parse(ev.data);
    for (const [name, v] of Object.entries(values)) {
      const known = state.rows.get(name);
      if (known && !known.row.querySelector('form')) {
        Object.assign(known.entry, v);
        renderRow(known.row, known.entry);
        known.row.querySelector('td.value').classList.add('changed');
      }
    }
  });
  es.addEventListener('tank', (ev) => {
    if (state.view === 'tank') window.drawTank($('tank-figure'), JSON.parse(ev.data));
  });
  es.addEventListener('progress', (ev) => setProgress(JSON.parse(ev.data)));
  es.addEventListener('transfer', (ev) => showTransfer(JSON.parse(ev.data)));
  es.addEventListener('refresh', () => {
    if (state.view === 'menu' && state.menu && !document.querySelector('#menu-entries form')) showMenu(state.menu, true).catch(() => {});
  });
}

// ---------------------------------------------------------------- navigation

async function route() {
  const hash = decodeURIComponent(location.hash.slice(1)) || `menu/${state.offline ? 'Main_MENU_OFFLINE' : 'Main_MENU'}`;
  const [view, arg] = hash.split('/');
  state.view = view;
  for (const s of document.querySelectorAll('.view')) s.hidden = s.id !== `view-${view}`;
  for (const a of document.querySelectorAll('nav a')) {
    a.classList.toggle('current', a.getAttribute('href') === `#${hash}`);
  }
  try {
    if (view === 'menu') await showMenu(arg);
    else if (view === 'tank') await showTank();
    else if (view === 'element') await showElement();
    else if (view === 'identity') await showIdentity();
  } catch (err) {
    say(err.message, 'error');
  }
}

function wire() {
  $('lang').addEventListener('change', async () => {
    state.lang = $('lang').value;
    document.documentElement.lang = state.lang;
    connectEvents();
    await loadTree();
    await route();
  });
  $('offline').addEventListener('change', async () => {
    state.offline = $('offline').checked;
    await loadTree();
    location.hash = `menu/${state.offline ? 'Main_MENU_OFFLINE' : 'Main_MENU'}`;
  });
  $('unlock-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const field = $('protect-code');
    const code = field.value;
    field.value = '';  // the code leaves the page with this request and is kept nowhere
    try {
      const r = await post('/api/unlock', { code });
      say(r.message, 'info');
    } catch (err) {
      say(`Protect code: ${err.message}`, 'error');
    }
  });
  $('upload-button').addEventListener('click', () => post('/api/upload').catch((e) => say(e.message, 'error')));
  $('download-button').addEventListener('click', () => sendFile('download-file', $('download-verify').checked ? '/api/download?verify=1' : '/api/download').catch((e) => say(e.message, 'error')));
  $('compare-button').addEventListener('click', () => sendFile('compare-file', '/api/compare').catch((e) => say(e.message, 'error')));
  window.addEventListener('hashchange', route);
}

async function start() {
  wire();
  connectEvents();
  try {
    await loadTree();
    showIdentity().catch(() => {});
  } catch (err) {
    say(err.message, 'error');
  }
  await route();
}

start();
