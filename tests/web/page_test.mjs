// SPDX-License-Identifier: GPL-3.0-or-later
// The web page driven as a user drives it, in headless Chromium, over the real engine (kiwel.wasm) and
// a simulated cable and device (kiwel-sim) reached through the serial stand-in and the bridge.
//
//   node page_test.mjs [--web build/web] [--sim PATH] [--mkupd PATH] [--shots build/web-shots]
//
// The same from the environment: KIWEL_WEB, KIWEL_SIM, KIWEL_MKUPD, KIWEL_SHOTS. Paths are taken from
// the current folder; the defaults are those of the repository's root.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, newPage, serve, startBridge, startSim, tempDir } from './harness.mjs';

function option(name, envName, fallback) {
    const at = process.argv.indexOf(`--${name}`);
    return path.resolve(at > 0 ? process.argv[at + 1] : process.env[envName] ?? fallback);
}

const WEB = option('web', 'KIWEL_WEB', 'build/web');
const SIM = option('sim', 'KIWEL_SIM', 'build/release/tools/kiwel-sim/kiwel-sim');
const MKUPD = option('mkupd', 'KIWEL_MKUPD', 'build/release/tools/mkupd/kiwel-mkupd');
const SHOTS = option('shots', 'KIWEL_SHOTS', 'build/web-shots');

// Generous limits: the machine may be busy, and the paced line carries an update in several seconds.
const WAIT = { timeout: 120000 };
const MODEL = 'Tervan Kiwel 20';

const dir = tempDir();
let sim;
let bridge;
let site;
let browser;
let page;
const packages = {};

// The main page's tab closed, once, so that another may hold the port.
let firstPageReleased = null;
function releaseFirstPage() {
    firstPageReleased ??= page.browserContext().close();
    return firstPageReleased;
}

function makePackage(name, args) {
    const file = path.join(dir, name);
    execFileSync(MKUPD, [...args, '--sample', '-o', file]);
    packages[name] = file;
    return file;
}

async function shot(p, name) {
    await p.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

const text = (p, id) => p.$eval(`#${id}`, (el) => el.textContent.trim());
const visible = (p, id) => p.$eval(`#${id}`, (el) => el.checkVisibility());

// Waits until the element's text is `expected`, or matches it when it is a regular expression. When it
// never comes, the failure says what the element and any open message box showed instead.
async function waitText(p, id, expected) {
    const pattern = expected instanceof RegExp ? expected.source : null;
    try {
        await p.waitForFunction(
            (i, e, re) => {
                const t = document.getElementById(i).textContent.trim();
                return re === null ? t === e : new RegExp(re).test(t);
            },
            WAIT, id, pattern === null ? expected : null, pattern);
    } catch (e) {
        const seen = await p.evaluate((i) => ({
            text: document.getElementById(i).textContent.trim(),
            box: document.getElementById('msg_box')?.open ? document.getElementById('msg_box').textContent.trim() : null,
        }), id).catch(() => null);
        e.message += `\n#${id} showed ${JSON.stringify(seen)}`;
        throw e;
    }
}

const waitLed = (p, colour) => p.waitForFunction((c) => document.getElementById('led').dataset.led === c, WAIT, colour);

// The message box once it is open: its title and text; then the button `answer` closes it. The next box
// may open at once, so the close is awaited as the event, not as a state that may not last.
async function answerBox(p, answer) {
    await p.waitForSelector('#msg_box[open]', WAIT);
    const box = await p.evaluate(() => {
        window.__boxClosed = new Promise((resolve) => {
            document.getElementById('msg_box').addEventListener('close', () => resolve(), { once: true });
        });
        return {
            title: document.getElementById('msg_title').textContent,
            text: document.getElementById('msg_text').textContent,
            question: !document.getElementById('msg_yes').hidden,
        };
    });
    await p.click(`#${answer}`);
    await p.evaluate(() => window.__boxClosed);
    return box;
}

// The frames kiwel-sim `s` heard since `mark`, such as "write 2=0 accepted" or "block accepted".
const framesSince = (mark, s = sim) => s.log.since(mark).filter((l) => l.startsWith('frame ')).map((l) => l.slice(6));

// Waits until the monitor has looked at the device again after `mark`: a presence check reached it.
const nextTick = (mark, s = sim) =>
    s.log.wait(/^frame check/, { from: mark, ...WAIT, what: "the monitor's next check" });

// Gives kiwel-sim `s` a command and waits until it has taken it.
async function tell(s, command) {
    const mark = s.out.mark;
    s.command(command);
    const said = await s.out.wait(/^(ok|error)/, { from: mark, ...WAIT, what: `an answer to ${command}` });
    assert.equal(said, 'ok', command);
}

async function pickVersion(p, version) {
    const value = await p.$$eval('#fw_lst_av_vers option', (options, v) => options.find((o) => o.text === v)?.value,
        version);
    assert.ok(value, `version ${version} is listed`);
    await p.select('#fw_lst_av_vers', value);
}

async function identified(p) {
    await waitLed(p, 'green');
    await waitText(p, 'status_lbl', `Подключен: ${MODEL}`);
}

before(async () => {
    for (const [what, file] of [['the built page', path.join(WEB, 'index.html')], ['kiwel-sim', SIM],
        ['kiwel-mkupd', MKUPD], ['the engine', path.join(WEB, 'kiwel.wasm')]]) {
        assert.ok(fs.existsSync(file), `${what} is missing: ${file}`);
    }
    fs.mkdirSync(SHOTS, { recursive: true });
    makePackage('H_1_3.upd', ['--type', 'H', '--version', '1.3']);
    makePackage('H_1_4_short.upd', ['--type', 'H', '--version', '1.4', '--blocks', '50']);
    makePackage('H_1_5.upd', ['--type', 'H', '--version', '1.5']);
    makePackage('H_1_6.upd', ['--type', 'H', '--version', '1.6']);
    makePackage('I_2_0.upd', ['--type', 'I', '--version', '2.0']);
    makePackage('H_2_0.upd', ['--type', 'H', '--version', '2.0']);
    makePackage('H_2_0_short.upd', ['--type', 'H', '--version', '2.0', '--blocks', '50']);
    sim = await startSim(SIM, ['--type', 'H', '--version', '1.2', '--hw', '1'], dir);
    bridge = await startBridge(sim.link);
    site = await serve(WEB);
    browser = await launch(dir);
    page = await newPage(browser, { bridgeUrl: bridge.url });
    await page.goto(site.url);
    await page.waitForFunction(() => document.body.dataset.ready, WAIT);
    assert.equal(await page.evaluate(() => document.body.dataset.ready), 'yes', page.consoleLines.join('\n'));
});

after(async () => {
    await browser?.close();
    await bridge?.stop();
    await sim?.stop();
    await site?.close();
    fs.rmSync(dir, { recursive: true, force: true });
});

// Steps that go on from where the one before left the device and the page: after a failed step, the
// rest of its chain are skipped rather than left to wait out their limits.
function chain() {
    let failed = false;
    return (name, fn) => it(name, async (t) => {
        if (failed) {
            t.skip('an earlier step failed');
            return;
        }
        try {
            await fn(t);
        } catch (e) {
            failed = true;
            throw e;
        }
    });
}
const step = chain();

describe('the page over the simulated device', () => {
    step('starts red with no cable chosen, and loads nothing from outside', async () => {
        assert.equal(await text(page, 'status_lbl'), 'USB-cable не подключен');
        assert.equal(await page.$eval('#led', (el) => el.dataset.led), 'red');
        assert.ok(await visible(page, 'pan_splash'));
        assert.ok(await page.$eval('#mn_settings', (el) => el.disabled));
        assert.ok(await page.$eval('#mn_fw_load', (el) => el.disabled));
        await shot(page, 'no-cable');
        // Every file the page asked for came from its own server.
        const external = await page.evaluate(() => performance.getEntriesByType('resource')
            .map((e) => e.name).filter((n) => !n.startsWith(location.origin) && !n.startsWith('ws://127.0.0.1')));
        assert.deepEqual(external, []);
    });

    step('identifies the device on the chosen cable, opened at 19200 8N1', async () => {
        await page.click('#mn_usb_search');
        await identified(page);
        assert.ok(await visible(page, 'pan_settings'), 'a speed controller with firmware opens the settings');
        assert.equal(await text(page, 'fw_device_descript'), MODEL);
        assert.equal(await text(page, 'fw_lbl_cur_ver'), '1.2');
        const opens = await page.evaluate(() => window.__serialStandIn.opens);
        assert.ok(opens.length >= 1);
        for (const o of opens) {
            assert.deepEqual([o.baudRate, o.dataBits, o.parity, o.stopBits], [19200, 8, 'none', 1]);
        }
        await bridge.out.wait(/^open 19200 8 none 1$/);
        // The device's own values: cut-off 1-4 LiPo (2), brake soft (1), timing 15 (1), forward (0), 10.0 V.
        const shown = await page.$$eval('select[data-address]', (all) => all.map((s) => [s.id, s.value]));
        assert.deepEqual(Object.fromEntries(shown), {
            combo_cutoff: '2', combo_user_cutoff: '100', combo_brake: '1', combo_timing: '1', combo_direction: '0',
        });
        assert.ok(await page.$eval('#combo_user_cutoff', (el) => el.disabled), 'volts only with cut-off in volts');
        await shot(page, 'identified-settings');
    });

    step('writes each setting at once and shows what the device holds after it', async () => {
        const cases = [
            { id: 'combo_brake', address: 2, value: 2 },
            { id: 'combo_timing', address: 3, value: 0 },
            { id: 'combo_direction', address: 4, value: 1 },
            { id: 'combo_cutoff', address: 1, value: 3 },
            { id: 'combo_user_cutoff', address: 5, value: 123 },
            { id: 'combo_cutoff', address: 1, value: 0 },
        ];
        for (const c of cases) {
            const mark = sim.log.mark;
            await page.select(`#${c.id}`, String(c.value));
            await sim.log.wait(new RegExp(`^frame write ${c.address}=${c.value} accepted`), { from: mark, ...WAIT });
            // The read that follows the write is what the list shows.
            await sim.log.wait(new RegExp(`^frame read ${c.address}\\b`), { from: mark, ...WAIT });
            await page.waitForFunction((id, v) => document.getElementById(id).value === v, WAIT, c.id, String(c.value));
            if (c.id === 'combo_cutoff') {
                await page.waitForFunction((on) => document.getElementById('combo_user_cutoff').disabled === !on,
                    WAIT, c.value === 3);
            }
            if (c.id === 'combo_user_cutoff') {
                await shot(page, 'settings-volts');
            }
        }
    });

    step('says beside a list and in the status line when the device did not keep a value, until it takes one',
        async () => {
            const note = () => visible(page, 'combo_brake_note');
            // The device keeps its brake as it is: hard (2), from the step before.
            await tell(sim, 'keep 2 on');
            let mark = sim.log.mark;
            await page.select('#combo_brake', '0');
            await sim.log.wait(/^frame write 2=0 refused/, { from: mark, ...WAIT });
            await waitText(page, 'status_lbl', 'Тормоз: устройство оставило «Жесткий» вместо «Выключен»');
            // The list shows what the device holds, the note beside it what it did not take.
            assert.equal(await page.$eval('#combo_brake', (el) => el.value), '2');
            assert.ok(await note());
            assert.equal(await text(page, 'combo_brake_note'), 'не принято: Выключен');
            assert.ok(!(await visible(page, 'combo_timing_note')), 'beside that list alone');
            await shot(page, 'setting-not-taken');
            await page.click('#lang_en');
            await waitText(page, 'status_lbl', 'Brake: the device kept "Hard", not "Off"');
            assert.equal(await text(page, 'combo_brake_note'), 'not taken: Off');
            await page.click('#lang_ru');
            await waitText(page, 'status_lbl', 'Тормоз: устройство оставило «Жесткий» вместо «Выключен»');

            // A device taken off and put back is one the page knows anew: nothing is left beside its lists.
            sim.command('detach');
            await waitLed(page, 'yellow');
            sim.command('attach');
            await identified(page);
            assert.ok(!(await note()), 'forgotten with the device');

            // Kept again, then taken: a write the device took clears the note and the status line's words.
            mark = sim.log.mark;
            await page.select('#combo_brake', '0');
            await sim.log.wait(/^frame write 2=0 refused/, { from: mark, ...WAIT });
            await page.waitForFunction(() => !document.getElementById('combo_brake_note').hidden, WAIT);
            await tell(sim, 'keep 2 off');
            for (const value of ['1', '2']) {
                mark = sim.log.mark;
                await page.select('#combo_brake', value);
                await sim.log.wait(new RegExp(`^frame write 2=${value} accepted`), { from: mark, ...WAIT });
                await page.waitForFunction((v) => document.getElementById('combo_brake').value === v, WAIT, value);
            }
            await waitText(page, 'status_lbl', `Подключен: ${MODEL}`);
            assert.ok(!(await note()));
        });

    step('shows yellow for a cable without a device, and says when even the echo is missing', async () => {
        sim.command('detach');
        await waitLed(page, 'yellow');
        await waitText(page, 'status_lbl', 'USB-cable подключен');
        assert.ok(await visible(page, 'pan_splash'));
        assert.equal(await text(page, 'splash_text'), 'Кабель подключен. Ожидаю устройство.');
        assert.ok(await page.$eval('#mn_settings', (el) => el.disabled));
        await shot(page, 'no-device');
        sim.command('echo off');
        await waitText(page, 'splash_hint', /нет даже эха/);
        sim.command('echo on');
        sim.command('attach');
        await identified(page);
        assert.ok(await visible(page, 'pan_settings'));
    });

    step('lists the packages picked or dropped that fit, whole first, and says why the others do not', async () => {
        await page.click('#mn_fw_load');
        const input = await page.$('#fw_files');
        await input.uploadFile(packages['H_1_3.upd'], packages['I_2_0.upd']);
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 1, WAIT);
        // A file dragged from the desktop and dropped anywhere on the page.
        const bytes = [...fs.readFileSync(packages['H_1_4_short.upd'])];
        const shown = await page.evaluate((b) => {
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array(b)], 'H_1_4_short.upd'));
            const target = document.querySelector('main');
            target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true }));
            const zone = document.getElementById('drop_zone').checkVisibility();
            target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
            return zone;
        }, bytes);
        assert.ok(shown, 'the page shows where to drop');
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 2, WAIT);
        assert.ok(!(await visible(page, 'drop_zone')));
        const listed = await page.$$eval('#fw_lst_av_vers option', (all) => all.map((o) => o.text));
        // The whole image first: the short package does not go as it is.
        assert.deepEqual(listed, ['1.3', '1.4']);
        const others = await page.$$eval('#fw_others li', (all) => all.map((li) => li.textContent));
        assert.equal(others.length, 1);
        assert.match(others[0], /^I_2_0\.upd/);
        assert.ok(!(await page.$eval('#fw_but_upd', (el) => el.disabled)));
        await shot(page, 'firmware-list');
    });

    step('refuses a damaged package before anything is sent, and says where it is damaged', async () => {
        // A package whose header is whole, so that it is listed, with one line of its data damaged.
        const lines = fs.readFileSync(packages['H_1_6.upd'], 'latin1').split('\r\n');
        const at = lines.indexOf('[Hex]') + 20;
        lines[at] = 'Z' + lines[at].slice(1);
        const damaged = path.join(dir, 'H_1_6_damaged.upd');
        fs.writeFileSync(damaged, lines.join('\r\n'), 'latin1');
        await (await page.$('#fw_files')).uploadFile(damaged);
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 3, WAIT);
        await pickVersion(page, '1.6');
        const mark = sim.log.mark;
        await page.click('#fw_but_upd');
        const box = await answerBox(page, 'msg_ok');
        assert.equal(box.title, 'Файл обновления повреждён');
        assert.equal(box.text, `Файл обновления H_1_6_damaged.upd повреждён: строка ${at + 1}.\nНичего не отправлено.`);
        await nextTick(sim.log.mark);
        assert.deepEqual(framesSince(mark).filter((f) => f.startsWith('block')), []);
        await page.click('#fw_but_clear');
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 0, WAIT);
        await (await page.$('#fw_files')).uploadFile(packages['H_1_3.upd'], packages['H_1_4_short.upd'],
            packages['I_2_0.upd']);
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 2, WAIT);
    });

    step('sends no block of a short package when the user answers no', async () => {
        await pickVersion(page, '1.4');
        const mark = sim.log.mark;
        await page.click('#fw_but_upd');
        const box = await answerBox(page, 'msg_no');
        assert.ok(box.question);
        assert.equal(box.text, 'В файле обновления 50 блоков прошивки, а в полной прошивке этого устройства ' +
            '97 блоков.\nПрошивка не того размера может оставить устройство неработающим.\n\n' +
            'Всё равно записать этот файл?');
        await page.waitForFunction(() => !document.getElementById('fw_but_upd').disabled, WAIT);
        await nextTick(sim.log.mark);
        assert.deepEqual(framesSince(mark).filter((f) => f.startsWith('block')), []);
        assert.equal(await text(page, 'fw_lbl_cur_ver'), '1.2');
    });

    step('updates the firmware with progress, locked controls, and the new version confirmed', async () => {
        await pickVersion(page, '1.3');
        // The screen's wake lock as the browser gives it, with what the page asked of it kept.
        await page.evaluate(() => {
            window.__wakeLocks = [];
            Object.defineProperty(navigator, 'wakeLock', {
                configurable: true,
                value: {
                    request: async (type) => {
                        const lock = { type, released: false, release: async () => { lock.released = true; } };
                        window.__wakeLocks.push(lock);
                        return lock;
                    },
                },
            });
        });
        const mark = sim.log.mark;
        await page.click('#fw_but_upd');
        await page.waitForFunction(() => document.getElementById('ProgressBar').value >= 20, WAIT);
        // The screen is kept on while the blocks go.
        assert.deepEqual(await page.evaluate(() => window.__wakeLocks.map((l) => [l.type, l.released])),
            [['screen', false]]);
        // A call that does not talk to the device, made while the update waits for the line, answers at
        // once and leaves the update alone.
        assert.equal(await page.evaluate(() => state.engine.settingsTable().length), 5);
        // While the blocks go: every control is locked, and leaving the page asks first.
        const during = await page.evaluate(() => {
            const leave = new Event('beforeunload', { cancelable: true });
            window.dispatchEvent(leave);
            return {
                tabs: [...document.querySelectorAll('[role="tab"], #mn_usb_search, #lang_en')].map((b) => b.disabled),
                inert: document.querySelector('main').inert,
                leaveAsks: leave.defaultPrevented,
                progress: document.getElementById('progress_box').checkVisibility(),
            };
        });
        assert.deepEqual(during,
            { tabs: [true, true, true, true, true], inert: true, leaveAsks: true, progress: true });
        await shot(page, 'updating');
        await waitText(page, 'status_lbl', 'Прошивка обновлена до версии 1.3');
        assert.equal(await text(page, 'fw_lbl_cur_ver'), '1.3');
        // And let go of once the update has ended.
        assert.deepEqual(await page.evaluate(() => window.__wakeLocks.map((l) => [l.type, l.released])),
            [['screen', true]]);
        const blocks = framesSince(mark).filter((f) => f.startsWith('block'));
        assert.equal(blocks.length, 97);
        assert.ok(blocks.every((f) => f === 'block accepted'));
        sim.command('image');
        await sim.out.wait(/^image 97 version 1\.3$/, WAIT);
        assert.ok(!(await page.$eval('main', (el) => el.inert)));
        await shot(page, 'updated');
    });

    step('tells a refused update as a failure, with what the device holds, and never as a success', async () => {
        await (await page.$('#fw_files')).uploadFile(packages['H_1_5.upd']);
        await page.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 3, WAIT);
        await pickVersion(page, '1.5');
        sim.command('refuse 10');
        await page.click('#fw_but_upd');
        await page.waitForSelector('#msg_box[open]', WAIT);
        await shot(page, 'update-refused');
        const box = await answerBox(page, 'msg_ok');
        assert.equal(box.title, 'Устройство не приняло прошивку');
        assert.equal(box.text, 'Ошибка подключения!\nУстройство 10 раз отказалось принять блок 1 из 97.\n' +
            'Прошивка в устройстве не изменилась.\nОткройте вкладку «Прошивка» и запустите обновление ещё раз. ' +
            'Если устройство откажется снова, этот файл обновления ему не подходит.');
        assert.notEqual(await text(page, 'status_lbl'), 'Прошивка обновлена до версии 1.5');
        await waitText(page, 'fw_lbl_cur_ver', '1.3');
    });

    step('tells a cable pulled during an update, shows red, and finds the device when it is back', async () => {
        await pickVersion(page, '1.5');
        await page.click('#fw_but_upd');
        await page.waitForFunction(() => document.getElementById('ProgressBar').value >= 10, WAIT);
        sim.command('unplug');
        await page.waitForSelector('#msg_box[open]', WAIT);
        await waitLed(page, 'red');
        await shot(page, 'update-cable-pulled');
        const box = await answerBox(page, 'msg_ok');
        assert.equal(box.title, 'Кабель отключился');
        // «на блоке»: at the block, not to it.
        assert.match(box.text, /^Ошибка подключения!\nКабель отключился на блоке \d+ из 97\.\n/);
        assert.match(box.text, /\nПрошивка в устройстве теперь неполная\.\n/);
        assert.match(box.text, /Вставьте кабель снова: страница найдёт устройство сама\. /);
        await waitLed(page, 'red');
        await waitText(page, 'status_lbl', 'USB-cable не подключен');
        assert.ok(await visible(page, 'pan_splash'));
        // Back in: the device without whole firmware reports 0.0, and only its firmware page is open.
        sim.command('plug');
        bridge.command('plug');
        await identified(page);
        assert.equal(await text(page, 'fw_lbl_cur_ver'), '0.0');
        assert.ok(await visible(page, 'pan_fw_update'));
        assert.ok(await page.$eval('#mn_settings', (el) => el.disabled));
        // The package dropped before is still there: the update runs again to its end.
        await pickVersion(page, '1.5');
        await page.click('#fw_but_upd');
        await waitText(page, 'status_lbl', 'Прошивка обновлена до версии 1.5');
        assert.equal(await text(page, 'fw_lbl_cur_ver'), '1.5');
    });

    step('saves the settings to a file and loads them back, each read back', async () => {
        await page.click('#mn_settings');
        const downloads = path.join(dir, 'downloads');
        fs.mkdirSync(downloads);
        const cdp = await browser.target().createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {
            behavior: 'allow', downloadPath: downloads, browserContextId: page.browserContext().id, eventsEnabled: true,
        });
        const downloaded = new Promise((resolve) => {
            cdp.on('Browser.downloadProgress', (e) => (e.state === 'completed' ? resolve() : undefined));
        });
        await page.click('#mn_profile_save');
        const box = await answerBox(page, 'msg_ok');
        assert.equal(box.title, 'Настройки сохранены');
        assert.equal(box.text, `Настройки устройства «${MODEL}» (прошивка 1.5) сохранены в файл «${MODEL}.json».`);
        await downloaded;
        const saved = path.join(downloads, `${MODEL}.json`);
        const doc = JSON.parse(fs.readFileSync(saved, 'utf8'));
        assert.equal(doc.device.model, MODEL);
        assert.equal(doc.device.firmware, '1.5');
        assert.equal(doc.brake.value, 2);

        // Another brake on the device, then the file back: the device holds the file's value again.
        let mark = sim.log.mark;
        await page.select('#combo_brake', '0');
        await sim.log.wait(/^frame write 2=0 accepted/, { from: mark, ...WAIT });
        await page.waitForFunction(() => document.getElementById('combo_brake').value === '0', WAIT);
        mark = sim.log.mark;
        await (await page.$('#profile_file')).uploadFile(saved);
        const loaded = await answerBox(page, 'msg_ok');
        assert.equal(loaded.title, 'Настройки из файла');
        assert.match(loaded.text, /^Устройство приняло: .*Тормоз = Жесткий/);
        assert.ok(framesSince(mark).includes('write 2=2 accepted'));
        assert.equal(await page.$eval('#combo_brake', (el) => el.value), '2');

        // A file of another model is written only when the user says so.
        const other = path.join(dir, 'other.json');
        const theirs = { ...doc.device, type: 73, model: 'Tervan Kiwel 40' };
        fs.writeFileSync(other, JSON.stringify({ ...doc, device: theirs }));
        mark = sim.log.mark;
        await (await page.$('#profile_file')).uploadFile(other);
        const question = await answerBox(page, 'msg_no');
        assert.ok(question.question);
        assert.match(question.text, /«Tervan Kiwel 40», а подключено «Tervan Kiwel 20»/);
        await nextTick(sim.log.mark);
        assert.deepEqual(framesSince(mark).filter((f) => f.startsWith('write')), []);

        // A file that is no settings file: refused, nothing written.
        const junk = path.join(dir, 'junk.json');
        fs.writeFileSync(junk, 'not a settings file');
        await (await page.$('#profile_file')).uploadFile(junk);
        const refused = await answerBox(page, 'msg_ok');
        assert.equal(refused.title, 'Это не файл настроек');
        assert.equal(refused.text, 'Файл «junk.json» не является файлом настроек этой программы: в нём нет документа ' +
            'JSON с настройками.');

        // One value its setting does not take refuses the whole file, as in the window and kiwel.
        const odd = path.join(dir, 'odd.json');
        fs.writeFileSync(odd, JSON.stringify({ format: 1, timing: 2, brake: { value: 7 } }));
        mark = sim.log.mark;
        await (await page.$('#profile_file')).uploadFile(odd);
        const oddRefused = await answerBox(page, 'msg_ok');
        assert.equal(oddRefused.text, 'Файл «odd.json» не является файлом настроек этой программы: значение 7 ' +
            'настройки «brake» вне допустимого (0–2).');
        await nextTick(sim.log.mark);
        assert.deepEqual(framesSince(mark).filter((f) => f.startsWith('write')), []);
    });

    step('speaks English at the switch, and keeps the choice over a reload that reopens the granted port', async () => {
        await page.click('#lang_en');
        // The status line keeps what it says, in the other language.
        await waitText(page, 'status_lbl', 'Firmware updated to version 1.5');
        assert.equal(await text(page, 'mn_settings'), 'Settings');
        assert.equal(await page.$eval('#combo_brake', (el) => el.selectedOptions[0].text), 'Hard');
        await shot(page, 'english');
        await page.reload();
        await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
        // No click: the port granted before opens by itself.
        await waitLed(page, 'green');
        await waitText(page, 'status_lbl', `Connected: ${MODEL}`);
        assert.equal(await page.$eval('html', (el) => el.lang), 'en');
        await page.click('#lang_ru');
        await identified(page);
    });

    step('shows the program, its version, maker, licence and home page', async () => {
        await page.click('#mn_about');
        assert.match(await text(page, 'about_lbl1'), /^Kiwel Prog Tool v \d+\.\d+\.\d+/);
        assert.equal(await text(page, 'about_lbl2'), '© 2026 Tervan');
        assert.match(await text(page, 'about_license'), /GPL-3\.0-or-later/);
        assert.equal(await page.$eval('#about_site', (a) => a.href), 'https://github.com/tervan/kiwel-prog-tool');
        await shot(page, 'about');
    });
});

// A device that runs the package's version already, and reports its old version over any image but the
// exact one: the version read at the end of an update of that version proves nothing.
describe('an update of the version the device runs, or an older one', () => {
    const sameStep = chain();
    let own;
    let p;

    before(async () => {
        const folder = fs.mkdtempSync(path.join(dir, 'same-version-'));
        own = { sim: await startSim(SIM, ['--type', 'H', '--version', '2.0', '--hw', '1', '--keeps-old-version'],
            folder) };
        own.bridge = await startBridge(own.sim.link);
        p = await newPage(browser, { bridgeUrl: own.bridge.url });
        await p.goto(site.url);
        await p.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
        await p.click('#mn_usb_search');
        await identified(p);
        await p.click('#mn_fw_load');
        await (await p.$('#fw_files')).uploadFile(packages['H_2_0.upd'], packages['H_2_0_short.upd'],
            packages['H_1_5.upd']);
        await p.waitForFunction(() => document.getElementById('fw_lst_av_vers').options.length === 3, WAIT);
        assert.equal(await text(p, 'fw_lbl_cur_ver'), '2.0');
    });

    after(async () => {
        await p?.browserContext().close();
        await own?.bridge?.stop();
        await own?.sim.stop();
    });

    const same = (file) => 'Устройство уже работает на прошивке 2.0 — той же версии, что в файле обновления ' +
        `${file}.\nЗаписать её снова? Подтвердить такое обновление можно, только если все ответы устройства ` +
        'придут целыми: при плохом соединении оно закончится словами «не подтверждено».';

    sameStep('asks first, in the engine\'s words, and sends nothing when the user says no', async () => {
        const cases = [
            { name: 'the same version', file: 'H_2_0.upd', questions: [[same('H_2_0.upd'), 'msg_no']] },
            {
                name: 'an older version',
                file: 'H_1_5.upd',
                questions: [['Файл обновления H_1_5.upd — версия 1.5, она старше прошивки 2.0 в устройстве.\n' +
                    'Записать более старую версию?', 'msg_no']],
            },
            {
                // Both questions, one after the other: a yes to the first is no yes to the second.
                name: 'a short package of the same version',
                file: 'H_2_0_short.upd',
                questions: [
                    [/^В файле обновления 50 блоков прошивки, а в полной прошивке этого устройства 97/, 'msg_yes'],
                    [same('H_2_0_short.upd'), 'msg_no'],
                ],
            },
        ];
        for (const c of cases) {
            const mark = own.sim.log.mark;
            await p.select('#fw_lst_av_vers', c.file);
            await p.click('#fw_but_upd');
            for (const [question, answer] of c.questions) {
                const box = await answerBox(p, answer);
                assert.ok(box.question, c.name);
                if (question instanceof RegExp) {
                    assert.match(box.text, question, c.name);
                } else {
                    assert.equal(box.text, question, c.name);
                }
            }
            await p.waitForFunction(() => !document.getElementById('fw_but_upd').disabled, WAIT);
            await nextTick(own.sim.log.mark, own.sim);
            assert.deepEqual(framesSince(mark, own.sim).filter((f) => f.startsWith('block')), [], c.name);
            assert.ok(!(await p.$eval('#msg_box', (el) => el.open)), `${c.name}: no further box`);
        }
        assert.equal(await text(p, 'fw_lbl_cur_ver'), '2.0');
    });

    sameStep('says the same version again cannot be confirmed when a reply to a block was lost, never "updated"',
        async () => {
            await p.select('#fw_lst_av_vers', 'H_2_0.upd');
            const mark = own.sim.log.mark;
            await p.click('#fw_but_upd');
            await p.waitForSelector('#msg_box[open]', WAIT);
            // While the question is open the monitor does not look: from here on the device's reply bytes are
            // the blocks' alone, three to each, and those of block 41 are the 121st to the 123rd.
            for (const n of [121, 122, 123]) {
                await tell(own.sim, `fault ${n} drop`);
            }
            assert.equal((await answerBox(p, 'msg_yes')).text, same('H_2_0.upd'));
            await p.waitForSelector('#msg_box[open]', WAIT);
            await shot(p, 'update-unprovable');
            const box = await answerBox(p, 'msg_ok');
            assert.equal(box.title, 'Обновление не подтверждено');
            assert.equal(box.text, 'Все блоки отправлены, и устройство сообщает версию 2.0, но эта версия была у ' +
                'него и до обновления, а часть ответов на блоки пришла не целой (1 ответ). Записалась ли прошивка ' +
                'точно, подтвердить нельзя.\nПроверьте, плотно ли вставлены разъёмы кабеля. Откройте вкладку ' +
                '«Прошивка» и запустите обновление ещё раз.');
            // The block whose reply was lost went again.
            assert.equal(framesSince(mark, own.sim).filter((f) => f.startsWith('block')).length, 98);
            await nextTick(own.sim.log.mark, own.sim);
            assert.doesNotMatch(await text(p, 'status_lbl'), /обновлена/);
            assert.equal(await text(p, 'status_lbl'), `Подключен: ${MODEL}`);
            assert.equal(await text(p, 'fw_lbl_cur_ver'), '2.0');
        });

    sameStep('writes an older version when the user says yes, and confirms it by the version', async () => {
        await p.select('#fw_lst_av_vers', 'H_1_5.upd');
        const mark = own.sim.log.mark;
        await p.click('#fw_but_upd');
        assert.match((await answerBox(p, 'msg_yes')).text, /старше прошивки 2\.0/);
        await waitText(p, 'status_lbl', 'Прошивка обновлена до версии 1.5');
        assert.equal(await text(p, 'fw_lbl_cur_ver'), '1.5');
        assert.equal(framesSince(mark, own.sim).filter((f) => f === 'block accepted').length, 97);
    });
});

describe('other browsers and screens', () => {
    it('says plainly where Web Serial is missing, names the browsers that have it, shows nothing else', async () => {
        const p = await newPage(browser, { bridgeUrl: null });
        await p.goto(site.url);
        await p.waitForFunction(() => document.body.dataset.ready === 'no-serial', WAIT);
        assert.ok(await visible(p, 'no_serial'));
        assert.ok(!(await visible(p, 'app')));
        assert.match(await text(p, 'no_serial'), /Chrome, Edge, Opera и других браузерах на основе Chromium/);
        await shot(p, 'no-web-serial');
        await p.browserContext().close();
    });

    it('starts in English for an English browser', async () => {
        const p = await newPage(browser, { bridgeUrl: null, language: 'en-US' });
        await p.goto(site.url);
        await p.waitForFunction(() => document.body.dataset.ready === 'no-serial', WAIT);
        assert.match(await text(p, 'no_serial'), /^This browser cannot work with the USB cable/);
        await p.browserContext().close();
    });

    it('tells a port another tab holds in the engine\'s words, waits for the user, opens it once free', async () => {
        const second = await newPage(browser, { bridgeUrl: bridge.url });
        const opens = () => second.evaluate(() => window.__serialStandIn.opens.length);
        const shown = () => second.evaluate(() => document.getElementById('app').innerText);
        await second.goto(site.url);
        await second.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);

        // A port the page may not use: said in the engine's words, never the browser's, and tried again.
        await second.evaluate(() => {
            window.__serialStandIn.refuseOpen = { name: 'SecurityError', message: 'Failed to open serial port.' };
        });
        await second.click('#mn_usb_search');
        await waitText(second, 'splash_hint', 'Браузер не дал странице доступ к порту кабеля.');
        const tried = await opens();
        await second.waitForFunction((n) => window.__serialStandIn.opens.length >= n + 2, WAIT, tried);
        assert.ok(!(await visible(second, 'splash_retry')));

        // The first page holds the port: the second is told so, and waits for the user.
        await second.evaluate(() => {
            window.__serialStandIn.refuseOpen = null;
        });
        const busy = 'Порт кабеля занят другой вкладкой или программой.';
        await waitText(second, 'status_lbl', busy);
        assert.equal(await text(second, 'splash_text'), busy);
        assert.match(await text(second, 'splash_hint'),
            /^Закройте вкладку или программу, которая держит порт\. Затем нажмите «Попробовать снова»/);
        assert.ok(await visible(second, 'splash_retry'));
        assert.equal(await second.$eval('#led', (el) => el.dataset.led), 'red');
        assert.doesNotMatch(await shown(), /Failed|serial port|SecurityError|NetworkError/);
        await shot(second, 'port-busy');
        const waiting = await opens();
        await new Promise((resolve) => setTimeout(resolve, 2000));
        assert.equal(await opens(), waiting, 'no try at every look of the monitor');
        // Back to the tab: one try, still busy.
        await second.evaluate(() => window.dispatchEvent(new Event('focus')));
        await second.waitForFunction((n) => window.__serialStandIn.opens.length === n + 1, WAIT, waiting);
        await waitText(second, 'status_lbl', busy);
        assert.ok(await visible(second, 'splash_retry'));

        // The first page lets go of the port: "Try again" opens it.
        await releaseFirstPage();
        await second.click('#splash_retry');
        await identified(second);
        assert.ok(!(await visible(second, 'splash_retry')));
        await second.browserContext().close();
    });

    it('fits a phone 390 pixels wide', async () => {
        // One page at a time holds the port, as one program does.
        await releaseFirstPage();
        const p = await newPage(browser, { bridgeUrl: bridge.url, width: 390, height: 844 });
        await p.goto(site.url);
        await p.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
        await p.click('#mn_usb_search');
        await identified(p);
        assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= 390), 'nothing wider than the screen');
        await shot(p, 'phone-settings');
        await p.click('#mn_fw_load');
        await shot(p, 'phone-firmware');
    });
});
