// SPDX-License-Identifier: GPL-3.0-or-later
// The engine (kiwel.js and kiwel.wasm, built from the same C++ as the window and kiwel) as the page calls
// it. Every call that talks to the device waits for the line without blocking the page, and they run
// one at a time, in the order they were asked, as the window's line thread runs its jobs: the engine
// can be inside one call only. Each answers with a plain object; web/web_api.cpp says what is in it.
'use strict';

class Engine {
    // `line`: the page's SerialLine; `onProgress(stored, total)`: blocks stored during an update.
    static async create({ line, onProgress, module = {} } = {}) {
        const engine = new Engine();
        engine.module = await KiwelEngine(Object.assign({ serial: line, onProgress }, module));
        engine.line = line;
        engine.handle = engine.module._kw_new();
        engine.version = engine.module.UTF8ToString(engine.module._kw_version());
        engine.module.FS.mkdirTree('/packages');
        return engine;
    }

    constructor() {
        this.queue = Promise.resolve();
        this.waiting = 0;
    }

    // True while a call runs or waits its turn.
    get busy() {
        return this.waiting > 0;
    }

    run(name, types, args) {
        this.waiting += 1;
        const call = this.queue.then(async () => {
            try {
                const text = await this.module.ccall(name, 'string', ['number', ...types], [this.handle, ...args],
                    { async: true });
                return JSON.parse(text);
            } finally {
                this.waiting -= 1;
            }
        });
        // A call that failed does not stop the ones after it.
        this.queue = call.catch(() => {});
        return call;
    }

    // A call that never waits for the line, made at once, also while another call waits for the line.
    // It goes to the export itself: ccall would take it for the waiting call's end and answer that call's
    // promise with it, so that the waiting call never ended. Its string, if any, is copied before it
    // returns; whole numbers follow it.
    now(name, text, ...numbers) {
        const m = this.module;
        let ptr = 0;
        if (text !== undefined) {
            const size = m.lengthBytesUTF8(text) + 1;
            ptr = m._malloc(size);
            m.stringToUTF8(text, ptr, size);
        }
        try {
            const out = m['_' + name](this.handle, ...(text !== undefined ? [ptr] : []), ...numbers);
            return typeof out === 'number' && out !== 0 ? m.UTF8ToString(out) : '';
        } finally {
            if (ptr) {
                m._free(ptr);
            }
        }
    }

    // "97 блоков", "1 block": `n` and a counted noun of the engine's ("n_blocks"), in the current language.
    count(n, noun) {
        return JSON.parse(this.now('kw_count', noun, n)).text;
    }

    setLanguage(code) {
        const m = this.module;
        const size = m.lengthBytesUTF8(code) + 1;
        const ptr = m._malloc(size);
        m.stringToUTF8(code, ptr, size);
        try {
            m._kw_set_language(ptr);
        } finally {
            m._free(ptr);
        }
    }

    // [{address, name, low, high, entries: [text, ...]}]: the five settings, in the page's order.
    settingsTable() {
        return JSON.parse(this.now('kw_settings_table'));
    }

    // {opened} or, when the port did not open, {opened: false, words: {failure, text, advice}}: why
    // ("busy", "gone", "not_allowed", "other"), in the engine's words.
    open() {
        return this.run('kw_open', [], []);
    }

    // The words for a port failure as open() names it, or "not_chosen", in the current language.
    portWords(failure) {
        return JSON.parse(this.now('kw_port_words', failure));
    }

    close() {
        return this.run('kw_close', [], []);
    }

    tick() {
        return this.run('kw_tick', [], []);
    }

    readSettings() {
        return this.run('kw_read_settings', [], []);
    }

    // {held, taken}: what the device holds after the write, and whether that is the value written.
    writeSetting(address, value) {
        return this.run('kw_write_setting', ['number', 'number'], [address, value]);
    }

    // {status, note}: the words for a setting the device did not keep, `caption` the list's caption.
    notTaken(caption, address, wanted, held) {
        return JSON.parse(this.now('kw_not_taken', caption, address, wanted, held));
    }

    // Keeps a package the user picked or dropped; a later one of the same name replaces it.
    addPackage(name, bytes) {
        const base = String(name).split(/[\\/]/).pop();
        this.module.FS.writeFile('/packages/' + base, bytes);
        return base;
    }

    clearPackages() {
        for (const name of this.module.FS.readdir('/packages')) {
            if (name !== '.' && name !== '..') {
                this.module.FS.unlink('/packages/' + name);
            }
        }
    }

    packages() {
        return this.run('kw_packages', [], []);
    }

    // `force`: a package short of a whole image goes all the same; `anyVersion`: so does one of the
    // device's own version or an older one. Without them the engine sends nothing and says why. `tab` is
    // the name of the tab where an update starts, as the engine's words name it.
    flash(file, { force = false, anyVersion = false, tab = '' } = {}) {
        return this.run('kw_flash', ['string', 'number', 'number', 'string'],
            [file, force ? 1 : 0, anyVersion ? 1 : 0, tab]);
    }

    saveSettings() {
        return this.run('kw_save_settings', [], []);
    }

    // The largest settings file the engine takes, in bytes: the page does not read a larger one.
    settingsFileLimit() {
        return this.module._kw_settings_file_limit();
    }

    // {error, words} for a file refused whole, {other_model: {model, attached, words}} to ask before
    // another model's file is written, or {results, settings}. `name` is the file's, for the words.
    loadSettings(text, name, size, { otherModel = false } = {}) {
        const types = ['string', 'string', 'number', 'number'];
        return this.run('kw_load_settings', types, [text, name, size, otherModel ? 1 : 0]);
    }
}

if (typeof module !== 'undefined') {
    module.exports = { Engine };
}
