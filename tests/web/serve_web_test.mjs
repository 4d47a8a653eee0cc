// SPDX-License-Identifier: GPL-3.0-or-later
// scripts/serve-web.mjs, which serves the page at home: it serves what lies in its folder and nothing
// else, survives an address that is no proper path, and answers only the names it is reached by.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, symlinkSync, mkdirSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

// A raw request, so that the address and the Host header go out exactly as written.
function get(port, path, host = `127.0.0.1:${port}`) {
    return new Promise((resolve, reject) => {
        const req = request({ host: '127.0.0.1', port, path, headers: { Host: host } }, (res) => {
            let body = '';
            res.on('data', (chunk) => {
                body += chunk;
            });
            res.on('end', () => resolve({ status: res.statusCode, body }));
        });
        req.on('error', reject);
        req.end();
    });
}

test('serves its folder alone, to its own names', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'serve-web-'));
    writeFileSync(join(folder, 'index.html'), '<p>page</p>');
    mkdirSync(join(folder, 'sub'));
    writeFileSync(join(folder, 'sub', 'a.js'), 'ok');
    // Links that lead out of the folder, as a link planted in it would.
    symlinkSync('/etc/passwd', join(folder, 'passwd'));
    symlinkSync('/etc', join(folder, 'etc'));
    const server = spawn('node', ['scripts/serve-web.mjs', folder, '0']);
    try {
        const line = await new Promise((resolve) => {
            createInterface({ input: server.stdout }).once('line', resolve);
        });
        const port = Number(new URL(line).port);

        assert.equal((await get(port, '/')).body, '<p>page</p>');
        assert.equal((await get(port, '/sub/a.js')).body, 'ok');
        assert.equal((await get(port, '/', `localhost:${port}`)).status, 200);
        // An address that is no proper path: 400, and the server goes on.
        assert.equal((await get(port, '/%')).status, 400);
        assert.equal((await get(port, '/%E0%A4%A')).status, 400);
        assert.equal((await get(port, '/')).status, 200);
        // Nothing whose real path leaves the folder.
        for (const path of ['/passwd', '/etc/passwd', '/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd']) {
            const r = await get(port, path);
            assert.notEqual(r.status, 200, path);
            assert.doesNotMatch(r.body, /root:/, path);
        }
        // A name of another site pointed at this machine gets nothing.
        for (const host of ['evil.example', `evil.example:${port}`, `127.0.0.1:${port + 1}`]) {
            assert.equal((await get(port, '/', host)).status, 421, host);
        }
    } finally {
        server.kill();
    }
});
