// SPDX-License-Identifier: GPL-3.0-or-later
// What the page tests stand on: kiwel-sim on a pseudo-terminal, the bridge to it, a static server for the
// built page, and headless Chromium with the serial stand-in injected before the page loads.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));

// Lines a child process writes, kept, with a way to wait for one that matches.
class Lines {
    constructor(stream) {
        this.all = [];
        this.waiters = [];
        readline.createInterface({ input: stream }).on('line', (line) => {
            this.all.push(line);
            this.waiters = this.waiters.filter((w) => !w.match(line));
        });
    }

    // Resolves with the first line from `from` on that matches `pattern`.
    wait(pattern, { from = 0, timeout = 30000, what = String(pattern) } = {}) {
        const seen = this.all.slice(from).find((l) => pattern.test(l));
        if (seen !== undefined) {
            return Promise.resolve(seen);
        }
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`no line ${what} within ${timeout} ms`)), timeout);
            this.waiters.push({
                match: (line) => {
                    if (!pattern.test(line)) {
                        return false;
                    }
                    clearTimeout(timer);
                    resolve(line);
                    return true;
                },
            });
        });
    }

    since(mark) {
        return this.all.slice(mark);
    }

    get mark() {
        return this.all.length;
    }
}

function ended(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
            resolve();
        } else {
            child.once('exit', () => resolve());
        }
    });
}

// kiwel-sim with its frame log; `link` is a path that always names its terminal.
export async function startSim(binary, args, dir) {
    const link = path.join(dir, 'cable');
    const child = spawn(binary, ['--link', link, '--paced', '--log', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = new Lines(child.stdout);
    const log = new Lines(child.stderr);
    await out.wait(/^\/dev\//, { what: "kiwel-sim's terminal" });
    return {
        link,
        out,
        log,
        command(line) {
            child.stdin.write(line + '\n');
        },
        async stop() {
            child.stdin.end('quit\n');
            await ended(child);
        },
    };
}

export async function startBridge(terminal) {
    const child = spawn(process.execPath, [path.join(here, 'bridge.mjs'), terminal],
        { stdio: ['pipe', 'pipe', 'inherit'] });
    const out = new Lines(child.stdout);
    const port = Number((await out.wait(/^port \d+$/, { what: "the bridge's port" })).split(' ')[1]);
    return {
        url: `ws://127.0.0.1:${port}`,
        out,
        command(line) {
            child.stdin.write(line + '\n');
        },
        async stop() {
            child.stdin.end('quit\n');
            await ended(child);
        },
    };
}

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
};

// The built page's folder over http on 127.0.0.1 (a secure context, as https is). Every request is kept.
export async function serve(root) {
    const requests = [];
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://host');
        requests.push(url.pathname);
        const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
        const file = path.join(root, name);
        if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            res.writeHead(404);
            res.end();
            return;
        }
        res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
        fs.createReadStream(file).pipe(res);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        requests,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

export async function launch(dir) {
    return puppeteer.launch({
        executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        userDataDir: fs.mkdtempSync(path.join(dir, 'chromium-')),
        args: [
            '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
        ],
        protocolTimeout: 180000,
    });
}

const standIn = fs.readFileSync(path.join(here, 'serial_stand_in.js'), 'utf8');

// A page of its own: the serial stand-in talking to `bridgeUrl` (or no Web Serial at all, when null),
// the browser's language `language`, and what the page prints kept in `page.consoleLines`.
export async function newPage(browser, { bridgeUrl, language = 'ru-RU', width = 1000, height = 760 }) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    page.consoleLines = [];
    page.on('console', (m) => page.consoleLines.push(`${m.type()}: ${m.text()}`));
    page.on('pageerror', (e) => page.consoleLines.push(`pageerror: ${e.message}`));
    await page.setViewport({ width, height });
    await page.evaluateOnNewDocument((l) => {
        Object.defineProperty(Navigator.prototype, 'language', { get: () => l, configurable: true });
        Object.defineProperty(Navigator.prototype, 'languages', { get: () => [l], configurable: true });
    }, language);
    if (bridgeUrl) {
        await page.evaluateOnNewDocument(`${standIn}\ninstallSerialStandIn(${JSON.stringify(bridgeUrl)});`);
    } else {
        // A browser without Web Serial, as Firefox and Safari are.
        await page.evaluateOnNewDocument(() => {
            delete Navigator.prototype.serial;
        });
    }
    return page;
}

export function tempDir() {
    return fs.mkdtempSync(path.join(os.tmpdir(), 'kiwel-web-'));
}
