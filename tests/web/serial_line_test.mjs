// SPDX-License-Identifier: GPL-3.0-or-later
// The page's serial line on its own, on a virtual clock: what a read gives, and when a read that waits
// ends. One timer serves many reads, so a short wait after a long one, or a read after a timer that came
// early, must still end at its own time, neither before nor after.
//
//   node --test tests/web/serial_line_test.mjs
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { afterEach, beforeEach, describe, it, mock } from 'node:test';

const require = createRequire(import.meta.url);
const { SerialLine, OPEN_FAILURE } = require('../../web/page/serial_line.js');

// A port whose bytes the test sends, chunk by chunk.
function fakePort() {
    let controller;
    const written = [];
    return {
        written,
        readable: null,
        writable: null,
        async open() {
            this.readable = new ReadableStream({ start: (c) => (controller = c) });
            this.writable = new WritableStream({ write: (chunk) => written.push([...chunk]) });
        },
        async close() {},
        send(bytes) {
            controller.enqueue(new Uint8Array(bytes));
        },
        pull() {
            controller.error(new DOMException('The device has been lost.', 'NetworkError'));
        },
    };
}

// Lets the line's own promises run: the port's stream hands a chunk on in a few steps.
const settle = async () => {
    for (let i = 0; i < 10; ++i) {
        await Promise.resolve();
    }
};

describe('the serial line', () => {
    let clock;
    let line;
    let port;

    beforeEach(async () => {
        mock.timers.enable({ apis: ['setTimeout'] });
        clock = 0;
        line = new SerialLine();
        line.now = () => clock;
        port = fakePort();
        line.use(port);
        assert.equal(await line.open(), true);
    });

    afterEach(() => {
        mock.timers.reset();
    });

    // Moves the virtual clock and its timers on by `ms`.
    const pass = async (ms) => {
        clock += ms;
        mock.timers.tick(ms);
        await settle();
    };

    // A read started now; `ended` is set once it has ended, with what it gave.
    const reading = (max, wait) => {
        const r = { ended: false, got: undefined };
        line.read(max, wait).then((got) => Object.assign(r, { ended: true, got }));
        return r;
    };

    it('gives the bytes that came while nobody read, in their order, at once', async () => {
        port.send([1, 2]);
        port.send([3]);
        await settle();
        const r = reading(10, 100);
        await settle();
        assert.deepEqual([...r.got], [1, 2, 3]);
        // At most `max`, the rest for the next read.
        port.send([4, 5, 6]);
        await settle();
        assert.deepEqual([...(await line.read(2, 100))], [4, 5]);
        assert.deepEqual([...(await line.read(2, 100))], [6]);
    });

    it('ends a read whose wait ran out at its end, neither before nor after', async () => {
        const cases = [
            { name: 'one wait alone', waits: [100] },
            // The timer of the long wait is due later than the short one's end: it is set anew.
            { name: 'a short wait after a long one', waits: [250, 20] },
            // The timer of the short wait comes before the long one's end: it sets itself again.
            { name: 'a long wait after a short one', waits: [20, 250] },
        ];
        for (const c of cases) {
            // Every wait but the last is ended by a byte, as on a paced line.
            for (const wait of c.waits.slice(0, -1)) {
                const r = reading(10, wait);
                await pass(1);
                port.send([7]);
                await settle();
                assert.ok(r.ended, c.name);
            }
            const wait = c.waits.at(-1);
            const r = reading(10, wait);
            await pass(wait - 1);
            assert.equal(r.ended, false, `${c.name}: not before its end`);
            await pass(1);
            assert.equal(r.ended, true, `${c.name}: at its end`);
            assert.equal(r.got, null, `${c.name}: a quiet line`);
        }
    });

    it('ends a waiting read as a failure when the port is lost, and every read after it', async () => {
        const r = reading(10, 1000);
        port.pull();
        await settle();
        assert.deepEqual([r.ended, r.got], [true, false]);
        assert.equal(line.works(), false);
        assert.equal(await line.read(10, 1000), false);
        assert.equal(await line.write(new Uint8Array([1])), false);
    });

    it('writes a frame in one write', async () => {
        assert.equal(await line.write(new Uint8Array([0x55, 0xaa, 1, 2, 3, 4])), true);
        assert.deepEqual(port.written, [[0x55, 0xaa, 1, 2, 3, 4]]);
    });
});

describe('an open the browser refused', () => {
    it('is told by why, as the engine takes it: a port held elsewhere is busy', async () => {
        const cases = [
            // Another tab or program holds the port.
            { error: new DOMException('Failed to open serial port.', 'NetworkError'), kind: OPEN_FAILURE.busy },
            { error: new DOMException('The port is already open.', 'InvalidStateError'), kind: OPEN_FAILURE.busy },
            { error: new DOMException('Access denied.', 'SecurityError'), kind: OPEN_FAILURE.notAllowed },
            { error: new TypeError('Requested baud rate must be greater than zero.'), kind: OPEN_FAILURE.other },
            { error: null, kind: OPEN_FAILURE.gone },
        ];
        for (const c of cases) {
            const line = new SerialLine();
            if (c.error) {
                line.use({ open: async () => { throw c.error; } });
            }
            assert.equal(await line.open(), false, c.error?.name ?? 'no port');
            assert.equal(line.errorKind(), c.kind, c.error?.name ?? 'no port');
            assert.equal(line.works(), false);
        }
    });
});
