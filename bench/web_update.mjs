// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's update, timed: 97 blocks through headless Chromium, the page's engine (WebAssembly),
// the serial stand-in, its WebSocket bridge and kiwel-sim paced at 19200 baud, from the click on the
// update button to the page's word that the update is good (the version check and the read-back of the
// settings included, as the window's benchmark counts them). It also reports the longest task the
// page's main thread ran meanwhile (PerformanceObserver for long tasks: every task over 50 ms), and the
// size of the page's files, compressed as a web server sends them.
//
//   node bench/web_update.mjs [RUNS]     (after scripts/build-web.sh and scripts/web-test.sh's npm install)
//
// A benchmark, not a test: it prints figures for the README and fails only when an update fails.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { launch, newPage, serve, startBridge, startSim, tempDir } from '../tests/web/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const WEB = process.env.KIWEL_WEB ?? path.join(root, 'build/web');
const SIM = process.env.KIWEL_SIM ?? path.join(root, 'build/release/tools/kiwel-sim/kiwel-sim');
const MKUPD = process.env.KIWEL_MKUPD ?? path.join(root, 'build/release/tools/mkupd/kiwel-mkupd');
const RUNS = Number(process.argv[2] ?? 3);
const BLOCKS = 97;
// 80 bytes of 10 bits on the line for each block's exchange, as the desktop benchmarks count it.
const LINE_SECONDS = (BLOCKS * 80 * 10) / 19200;
const WAIT = { timeout: 120000 };

function sizes() {
    const rows = [];
    let raw = 0;
    let gz = 0;
    let br = 0;
    for (const name of fs.readdirSync(WEB).sort()) {
        const bytes = fs.readFileSync(path.join(WEB, name));
        const g = zlib.gzipSync(bytes, { level: 9 }).length;
        const b = zlib.brotliCompressSync(bytes, {
            params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
        }).length;
        rows.push(`| ${name} | ${bytes.length} | ${g} | ${b} |`);
        raw += bytes.length;
        gz += g;
        br += b;
    }
    rows.push(`| all | ${raw} | ${gz} | ${br} |`);
    return ['| file | bytes | gzip -9 | brotli 11 |', '|---|---|---|---|', ...rows].join('\n');
}

const dir = tempDir();
const versions = [];
for (let run = 0; run < RUNS; ++run) {
    const file = path.join(dir, `H_2_${run}.upd`);
    execFileSync(MKUPD, ['--type', 'H', '--version', `2.${run}`, '--sample', '-o', file]);
    versions.push({ file, version: `2.${run}` });
}

const sim = await startSim(SIM, ['--type', 'H', '--version', '1.2', '--hw', '1'], dir);
const bridge = await startBridge(sim.link);
const site = await serve(WEB);
const browser = await launch(dir);
let failed = false;
try {
    const page = await newPage(browser, { bridgeUrl: bridge.url });
    // Every task of the main thread over 50 ms, from the page's start.
    await page.evaluateOnNewDocument(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
            for (const e of list.getEntries()) {
                window.__longTasks.push({ start: e.startTime, duration: e.duration });
            }
        }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(site.url);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', WAIT);
    await page.click('#mn_usb_search');
    await page.waitForFunction(() => document.getElementById('led').dataset.led === 'green', WAIT);
    await page.click('#mn_fw_load');
    await (await page.$('#fw_files')).uploadFile(...versions.map((v) => v.file));
    await page.waitForFunction((n) => document.getElementById('fw_lst_av_vers').options.length === n, WAIT,
        versions.length);

    const results = [];
    // Each run updates to a version the device does not have yet, lowest first.
    for (const { version } of versions) {
        const value = await page.$$eval('#fw_lst_av_vers option', (all, v) => all.find((o) => o.text === v)?.value,
            version);
        await page.select('#fw_lst_av_vers', value);
        const measured = await page.evaluate(async (v, wait) => {
            const status = document.getElementById('status_lbl');
            const from = performance.now();
            const tasksBefore = window.__longTasks.length;
            document.getElementById('fw_but_upd').click();
            const good = new RegExp(`${v.replace('.', '\\.')}$`);
            // Watched without polling, so that the watch takes nothing from the page's main thread.
            await new Promise((resolve, reject) => {
                const done = (end) => {
                    clearTimeout(timer);
                    observer.disconnect();
                    end();
                };
                const look = () => {
                    if (good.test(status.textContent.trim()) && document.getElementById('fw_lbl_cur_ver').textContent === v) {
                        done(resolve);
                    } else if (document.getElementById('msg_box').open) {
                        done(() => reject(new Error(document.getElementById('msg_text').textContent)));
                    }
                };
                const observer = new MutationObserver(look);
                observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true,
                    attributeFilter: ['open'] });
                const timer = setTimeout(() => done(() => reject(new Error('the update did not end'))), wait);
                look();
            });
            const seconds = (performance.now() - from) / 1000;
            const tasks = window.__longTasks.slice(tasksBefore);
            return { seconds, longTasks: tasks.length, longest: Math.max(0, ...tasks.map((t) => t.duration)) };
        }, version, WAIT.timeout);
        results.push(measured);
        console.log(`update to ${version}: ${measured.seconds.toFixed(3)} s, ratio ${(measured.seconds / LINE_SECONDS).toFixed(3)} ` +
            `to the line time; long tasks: ${measured.longTasks}` +
            (measured.longTasks ? ` (longest ${measured.longest.toFixed(0)} ms)` : ''));
        // The monitor has the device again before the next run.
        await page.waitForFunction(() => !document.getElementById('fw_but_upd').disabled, WAIT);
    }
    const ratios = results.map((r) => r.seconds / LINE_SECONDS);
    console.log(`line time of ${BLOCKS} blocks at 19200 baud: ${LINE_SECONDS.toFixed(3)} s`);
    console.log(`ratio over ${RUNS} updates: ${(ratios.reduce((a, b) => a + b, 0) / RUNS).toFixed(3)} on average, ` +
        `${Math.max(...ratios).toFixed(3)} at most (goal: at most 1.05)`);
    console.log(`main thread tasks over 50 ms during the updates: ${results.reduce((a, r) => a + r.longTasks, 0)}`);
} catch (e) {
    console.error(`web_update: ${e.message}`);
    failed = true;
} finally {
    await browser.close();
    await bridge.stop();
    await sim.stop();
    await site.close();
    fs.rmSync(dir, { recursive: true, force: true });
}
console.log('\nthe page\'s files:\n' + sizes());
process.exit(failed ? 1 : 0);
