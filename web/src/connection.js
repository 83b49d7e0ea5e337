// One WebSocket to the agent that served this page: authenticates, reports its state, and
// comes back after a dropped connection with growing delays, or after a link that went quiet
// (see LinkWatch). It never comes back after the agent said another device took over, or after
// a wrong token.

import { reconnectDelay } from './backoff.js';
import { LinkWatch } from './link_watch.js';
import { decodeFrame, decodeMessage, encodeFrame, encodeMessage } from './protocol.js';
import { ClientType, ServerType, Text, client } from './protocol_schema.js';

const utf8 = new TextEncoder();
// How often the link's counters are looked at; the waits themselves are LinkWatch's.
const watchPeriodMs = 1000;
const sleepGapMs = 5 * watchPeriodMs;

// States reported to onState: 'connecting', 'connected' (detail: the computer's name),
// 'waiting' (detail: milliseconds until the next try), 'displaced', 'rejected' (wrong token).
export class AgentConnection {
  constructor({ url, token, clientName, features, onState, onMessage, onFrame, makeSocket, timers, watch }) {
    this.url = url;
    this.token = token;
    this.clientName = clientName;
    // Extensions asked for in "auth"; without any the page speaks the original protocol.
    this.features = features && features.length ? [...features] : undefined;
    this.onState = onState || (() => {});
    this.onMessage = onMessage || (() => {});
    this.onFrame = onFrame || (() => {});
    // Seams for tests: the socket class and the clock.
    this.makeSocket = makeSocket || ((u) => new WebSocket(u));
    this.timers = {
      set: (f, ms) => setTimeout(f, ms),
      clear: (t) => clearTimeout(t),
      now: () => performance.now(),
      ...timers,
    };
    this.watch = watch || new LinkWatch();
    this.watchTimer = null;
    this.received = 0;
    this.sentBytes = 0;
    this.attempt = 0;
    this.socket = null;
    this.retry = null;
    this.stopped = false;
    this.authenticated = false;
  }

  start() {
    this.stopped = false;
    this.open();
  }

  // Ends the connection for good (until start() is called again).
  stop() {
    this.stopped = true;
    if (this.retry !== null) this.timers.clear(this.retry);
    this.retry = null;
    this.stopWatching();
    const socket = this.socket;
    this.socket = null;
    if (socket) socket.close();
  }

  // Try now instead of waiting out the delay.
  reconnectNow() {
    if (this.retry !== null) this.timers.clear(this.retry);
    this.retry = null;
    this.stopped = false;
    if (!this.socket) this.open();
  }

  get isConnected() {
    return this.authenticated && this.socket !== null;
  }

  send(type, fields) {
    if (!this.isConnected) return false;
    this.transmit(encodeMessage(type, fields));
    return true;
  }

  sendFrame(channel, payload) {
    if (!this.isConnected) return false;
    this.transmit(encodeFrame(channel, payload));
    return true;
  }

  // bufferedAmount counts bytes, strings as UTF-8.
  transmit(data) {
    this.socket.send(data);
    this.sentBytes += typeof data === 'string' ? utf8.encode(data).length : data.byteLength;
  }

  sample() {
    const buffered = this.socket?.bufferedAmount ?? 0;
    return { received: this.received, taken: this.sentBytes - buffered, buffered };
  }

  startWatching() {
    this.stopWatching();
    let looked = this.timers.now();
    this.watch.reset(looked, this.sample());
    const tick = () => {
      this.watchTimer = null;
      if (!this.isConnected) return;
      const now = this.timers.now();
      let verdict = null;
      // A page the browser let sleep (a hidden tab, a suspended computer) was not looking, so
      // its wait starts again rather than ending at once.
      if (now - looked > sleepGapMs) this.watch.reset(now, this.sample());
      else verdict = this.watch.check(now, this.sample());
      looked = now;
      if (verdict === 'lost') {
        this.lose(this.socket);
        return;
      }
      if (verdict === 'ping') this.send(ClientType.ping);
      this.watchTimer = this.timers.set(tick, watchPeriodMs);
    };
    this.watchTimer = this.timers.set(tick, watchPeriodMs);
  }

  stopWatching() {
    if (this.watchTimer !== null) this.timers.clear(this.watchTimer);
    this.watchTimer = null;
  }

  // The socket is given up (closed by the agent, broken, or quiet for too long): try again
  // after a delay unless stopped.
  lose(socket) {
    socket.onopen = socket.onmessage = socket.onclose = null;
    socket.close();
    this.socket = null;
    this.authenticated = false;
    this.stopWatching();
    if (this.stopped) return;
    const delay = reconnectDelay(this.attempt++);
    this.onState('waiting', delay);
    this.retry = this.timers.set(() => {
      this.retry = null;
      if (!this.stopped) this.open();
    }, delay);
  }

  open() {
    this.authenticated = false;
    this.onState('connecting');
    // The agent names no subprotocol, so offering one would make the browser abort.
    const socket = this.makeSocket(this.url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      const { type, ...fields } = client.auth({
        token: this.token, clientName: this.clientName, features: this.features,
      });
      socket.send(encodeMessage(type, fields));
    };
    socket.onmessage = (event) => {
      if (this.socket !== socket) return;
      this.received++;
      if (typeof event.data === 'string') this.handleText(event.data);
      else if (this.authenticated) {
        const frame = decodeFrame(event.data);
        if (frame) this.onFrame(frame);
      }
    };
    socket.onclose = () => {
      if (this.socket === socket) this.lose(socket);
    };
    socket.onerror = () => {};  // onclose follows and decides
  }

  handleText(text) {
    const message = decodeMessage(text);
    if (!message) return;
    if (message.type === ServerType.authOK) {
      this.authenticated = true;
      this.attempt = 0;
      this.startWatching();
      this.onState('connected', message.hostname || '');
    } else if (message.type === ServerType.authFailed) {
      if (message.reason === Text.wrongToken) {
        this.stop();
        this.onState('rejected');
      }
      // "Timed out" and others: the agent closes, and onclose tries again.
    } else if (message.type === ServerType.error && message.message === Text.anotherDeviceConnected) {
      this.stop();
      this.onState('displaced');
    } else {
      this.onMessage(message);
    }
  }
}
