// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the browser's own serial layer (navigator.serial and SerialPort), injected into the page
// before it loads. It carries the port's bytes over a WebSocket to bridge.mjs, which holds kiwel-sim's
// pseudo-terminal; everything above this layer (the page, its scripts, the engine) is the real one.
//
// It behaves as Chromium's does where the page can tell: requestPort() needs a user's gesture and
// remembers the grant (in localStorage, per origin, as the browser keeps it); getPorts() gives the granted
// port while its cable is in; open() takes only the options a real port takes; a pulled cable errors the
// open streams with a NetworkError and fires 'disconnect', its return fires 'connect'.
// A port another tab holds is refused by the bridge, and open() rejects as the browser's does, with a
// NetworkError. What the page did is kept in window.__serialStandIn (the options of every open); a test
// that sets its `refuseOpen` to {name, message} has every open rejected with that DOMException.
function installSerialStandIn(bridgeUrl) {
    'use strict';
    const GRANT_KEY = '__serialStandInGrant';
    const record = { opens: [], signals: [], refuseOpen: null };
    let present = false;
    let presentKnown;
    const known = new Promise((resolve) => {
        presentKnown = resolve;
    });

    const domError = (name, message) => new DOMException(message, name);
    const hasGrant = () => localStorage.getItem(GRANT_KEY) === 'granted';

    // The one port of this machine: one object for the page's whole life, as the browser gives.
    class SerialPort extends EventTarget {
        #socket = null;
        #readable = null;
        #writable = null;
        #readController = null;
        #writeController = null;
        #state = 'closed';

        get connected() {
            return present;
        }

        get readable() {
            return this.#readable;
        }

        get writable() {
            return this.#writable;
        }

        getInfo() {
            return { usbVendorId: 0x1209, usbProductId: 0x0001 };
        }

        async open(options) {
            if (options === undefined || options === null || options.baudRate === undefined) {
                throw new TypeError("Failed to execute 'open' on 'SerialPort': required member baudRate is undefined.");
            }
            const o = {
                baudRate: options.baudRate,
                dataBits: options.dataBits ?? 8,
                parity: options.parity ?? 'none',
                stopBits: options.stopBits ?? 1,
                bufferSize: options.bufferSize ?? 255,
                flowControl: options.flowControl ?? 'none',
            };
            record.opens.push({ ...o });
            if (!Number.isInteger(o.baudRate) || o.baudRate <= 0) {
                throw new TypeError('Requested baud rate must be greater than zero.');
            }
            if (o.dataBits !== 7 && o.dataBits !== 8) {
                throw new TypeError('Requested number of data bits must be 7 or 8.');
            }
            if (o.stopBits !== 1 && o.stopBits !== 2) {
                throw new TypeError('Requested number of stop bits must be 1 or 2.');
            }
            if (!['none', 'even', 'odd'].includes(o.parity)) {
                throw new TypeError(`The provided value '${o.parity}' is not a valid enum value of type ParityType.`);
            }
            if (!['none', 'hardware'].includes(o.flowControl)) {
                throw new TypeError(
                    `The provided value '${o.flowControl}' is not a valid enum value of type FlowControlType.`);
            }
            if (!Number.isInteger(o.bufferSize) || o.bufferSize <= 0) {
                throw new TypeError('Requested buffer size must be greater than zero.');
            }
            if (this.#state !== 'closed') {
                throw domError('InvalidStateError', 'The port is already open.');
            }
            if (record.refuseOpen) {
                throw domError(record.refuseOpen.name, record.refuseOpen.message);
            }
            this.#state = 'opening';
            const query = new URLSearchParams({
                baudRate: o.baudRate, dataBits: o.dataBits, parity: o.parity, stopBits: o.stopBits,
            });
            const socket = new WebSocket(`${bridgeUrl}/port?${query}`);
            socket.binaryType = 'arraybuffer';
            try {
                await new Promise((resolve, reject) => {
                    socket.onmessage = (e) => (typeof e.data === 'string' ? resolve() : undefined);
                    socket.onclose = () => reject(domError('NetworkError', 'Failed to open serial port.'));
                });
            } catch (e) {
                this.#state = 'closed';
                throw e;
            }
            this.#socket = socket;
            this.#state = 'opened';
            this.#readable = new ReadableStream({
                type: 'bytes',
                start: (controller) => {
                    this.#readController = controller;
                },
                cancel: () => {
                    this.#readable = null;
                    this.#readController = null;
                },
            });
            this.#writable = new WritableStream({
                start: (controller) => {
                    this.#writeController = controller;
                },
                write: (chunk) => {
                    if (!ArrayBuffer.isView(chunk) && !(chunk instanceof ArrayBuffer)) {
                        throw new TypeError('Chunk must be an ArrayBuffer or an ArrayBufferView.');
                    }
                    if (this.#socket !== socket || socket.readyState !== WebSocket.OPEN) {
                        throw domError('NetworkError', 'The device has been lost.');
                    }
                    const view = ArrayBuffer.isView(chunk)
                        ? new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength)
                        : new Uint8Array(chunk);
                    socket.send(view.slice());
                },
                abort: () => {
                    this.#writable = null;
                    this.#writeController = null;
                },
                close: () => {
                    this.#writable = null;
                    this.#writeController = null;
                },
            });
            socket.onmessage = (e) => {
                if (typeof e.data !== 'string' && this.#readController) {
                    this.#readController.enqueue(new Uint8Array(e.data));
                }
            };
            socket.onclose = () => this.#lost(socket);
        }

        // The cable went while the port was open: both streams fail as they do for a lost device.
        #lost(socket) {
            if (this.#socket !== socket) {
                return;
            }
            this.#socket = null;
            const error = domError('NetworkError', 'The device has been lost.');
            this.#readController?.error(error);
            this.#writeController?.error(error);
            this.#readable = null;
            this.#writable = null;
            this.#readController = null;
            this.#writeController = null;
        }

        async setSignals(signals) {
            if (this.#state !== 'opened') {
                throw domError('InvalidStateError', 'The port is closed.');
            }
            record.signals.push({ ...signals });
        }

        async getSignals() {
            if (this.#state !== 'opened') {
                throw domError('InvalidStateError', 'The port is closed.');
            }
            return { dataCarrierDetect: false, clearToSend: true, ringIndicator: false, dataSetReady: true };
        }

        async close() {
            if (this.#state !== 'opened') {
                throw domError('InvalidStateError', 'The port is already closed.');
            }
            // As in the browser: closing cancels the streams, which a held reader or writer forbids.
            if (this.#readable?.locked || this.#writable?.locked) {
                throw new TypeError('Cannot cancel a locked stream');
            }
            await this.#readable?.cancel();
            await this.#writable?.abort();
            const socket = this.#socket;
            this.#socket = null;
            this.#readable = null;
            this.#writable = null;
            this.#state = 'closed';
            if (socket && socket.readyState !== WebSocket.CLOSED) {
                // As in the browser, the port is closed when close() ends: another page may open it then.
                await new Promise((resolve) => {
                    socket.onclose = () => resolve();
                    socket.close();
                });
            }
        }

        async forget() {
            localStorage.removeItem(GRANT_KEY);
        }
    }

    const port = new SerialPort();

    class Serial extends EventTarget {
        async getPorts() {
            await known;
            return hasGrant() && present ? [port] : [];
        }

        async requestPort() {
            if (!navigator.userActivation.isActive) {
                throw domError('SecurityError', 'Must be handling a user gesture to show a permission request.');
            }
            await known;
            if (!present) {
                throw domError('NotFoundError', 'No port selected by the user.');
            }
            localStorage.setItem(GRANT_KEY, 'granted');
            return port;
        }
    }

    const serial = new Serial();
    // The on<event> attributes of both.
    for (const target of [serial, port]) {
        for (const type of ['connect', 'disconnect']) {
            let handler = null;
            Object.defineProperty(target, `on${type}`, {
                get: () => handler,
                set: (f) => {
                    if (handler) {
                        target.removeEventListener(type, handler);
                    }
                    handler = typeof f === 'function' ? f : null;
                    if (handler) {
                        target.addEventListener(type, handler);
                    }
                },
            });
        }
    }

    // A connect or disconnect event goes to the port and from there up to navigator.serial, its target
    // the port.
    function fire(type) {
        if (!hasGrant()) {
            return;
        }
        port.dispatchEvent(new Event(type));
        const up = new Event(type);
        Object.defineProperty(up, 'target', { value: port });
        serial.dispatchEvent(up);
    }

    // The cable's comings and goings; the first message tells what is there at the page's start, which
    // fires nothing.
    let first = true;
    const events = new WebSocket(`${bridgeUrl}/events`);
    events.onmessage = (e) => {
        const was = present;
        present = JSON.parse(e.data).present;
        presentKnown();
        if (!first && was !== present) {
            fire(present ? 'connect' : 'disconnect');
        }
        first = false;
    };
    events.onclose = () => presentKnown();

    Object.defineProperty(Navigator.prototype, 'serial', { get: () => serial, configurable: true });
    Object.defineProperty(window, 'SerialPort', { value: SerialPort, configurable: true, writable: true });
    Object.defineProperty(window, 'Serial', { value: Serial, configurable: true, writable: true });
    Object.defineProperty(window, '__serialStandIn', { value: record });
}
