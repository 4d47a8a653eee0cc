// SPDX-License-Identifier: GPL-3.0-or-later
// The page's own words beside the window's: the labels, captions and messages both show are the same
// in both, in Russian and in English, so that a change to the window's words fails here until the page
// follows. The texts of outcomes come from the engine's catalogue and are not in the page at all.
//
//   node --test tests/web/texts_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

const require = createRequire(import.meta.url);
const { TEXTS } = require('../../web/page/texts.js');

// The window's Russian texts and their English, from its translation file; a menu's mnemonic "&" is
// not part of the words.
function windowTexts() {
    const ts = readFileSync(new URL('../../window/translations/kiwel-prog-tool_en.ts', import.meta.url), 'utf8');
    const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
        .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
    const plain = (s) => unescape(s).replace(/&(?=\S)/g, '');
    const texts = new Map();
    const message = /<source>([\s\S]*?)<\/source>\s*(?:<comment>[\s\S]*?<\/comment>\s*)?<translation[^>]*>([\s\S]*?)<\/translation>/g;
    for (const [, source, translation] of ts.matchAll(message)) {
        texts.set(plain(source), plain(translation));
    }
    return texts;
}

// Typographic apostrophes and plain ones read the same.
const same = (s) => s.replace(/’/g, "'");

// The page's texts that are the window's: its tabs are the window's menu entries, the rest the window's
// labels, captions and messages.
const SHARED = [
    'tab_settings', 'tab_firmware', 'tab_about', 'status_no_cable', 'status_cable', 'status_updated',
    'splash_waiting', 'cutoff', 'brake', 'timing', 'direction', 'voltage', 'quoted', 'unread', 'fw_device',
    'fw_current', 'fw_available', 'fw_update', 'about_maker', 'yes', 'no', 'choose_version', 'title_no_version',
    'title_not_saved', 'title_saved', 'title_loaded', 'title_not_settings', 'title_not_read', 'not_saved_gone',
    'not_saved_unread', 'saved', 'taken_one', 'refused_one', 'no_answer_one', 'taken_none', 'taken', 'not_taken',
];

describe('the page\'s words beside the window\'s', () => {
    const window = windowTexts();

    it('has every text in both languages', () => {
        assert.deepEqual(Object.keys(TEXTS.en).sort(), Object.keys(TEXTS.ru).sort());
    });

    it('says what the window says, in Russian and in English', () => {
        for (const key of SHARED) {
            const ru = TEXTS.ru[key];
            assert.ok(window.has(ru), `${key}: «${ru}» is no longer the window's text`);
            assert.equal(same(TEXTS.en[key]), same(window.get(ru)), `${key} in English`);
        }
    });

    it('translates a text the window also has as the window does', () => {
        for (const [key, ru] of Object.entries(TEXTS.ru)) {
            if (window.has(ru)) {
                assert.ok(SHARED.includes(key), `${key} is the window's text: list it as shared`);
            }
        }
    });
});
