// SPDX-License-Identifier: GPL-3.0-or-later
// The cable's line in the page: one Web Serial port, as the engine's port layer uses it
// (link/port_web.cpp). The engine opens, reads, writes and closes; the page only says which port.
//
// Bytes are read all the time the port is open and kept in arrival order, so that a read takes what
// came while the page was busy elsewhere: a reply that waited is a reply, never silence. A read waits
// for the first byte up to its time-out, then takes all that is there.
'use strict';

// Why an open failed, as the engine's port layer takes it (link/port_web.cpp): the port is held by
// another tab or program, it is gone, the page may not use it, or anything else.
const OPEN_FAILURE = { busy: 1, gone: 2, notAllowed: 3, other: 4 };

class SerialLine {
    constructor() {
        this.chosen = null; // the port the engine opens next
        this.port = null; // the port open now
        this.reader = null;
        this.writer = null;
        this.chunks = [];
        this.lost = false;
        this.wake = null; // the waiting read's way on
        this.deadline = 0; // when it stops waiting
        this.timer = null; // the timer that ends waits, and when it is due
        this.timerAt = 0;
        this.error = { kind: 0, text: '' };
    }

    // The port the user granted; null for none.
    use(port) {
        this.chosen = port;
    }

    // Opens the chosen port at the cable's line: 19200 baud, 8 data bits, no parity, one stop bit.
    async open() {
        const port = this.chosen;
        if (!port) {
            this.error = { kind: OPEN_FAILURE.gone, text: 'no port chosen' };
            return false;
        }
        try {
            await port.open({ baudRate: 19200, dataBits: 8, parity: 'none', stopBits: 1, flowControl: 'none' });
        } catch (e) {
            // InvalidStateError: this page has it open already; NetworkError: the browser could not open
            // it, which for a port it lists means that another tab or program holds it; SecurityError: the
            // page may not use it. The browser's message is kept for the console only.
            const name = e && e.name;
            const busy = name === 'NetworkError' || name === 'InvalidStateError';
            const other = name === 'SecurityError' ? OPEN_FAILURE.notAllowed : OPEN_FAILURE.other;
            const kind = busy ? OPEN_FAILURE.busy : other;
            this.error = { kind, text: String((e && e.message) || e) };
            return false;
        }
        this.port = port;
        this.chunks = [];
        this.lost = false;
        this.writer = port.writable.getWriter();
        this.pump(port);
        return true;
    }

    // Reads for as long as the port is open. A line error (framing, parity, overrun, a break) ends one
    // stream and the port gives another; the bytes lost there show as a damaged reply. Anything else
    // means the port is gone.
    async pump(port) {
        while (this.port === port && port.readable) {
            const reader = port.readable.getReader();
            this.reader = reader;
            try {
                for (;;) {
                    const { value, done } = await reader.read();
                    if (done) {
                        break;
                    }
                    if (value && value.length) {
                        this.chunks.push(value);
                        this.notify();
                    }
                }
            } catch (e) {
                const name = e && e.name;
                const lineError = ['BreakError', 'FramingError', 'ParityError', 'BufferOverrunError'].includes(name);
                if (!lineError) {
                    this.lost = true;
                }
            } finally {
                try {
                    reader.releaseLock();
                } catch (e) {
                    // Released already by close().
                }
            }
            if (this.lost || this.port !== port) {
                break;
            }
        }
        if (this.port === port) {
            this.lost = true;
        }
        this.notify();
    }

    notify() {
        if (this.wake) {
            const wake = this.wake;
            this.wake = null;
            wake();
        }
    }

    // Whether the open port still works.
    works() {
        return this.port !== null && !this.lost;
    }

    // Up to `max` bytes, waiting at most `waitMs` for the first: a Uint8Array, null when the wait ran
    // out, false when the port failed.
    async read(max, waitMs) {
        if (this.chunks.length === 0 && this.works()) {
            const deadline = this.now() + waitMs;
            await new Promise((resolve) => {
                this.wake = resolve;
                this.waitUntil(deadline);
            });
        }
        if (this.chunks.length === 0) {
            return this.works() ? null : false;
        }
        return this.take(max);
    }

    // Wakes the waiting read at `deadline` at the latest. On a paced line a read waits for every byte,
    // so one timer serves many reads: it stays set while it is due no later than the read's end, and
    // when it comes before that, it sets itself again for the rest.
    waitUntil(deadline) {
        this.deadline = deadline;
        if (this.timer !== null && this.timerAt <= deadline) {
            return;
        }
        clearTimeout(this.timer);
        this.arm(deadline);
    }

    // The clock the waits run on.
    now() {
        return performance.now();
    }

    arm(at) {
        this.timerAt = at;
        this.timer = setTimeout(() => {
            this.timer = null;
            if (!this.wake) {
                return;
            }
            const left = this.deadline - this.now();
            if (left > 0) {
                this.arm(this.deadline);
            } else {
                this.notify();
            }
        }, Math.max(0, at - this.now()));
    }

    take(max) {
        let size = 0;
        for (const c of this.chunks) {
            size += c.length;
            if (size >= max) {
                break;
            }
        }
        const out = new Uint8Array(Math.min(size, max));
        let at = 0;
        while (at < out.length) {
            const c = this.chunks[0];
            const n = Math.min(c.length, out.length - at);
            out.set(c.subarray(0, n), at);
            at += n;
            if (n === c.length) {
                this.chunks.shift();
            } else {
                this.chunks[0] = c.subarray(n);
            }
        }
        return out;
    }

    // Sends a frame in one write. False when the port did not take it.
    async write(bytes) {
        if (!this.works() || !this.writer) {
            return false;
        }
        try {
            await this.writer.write(bytes);
            return true;
        } catch (e) {
            this.lost = true;
            return false;
        }
    }

    // Drops what has arrived and was not read.
    purge() {
        this.chunks = [];
    }

    async close() {
        const port = this.port;
        this.port = null;
        this.chunks = [];
        this.notify();
        if (!port) {
            return;
        }
        try {
            if (this.reader) {
                await this.reader.cancel();
            }
        } catch (e) {
            // A port already gone cannot be cancelled.
        }
        try {
            if (this.writer) {
                this.writer.releaseLock();
            }
        } catch (e) {
            // Nothing to release.
        }
        this.reader = null;
        this.writer = null;
        try {
            await port.close();
        } catch (e) {
            // Closed or gone already.
        }
    }

    // Why the last open failed: an OPEN_FAILURE. Its text is the browser's, for the console only.
    errorKind() {
        return this.error.kind;
    }
}

if (typeof module !== 'undefined') {
    module.exports = { SerialLine, OPEN_FAILURE };
}
