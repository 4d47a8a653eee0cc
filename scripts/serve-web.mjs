// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a folder of static files on 127.0.0.1 for a look at the web page at home:
//   node scripts/serve-web.mjs FOLDER [PORT]
// A browser offers Web Serial on http://127.0.0.1 and http://localhost, as on any https address.
// Port 0 takes a free one. The address is printed once the server listens.
//
// Only what really lies in the folder is served: an address that is no proper path gets 400, and a file
// whose real path (its links followed) leaves the folder is not found. A request is answered only when it
// names this server as the browser reached it (127.0.0.1, localhost or [::1] on its port): a page of
// another site that points a name of its own at this machine gets nothing.
import { createServer } from 'node:http';
import { readFile, realpath } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const port = Number(process.argv[3] || 0);
const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
};

// The folder as it really is, so that a file's real path can be compared with it.
const folder = await realpath(resolve(process.argv[2] || '.'));

function inside(file) {
    return file === folder || file.startsWith(folder + sep);
}

// The path of a request's address, or nothing when it is no proper one (a lone "%", say).
function pathOf(url) {
    try {
        return decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
    } catch {
        return null;
    }
}

function ownHost(host, listening) {
    return ['127.0.0.1', 'localhost', '[::1]'].some((name) => host === `${name}:${listening}`);
}

const server = createServer(async (req, res) => {
    if (!ownHost(req.headers.host ?? '', server.address().port)) {
        res.writeHead(421, { 'Content-Type': 'text/plain' }).end('this server answers for 127.0.0.1 alone\n');
        return;
    }
    const path = pathOf(req.url);
    if (path === null || path.includes('\0')) {
        res.writeHead(400, { 'Content-Type': 'text/plain' }).end('bad address\n');
        return;
    }
    const file = normalize(join(folder, path.endsWith('/') ? path + 'index.html' : path));
    // Nothing outside the folder is served, whatever the address says or a link inside it leads to.
    if (!inside(file)) {
        res.writeHead(403).end();
        return;
    }
    try {
        const real = await realpath(file);
        if (!inside(real)) {
            throw new Error('outside the folder');
        }
        const body = await readFile(real);
        res.writeHead(200, {
            'Content-Type': types[extname(real)] || 'application/octet-stream',
            'Cache-Control': 'no-cache',
        });
        res.end(body);
    } catch {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    }
});
server.on('clientError', (_error, socket) => {
    socket.end('HTTP/1.1 400 Bad Request\r\n\r\n');
});
server.listen(port, '127.0.0.1', () => {
    console.log(`http://127.0.0.1:${server.address().port}/`);
});
