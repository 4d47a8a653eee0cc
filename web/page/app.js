// SPDX-License-Identifier: GPL-3.0-or-later
// The page: what the program's window does, over the engine (engine.js) and the browser's serial port
// (serial_line.js). The engine decides; the page shows what it decided, in its own words.
'use strict';

const $ = (id) => document.getElementById(id);
const TICK_MS = 500;
// A settings file is a few hundred bytes: one far larger is no file of ours, and is not read.
const CUTOFF = 1;
const CUTOFF_IN_VOLTS = 3;
// The upload tries each block this many times before it gives up.
// The lists by the setting's address, and their captions.
const COMBOS = { 1: 'combo_cutoff', 2: 'combo_brake', 3: 'combo_timing', 4: 'combo_direction', 5: 'combo_user_cutoff' };
const CAPTIONS = { 1: 'cutoff', 2: 'brake', 3: 'timing', 4: 'direction', 5: 'voltage' };
const PAGES = ['pan_splash', 'pan_settings', 'pan_fw_update', 'pan_about'];

const t = (key, ...args) => Texts.t(key, ...args);

const state = {
    engine: null,
    line: null,
    port: null, // the port chosen or granted before
    opened: false, // the engine holds the port open
    device: null, // what the engine knows of the device
    identified: false,
    model: '-',
    settings: [null, null, null, null, null],
    table: [],
    uploading: false,
    wakeLock: null,
    status: ['status_loading'],
    splash: ['splash_no_port'],
    hint: null,
    page: 'pan_splash',
    portFailure: null, // why the port did not open, as the engine names it; null when it did
    notTaken: {}, // by address: the value picked and the one the device kept instead
};

// Port and monitor work one at a time: a tick never runs beside a change of port or an update.
let exclusiveChain = Promise.resolve();
function exclusive(job) {
    const run = exclusiveChain.then(job, job);
    exclusiveChain = run.catch(() => {});
    return run;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- Messages and questions: one modal box at a time.

let boxChain = Promise.resolve();
function box({ title, text, kind = 'info', question = false }) {
    const run = boxChain.then(() => new Promise((resolve) => {
        const dialog = $('msg_box');
        dialog.className = kind;
        $('msg_title').textContent = title || t('app_name');
        $('msg_text').textContent = text;
        $('msg_ok').hidden = question;
        $('msg_yes').hidden = !question;
        $('msg_no').hidden = !question;
        dialog.returnValue = '';
        dialog.addEventListener('close', () => resolve(dialog.returnValue || (question ? 'no' : 'ok')), { once: true });
        dialog.showModal();
        $(question ? 'msg_no' : 'msg_ok').focus();
    }));
    boxChain = run;
    return run;
}

const say = (text, title, kind = 'info') => box({ title, text, kind });
const ask = async (text, title) => (await box({ title, text, kind: 'question', question: true })) === 'yes';

// ---- What the page shows.

// What a line of the page says: its own text by key (with the places filled), or the engine's words,
// asked again in the current language each time they are shown.
const wording = (what, ...args) => (typeof what === 'function' ? what() : t(what, ...args));

function setLed(colour) {
    $('led').dataset.led = colour;
}

function setStatus(key, ...args) {
    state.status = [key, ...args];
    $('status_lbl').textContent = wording(key, ...args);
}

// `key` and `hint` as the status line takes them; a hint is [key, ...args] or the engine's words.
function setSplash(key, hint = null) {
    state.splash = [key];
    state.hint = hint;
    $('splash_text').textContent = wording(key);
    $('splash_hint').textContent = hint ? wording(...[hint].flat()) : '';
    $('splash_hint').hidden = !hint;
    $('splash_choose').hidden = key === 'splash_waiting';
    $('splash_retry').hidden = state.portFailure !== 'busy';
}

function showPage(id) {
    state.page = id;
    for (const page of PAGES) {
        $(page).hidden = page !== id;
    }
    for (const tab of document.querySelectorAll('[role="tab"]')) {
        tab.setAttribute('aria-selected', String(tab.dataset.page === id));
    }
}

// A speed controller with firmware has settings; a card, or a device without firmware, has only the
// firmware page. The engine says which.
const speedControllerKnown = (d) => Boolean(d && d.settings);

function showControls() {
    const locked = state.uploading;
    $('mn_settings').disabled = locked || !state.identified || !speedControllerKnown(state.device);
    $('mn_fw_load').disabled = locked || !state.identified;
    $('mn_about').disabled = locked;
    for (const id of ['mn_usb_search', 'splash_choose', 'lang_ru', 'lang_en']) {
        $(id).disabled = locked;
    }
    // Nothing but the message box takes the user's input while an update runs.
    for (const el of [document.querySelector('.tabs'), document.querySelector('main')]) {
        el.inert = locked;
    }
    $('app').classList.toggle('locked', locked);
}

// ---- The settings page.

function settingOf(address) {
    return state.table.find((s) => s.address === address);
}

function caption(address) {
    return t(CAPTIONS[address]);
}

// The lists' entries in the engine's language; what they show stays.
function fillLists() {
    state.table = state.engine.settingsTable();
    for (const s of state.table) {
        const combo = $(COMBOS[s.address]);
        combo.replaceChildren(...s.entries.map((text, i) => new Option(text, String(s.low + i))));
    }
    showSettings(state.settings);
}

// A list shows the entry of what the device reported, or none when no valid value came.
function showValue(address, value) {
    const s = settingOf(address);
    const combo = $(COMBOS[address]);
    state.settings[address - 1] = value ?? null;
    const ok = s && value !== null && value !== undefined && value >= s.low && value - s.low < combo.options.length;
    combo.selectedIndex = ok ? value - s.low : -1;
}

function showSettings(values) {
    values.forEach((v, i) => showValue(i + 1, v));
    showVoltageList();
    showUnread();
}

function showVoltageList() {
    $('combo_user_cutoff').disabled = state.settings[CUTOFF - 1] !== CUTOFF_IN_VOLTS;
}

function showUnread() {
    const unread = state.identified
        ? state.settings.map((v, i) => (v === null ? t('quoted', caption(i + 1)) : null)).filter(Boolean)
        : [];
    $('settings_note').textContent = unread.length ? t('unread', unread.join(', ')) : '';
    $('settings_note').hidden = unread.length === 0;
}

// The note beside a list whose last value picked the device did not keep, in the engine's words.
function notTakenWords(address) {
    const { wanted, held } = state.notTaken[address];
    return state.engine.notTaken(caption(address), address, wanted, held);
}

function showNotTaken(address) {
    const note = $(`${COMBOS[address]}_note`);
    note.textContent = state.notTaken[address] ? notTakenWords(address).note : '';
    note.hidden = !state.notTaken[address];
}

// What a write to a list came to: taken, or another value kept (said in the status line too, when
// `tell`); a write that got no answer changes nothing here.
function noteWrite(address, wanted, held, taken, tell) {
    if (taken) {
        delete state.notTaken[address];
        if (state.status[0]?.address === address) {
            setStatus('status_connected', state.model);
        }
    } else if (held !== null && held !== undefined) {
        state.notTaken[address] = { wanted, held };
        if (tell) {
            const status = () => notTakenWords(address).status;
            status.address = address;
            setStatus(status);
        }
    }
    showNotTaken(address);
}

function forgetNotTaken() {
    state.notTaken = {};
    for (const address of Object.keys(COMBOS)) {
        showNotTaken(Number(address));
    }
}

async function settingPicked(combo) {
    const address = Number(combo.dataset.address);
    const value = Number(combo.value);
    const { held, taken } = await state.engine.writeSetting(address, value);
    // The list shows what the device holds now, whether or not it took the write.
    showValue(address, held);
    showVoltageList();
    showUnread();
    noteWrite(address, value, held, taken, true);
}

// ---- The firmware page.

async function listPackages() {
    const list = $('fw_lst_av_vers');
    const { fits, others } = await state.engine.packages();
    list.replaceChildren(...fits.map((p) => {
        const option = new Option(p.version, p.file);
        option.title = p.file;
        return option;
    }));
    // The engine lists the packages that may go as they are first; no other is offered.
    list.selectedIndex = fits.length && fits[0].usable ? 0 : -1;
    list.hidden = fits.length === 0;
    $('fw_none').hidden = fits.length > 0;
    $('fw_others').replaceChildren(...others.map((p) => {
        const item = document.createElement('li');
        const why = document.createElement('span');
        why.className = 'why';
        why.textContent = ` — ${p.why}`;
        item.append(`${p.file}${p.version ? ` (${p.version})` : ''}`, why);
        return item;
    }));
    $('fw_others_box').hidden = others.length === 0;
    $('fw_but_clear').hidden = fits.length + others.length === 0;
    $('fw_but_upd').disabled = state.uploading || fits.length === 0;
}

function clearPackageList() {
    $('fw_lst_av_vers').replaceChildren();
    $('fw_but_upd').disabled = true;
}

async function addFiles(files) {
    const chosen = [...files].filter((f) => /\.upd$/i.test(f.name));
    if (chosen.length === 0 || state.uploading) {
        return;
    }
    for (const f of chosen) {
        state.engine.addPackage(f.name, new Uint8Array(await f.arrayBuffer()));
    }
    if (state.identified) {
        showPage('pan_fw_update');
        await listPackages();
    }
}

function showVersion(version) {
    $('fw_lbl_cur_ver').textContent = version ? `${version.major}.${version.minor}` : '-';
}

function showProgress(stored, total) {
    const bar = $('ProgressBar');
    bar.max = Math.max(state.device?.blocks || total || 1, 1);
    // The bar stops at its end when a package has more blocks than the device type.
    bar.value = Math.min(stored, bar.max);
    $('progress_text').textContent = t('fw_progress', stored, state.engine.count(total, 'n_of_blocks'));
}

function startUpload() {
    state.uploading = true;
    // What the status line said of an earlier update is not said of this one.
    if (state.identified) {
        setStatus('status_connected', state.model);
    }
    showControls();
    $('fw_but_upd').disabled = true;
    showProgress(0, state.device?.blocks || 0);
    $('progress_box').hidden = false;
    $('pan_status').classList.add('updating');
    // The screen stays on while the blocks go, where the browser can keep it on.
    navigator.wakeLock?.request('screen').then((lock) => {
        if (state.uploading) {
            state.wakeLock = lock;
        } else {
            lock.release();
        }
    }, () => {});
}

function endUpload() {
    state.uploading = false;
    $('progress_box').hidden = true;
    $('pan_status').classList.remove('updating');
    state.wakeLock?.release().catch(() => {});
    state.wakeLock = null;
    showControls();
    $('fw_but_upd').disabled = $('fw_lst_av_vers').options.length === 0;
}

// After the blocks: the device as the engine read it back.
function readBack(r, good) {
    state.device = r.device ?? state.device;
    showVersion(r.version_after);
    if (r.version_after) {
        showSettings(r.settings ?? [null, null, null, null, null]);
    } else {
        // The version is not known: the next tick that reaches the device identifies it anew.
        for (const address of Object.keys(COMBOS)) {
            showValue(Number(address), null);
        }
        $('combo_user_cutoff').disabled = true;
        showUnread();
    }
    if (good) {
        setStatus('status_updated', r.version_after.major, r.version_after.minor);
    }
}

// One update from the click to its end, while no tick runs. Answers what the user is told, if anything,
// and whether the update was good.
async function upload(file) {
    startUpload();
    try {
        // A package short of a whole image, and one of the device's own version or an older one, go only
        // when the user says so: each question comes once, in the engine's order.
        const options = { force: false, anyVersion: false, tab: t('tab_firmware') };
        let r;
        for (;;) {
            r = await state.engine.flash(file, options);
            const option = r.needs === 'force' ? 'force' : 'anyVersion';
            if (r.question === null || options[option]) {
                break;
            }
            options[option] = true;
            if (!(await ask(r.question))) {
                return { message: null, good: false };
            }
        }
        if (r.refusal) {
            return { message: r.refusal, good: false };
        }
        // Only every block stored and the package's version confirmed is a good update: the engine's word.
        const good = r.good;
        readBack(r, good);
        if (r.words) {
            // What the engine says of an update that did not end well.
            return { message: r.words, good };
        }
        if (!speedControllerKnown(state.device)) {
            showPage('pan_fw_update');
        }
        return { message: null, good };
    } finally {
        endUpload();
    }
}

async function update() {
    if (state.uploading) {
        return;
    }
    const file = $('fw_lst_av_vers').value;
    if (!file) {
        await say(t('choose_version'), t('title_no_version'), 'warning');
        return;
    }
    const { message, good } = await exclusive(() => upload(file));
    // The monitor looks again while the user reads: a cable pulled shows red behind the message.
    if (message) {
        await box(message);
    }
    if (good) {
        await listPackages();
    }
}

// ---- Files of settings.

function entryText(address, value) {
    const s = settingOf(address);
    const i = s ? value - s.low : -1;
    return s && i >= 0 && i < s.entries.length ? s.entries[i] : String(value);
}

function addressOf(name) {
    return state.table.find((s) => s.name === name)?.address;
}

function captionOf(name) {
    const address = addressOf(name);
    return address ? caption(address) : name;
}

async function saveProfile() {
    const r = await state.engine.saveSettings();
    if (!r.ok) {
        const unread = (r.unread ?? []).map((name) => t('quoted', captionOf(name)));
        const text = unread.length ? t('not_saved_unread', t('unread', unread.join(', '))) : t('not_saved_gone');
        await say(text, t('title_not_saved'), 'warning');
        return;
    }
    const name = r.file || `${state.model}.json`;
    const url = URL.createObjectURL(new Blob([r.document], { type: 'application/json' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    const version = state.device ? `${state.device.major}.${state.device.minor}` : '-';
    await say(t('saved', state.model, version, name), t('title_saved'));
}

async function loadProfile(file) {
    // A file larger than the engine takes is not read: the engine refuses it by its size.
    let text = '';
    if (file.size <= state.engine.settingsFileLimit()) {
        try {
            text = await file.text();
        } catch (e) {
            // The browser's message is its own, in its language: the page says what happened in its words.
            console.error(e);
            await say(t('not_read', file.name), t('title_not_read'), 'error');
            return;
        }
    }
    let r = await state.engine.loadSettings(text, file.name, file.size, { otherModel: false });
    if (r.error) {
        await say(r.words, t('title_not_settings'), 'warning');
        return;
    }
    if (r.other_model) {
        if (!(await ask(r.other_model.words))) {
            return;
        }
        r = await state.engine.loadSettings(text, file.name, file.size, { otherModel: true });
    }
    showSettings(r.settings);
    const taken = [];
    const refused = [];
    for (const x of r.results) {
        const address = x.address ?? addressOf(x.name);
        const name = captionOf(x.name);
        // The box below says it all; the notes beside the lists follow what each write came to.
        noteWrite(address, x.wanted, x.held, x.held === x.wanted, false);
        if (x.held === x.wanted) {
            taken.push(t('taken_one', name, entryText(address, x.wanted)));
        } else if (x.held !== null && x.held !== undefined) {
            refused.push(t('refused_one', name, entryText(address, x.wanted), entryText(address, x.held)));
        } else {
            refused.push(t('no_answer_one', name));
        }
    }
    const lines = [taken.length ? t('taken', taken.join('; ')) : t('taken_none')];
    if (refused.length) {
        lines.push(t('not_taken', refused.join('; ')));
    }
    await say(lines.join('\n'), t('title_loaded'), refused.length ? 'warning' : 'info');
}

// ---- The port and the monitor.

function forgetDevice() {
    state.identified = false;
    state.model = '-';
    $('fw_device_descript').textContent = '-';
    showVersion(null);
    clearPackageList();
    showUnread();
    forgetNotTaken();
}

function cableGone() {
    setLed('red');
    setStatus('status_no_cable');
    setSplash(state.port ? 'splash_port_gone' : 'splash_no_port');
    forgetDevice();
    showPage('pan_splash');
}

// The engine's words for why the port did not open, asked in the current language when shown.
const portWords = (failure) => () => state.engine.portWords(failure);

async function openPort(port) {
    state.port = port;
    state.line.use(port);
    const r = await state.engine.open();
    state.opened = r.opened;
    state.portFailure = r.opened ? null : r.words.failure;
    if (r.opened) {
        setLed('yellow');
        setStatus('status_cable');
        setSplash('splash_waiting', ['splash_waiting_hint']);
        return;
    }
    cableGone();
    const words = portWords(r.words.failure);
    if (state.portFailure === 'busy') {
        // Held by another tab or program: tried again when the user says so or comes back to this tab, not
        // at every look of the monitor.
        setStatus(() => words().text);
        setSplash(() => words().text, () => `${words().advice} ${t('port_busy_retry')}`);
    } else {
        setSplash('splash_port_gone', () => words().text);
    }
}

// Tries a busy port again at once.
function retryPort() {
    if (state.portFailure !== 'busy' || state.uploading || !state.engine) {
        return;
    }
    state.portFailure = null;
    $('splash_retry').hidden = true;
    exclusive(beat).catch((e) => console.error(e));
}

function tickDone(tick) {
    state.device = tick.device;
    if (tick.kind === 'no_answer') {
        forgetDevice();
        setStatus('status_cable');
        setSplash('splash_waiting', tick.cable_silent ? ['cable_silent'] : ['splash_waiting_hint']);
        showPage('pan_splash');
        setLed('yellow');
    } else if (tick.kind === 'answers' && tick.identity) {
        // A device new or changed; one known and unchanged leaves the page as it is.
        forgetNotTaken();
        state.identified = true;
        state.model = tick.identity.model;
        $('fw_device_descript').textContent = state.model;
        showVersion(tick.device);
        showSettings(tick.settings);
        setLed('green');
        setStatus('status_connected', state.model);
        if (speedControllerKnown(tick.device)) {
            showPage('pan_settings');
        } else {
            showPage('pan_fw_update');
            listPackages();
        }
    }
    showControls();
}

// One look of the monitor: a tick while the port is open, else a try to open the granted port again.
async function beat() {
    if (state.uploading) {
        return;
    }
    if (state.opened) {
        const tick = await state.engine.tick();
        if (tick.kind === 'port_lost') {
            await state.engine.close();
            state.opened = false;
            state.device = tick.device;
            cableGone();
            showControls();
            return;
        }
        tickDone(tick);
        return;
    }
    if (state.portFailure === 'busy') {
        return;
    }
    const ports = await navigator.serial.getPorts();
    if (ports.length > 0) {
        await openPort(ports.includes(state.port) ? state.port : ports[0]);
    }
}

async function monitor() {
    for (;;) {
        // Ticks never pile up: the next look is due only after this one ended.
        if (!state.uploading && !state.engine.busy) {
            await exclusive(beat).catch((e) => console.error(e));
        }
        await sleep(TICK_MS);
    }
}

async function chooseCable() {
    let port;
    try {
        // The browser shows its chooser only during the click.
        port = await navigator.serial.requestPort();
    } catch (e) {
        // NotFoundError: the user closed the chooser without a port. The browser's message is not shown.
        if (e.name !== 'NotFoundError') {
            console.error(e);
            setSplash(state.splash[0], portWords(e.name === 'SecurityError' ? 'not_allowed' : 'not_chosen'));
        }
        return;
    }
    await exclusive(async () => {
        if (state.opened) {
            await state.engine.close();
            state.opened = false;
        }
        forgetDevice();
        showPage('pan_splash');
        await openPort(port);
        showControls();
    });
}

// ---- Language.

function setLanguage(language) {
    Texts.language = language;
    localStorage.setItem('kiwel.lang', language);
    Texts.apply();
    for (const l of ['ru', 'en']) {
        $(`lang_${l}`).setAttribute('aria-pressed', String(l === language));
    }
    if (!state.engine) {
        return;
    }
    state.engine.setLanguage(language);
    fillLists();
    for (const address of Object.keys(state.notTaken)) {
        showNotTaken(Number(address));
    }
    setStatus(...state.status);
    setSplash(state.splash[0], state.hint);
    $('about_lbl1').textContent = t('about_version', state.engine.version);
    if (state.identified && state.page === 'pan_fw_update') {
        listPackages();
    }
}

// ---- Start.

function wire() {
    for (const tab of document.querySelectorAll('[role="tab"]')) {
        tab.addEventListener('click', () => {
            showPage(tab.dataset.page);
            if (tab.dataset.page === 'pan_fw_update') {
                listPackages();
            }
        });
    }
    $('mn_usb_search').addEventListener('click', chooseCable);
    $('splash_choose').addEventListener('click', chooseCable);
    // A port another tab or program held: tried again at the user's word, when the user comes back to
    // this tab (perhaps from closing that one), and when a cable is plugged in.
    $('splash_retry').addEventListener('click', retryPort);
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') {
            retryPort();
        }
    });
    window.addEventListener('focus', retryPort);
    navigator.serial.addEventListener('connect', retryPort);
    for (const address of Object.keys(COMBOS)) {
        $(COMBOS[address]).addEventListener('change', (e) => settingPicked(e.target));
    }
    $('fw_but_upd').addEventListener('click', update);
    $('fw_add').addEventListener('click', () => $('fw_files').click());
    $('fw_files').addEventListener('change', async (e) => {
        await addFiles(e.target.files);
        e.target.value = '';
    });
    $('fw_but_clear').addEventListener('click', () => {
        state.engine.clearPackages();
        listPackages();
    });
    $('mn_profile_save').addEventListener('click', saveProfile);
    $('mn_profile_load').addEventListener('click', () => $('profile_file').click());
    $('profile_file').addEventListener('change', async (e) => {
        const [file] = e.target.files;
        e.target.value = '';
        if (file) {
            await loadProfile(file);
        }
    });

    // Update files dropped anywhere on the page.
    let over = 0;
    const carriesFiles = (e) => [...(e.dataTransfer?.types ?? [])].includes('Files');
    document.addEventListener('dragenter', (e) => {
        if (carriesFiles(e) && !state.uploading) {
            over += 1;
            $('drop_zone').hidden = false;
        }
    });
    document.addEventListener('dragleave', () => {
        over = Math.max(0, over - 1);
        $('drop_zone').hidden = over > 0 ? $('drop_zone').hidden : true;
    });
    document.addEventListener('dragover', (e) => {
        if (carriesFiles(e)) {
            e.preventDefault();
            e.dataTransfer.dropEffect = state.uploading ? 'none' : 'copy';
        }
    });
    document.addEventListener('drop', (e) => {
        e.preventDefault();
        over = 0;
        $('drop_zone').hidden = true;
        if (!state.uploading && e.dataTransfer?.files.length) {
            addFiles(e.dataTransfer.files);
        }
    });

    // Closing the page in the middle of an update leaves the device without whole firmware.
    window.addEventListener('beforeunload', (e) => {
        if (state.uploading) {
            e.preventDefault();
            e.returnValue = '';
        }
    });
}

async function start() {
    for (const l of ['ru', 'en']) {
        $(`lang_${l}`).addEventListener('click', () => setLanguage(l));
    }
    setLanguage(Texts.initial());
    if (!('serial' in navigator)) {
        $('no_serial').hidden = false;
        $('no_serial_insecure').hidden = window.isSecureContext;
        document.body.dataset.ready = 'no-serial';
        return;
    }
    $('app').hidden = false;
    setStatus('status_loading');
    showPage('pan_splash');
    setLed('red');
    setSplash('splash_no_port');
    wire();
    try {
        state.line = new SerialLine();
        state.engine = await Engine.create({ line: state.line, onProgress: showProgress });
    } catch (e) {
        console.error(e);
        setSplash('splash_no_port', ['engine_failed']);
        $('splash_choose').hidden = true;
        $('mn_usb_search').disabled = true;
        document.body.dataset.ready = 'failed';
        return;
    }
    setLanguage(Texts.language);
    setStatus('status_no_cable');
    showControls();
    document.body.dataset.ready = 'yes';
    monitor();
}

start();
