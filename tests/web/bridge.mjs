// SPDX-License-Identifier: GPL-3.0-or-later
// The far end of the page tests' serial stand-in: holds kiwel-sim's pseudo-terminal and passes bytes
// unchanged between it and the page over a WebSocket.
//
//   node bridge.mjs TERMINAL [--port N]
//
// TERMINAL is the terminal's path (or a link to it, such as kiwel-sim's --link). Standard output: first
// "port N" (the WebSocket server's port on 127.0.0.1), then one line per event: "open BAUD DATA PARITY STOP",
// "closed", "lost", "plugged". Standard input takes "plug" (the cable is back: kiwel-sim was told
// "plug") and "quit".
//
// WebSocket paths:
//   /events  text messages {"present": bool}: the first at once, then one each time the cable comes or goes
//   /port    one open port: a text message {"opened": true}, then binary messages both ways. The bridge
//            closes it with 4000 when there is no cable, 4002 when another page holds the port, and 4001
//            when the cable is pulled while it is open.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';
import tty from 'node:tty';
import { WebSocketServer } from 'ws';

const CLOSE_ABSENT = 4000;
const CLOSE_LOST = 4001;
const CLOSE_BUSY = 4002;

function parseArgs(argv) {
    const args = { terminal: null, port: 0 };
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === '--port') {
            args.port = Number(argv[++i]);
        } else if (!args.terminal) {
            args.terminal = argv[i];
        } else {
            throw new Error(`unexpected argument ${argv[i]}`);
        }
    }
    if (!args.terminal || !Number.isInteger(args.port)) {
        throw new Error('usage: node bridge.mjs TERMINAL [--port N]');
    }
    return args;
}

const args = parseArgs(process.argv.slice(2));
const say = (line) => process.stdout.write(line + '\n');

// The terminal while the cable is in: the descriptor written to, and the stream read from (node reopens
// the terminal for it, non-blocking). Bytes that arrive while no page holds the port are dropped, as a
// closed port hears nothing.
let line = null;
let client = null;
const watchers = new Set();

function openLine() {
    const path = fs.realpathSync(args.terminal);
    execFileSync('stty', ['-F', path, 'raw', '-echo', 'cs8', '-parenb', '-cstopb', '-ixon', '-ixoff', 'clocal']);
    const fd = fs.openSync(path, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    const stream = new tty.ReadStream(fd);
    const held = { fd, stream };
    stream.on('data', (chunk) => {
        if (client && line === held) {
            client.send(chunk, { binary: true });
        }
    });
    // A hung-up terminal reads as its end or as an input/output error: the cable is gone.
    stream.on('end', () => lost(held));
    stream.on('error', () => lost(held));
    line = held;
}

function tell(present) {
    const message = JSON.stringify({ present });
    for (const w of watchers) {
        w.send(message);
    }
}

function lost(held) {
    if (line !== held) {
        return;
    }
    line = null;
    held.stream.destroy();
    fs.closeSync(held.fd);
    say('lost');
    if (client) {
        client.close(CLOSE_LOST, 'lost');
        client = null;
    }
    tell(false);
}

function write(bytes) {
    const held = line;
    if (!held) {
        return;
    }
    try {
        let done = 0;
        while (done < bytes.length) {
            done += fs.writeSync(held.fd, bytes, done, bytes.length - done);
        }
    } catch {
        lost(held);
    }
}

function plug() {
    if (line) {
        return;
    }
    openLine();
    say('plugged');
    tell(true);
}

openLine();

const server = new WebSocketServer({ host: '127.0.0.1', port: args.port });
server.on('listening', () => say(`port ${server.address().port}`));
server.on('connection', (ws, request) => {
    const url = new URL(request.url, 'ws://bridge');
    if (url.pathname === '/events') {
        watchers.add(ws);
        ws.on('close', () => watchers.delete(ws));
        ws.send(JSON.stringify({ present: line !== null }));
        return;
    }
    if (url.pathname !== '/port') {
        ws.close(1008, 'unknown path');
        return;
    }
    if (!line) {
        ws.close(CLOSE_ABSENT, 'absent');
        return;
    }
    // A page that closed its port may still be saying goodbye: its socket is closing, and no longer holds
    // the port.
    if (client && client.readyState === client.OPEN) {
        ws.close(CLOSE_BUSY, 'busy');
        return;
    }
    client = ws;
    const q = url.searchParams;
    say(`open ${q.get('baudRate')} ${q.get('dataBits')} ${q.get('parity')} ${q.get('stopBits')}`);
    ws.on('message', (data, isBinary) => {
        if (client === ws && isBinary) {
            write(Buffer.isBuffer(data) ? data : Buffer.concat(data));
        }
    });
    ws.on('close', () => {
        if (client === ws) {
            client = null;
            say('closed');
        }
    });
    ws.send(JSON.stringify({ opened: true }));
});

function quit() {
    for (const w of [...watchers, client]) {
        w?.terminate();
    }
    server.close();
    if (line) {
        line.stream.destroy();
        fs.closeSync(line.fd);
        line = null;
    }
    process.exit(0);
}

readline.createInterface({ input: process.stdin }).on('line', (text) => {
    const command = text.trim();
    if (command === 'plug') {
        plug();
    } else if (command === 'quit') {
        quit();
    } else if (command) {
        say(`error: unknown command ${command}`);
    }
}).on('close', quit);
process.on('SIGTERM', quit);
