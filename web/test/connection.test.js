import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AgentConnection } from '../src/connection.js';

// A socket stand-in that records what the page sends and lets the test play the agent.
class FakeSocket {
  constructor(url) {
    this.url = url;
    this.sent = [];
    this.closed = false;
    this.bufferedAmount = 0;
    this.holding = false;  // whether what is sent stays in the buffer until the test takes it
  }
  send(data) {
    this.sent.push(data);
    if (this.holding) this.bufferedAmount += typeof data === 'string' ? data.length : data.byteLength;
  }
  close() {
    this.closed = true;
  }
  open() {
    this.onopen?.();
  }
  text(object) {
    this.onmessage?.({ data: JSON.stringify(object) });
  }
  binary(bytes) {
    this.onmessage?.({ data: new Uint8Array(bytes).buffer });
  }
  drop() {
    this.onclose?.({});
  }
}

function setup(options = {}) {
  const sockets = [];
  const timers = [];
  const states = [];
  const messages = [];
  const frames = [];
  const connection = new AgentConnection({
    url: 'ws://agent:7878/',
    token: 'secret-token',
    clientName: 'Chrome on Android',
    onState: (s, d) => states.push(d === undefined ? s : [s, d]),
    onMessage: (m) => messages.push(m),
    onFrame: (f) => frames.push(f),
    makeSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    timers: {
      set: (f, ms) => timers.push({ f, ms }) - 1,
      clear: (i) => (timers[i].f = null),
      now: () => clock,
    },
    ...options,
  });
  // One armed timer at a time while connected, so firing in order keeps the clock right.
  let clock = 0;
  // Runs the earliest timer still armed (cleared ones are skipped).
  const fire = () => {
    let t = timers.shift();
    while (t && !t.f) t = timers.shift();
    clock += t.ms;
    t.f();
    return t.ms;
  };
  // Time passing with no timer run, as in a tab the browser lets sleep.
  const sleep = (ms) => (clock += ms);
  return { connection, sockets, timers, states, messages, frames, fire, sleep, clock: () => clock };
}

test('authenticates first, then reports the computer and passes messages and frames on', () => {
  const { connection, sockets, states, messages, frames } = setup();
  connection.start();
  const s = sockets[0];
  assert.equal(s.binaryType, 'arraybuffer');
  assert.equal(connection.send('ping'), false);  // nothing goes out before "auth_ok"
  s.open();
  assert.deepEqual(s.sent, ['{"client_name":"Chrome on Android","token":"secret-token","type":"auth"}']);
  s.binary([3, 0xff]);  // frames before authentication are not the agent's
  s.text({ type: 'auth_ok', hostname: 'desk', version: '1' });
  s.text({ type: 'status', on: true });
  s.binary([3, 0xff, 0xd8]);
  s.binary([9, 1]);
  assert.deepEqual(states, ['connecting', ['connected', 'desk']]);
  assert.deepEqual(messages, [{ type: 'status', on: true }]);
  assert.equal(frames.length, 1);
  assert.equal(frames[0].channel, 3);
  assert.deepEqual([...frames[0].payload], [0xff, 0xd8]);
  assert.equal(connection.send('screen_start', { fps: 30, max_width: 1280, quality: 0.5 }), true);
  assert.equal(s.sent.at(-1), '{"fps":30,"max_width":1280,"quality":0.5,"type":"screen_start"}');
  assert.equal(connection.sendFrame(2, 'ls\n'), true);
  assert.deepEqual([...s.sent.at(-1)], [2, 0x6c, 0x73, 0x0a]);
});

test('extensions are asked for in auth, again after a reconnect, and only when there are any', () => {
  for (const [features, auth] of [
    [['displays'], '{"client_name":"Chrome on Android","features":["displays"],"token":"secret-token","type":"auth"}'],
    [[], '{"client_name":"Chrome on Android","token":"secret-token","type":"auth"}'],
  ]) {
    const { connection, sockets, fire } = setup({ features });
    connection.start();
    sockets[0].open();
    sockets[0].drop();
    fire();
    sockets[1].open();
    assert.deepEqual([sockets[0].sent, sockets[1].sent], [[auth], [auth]]);
  }
});

test('a dropped connection comes back after growing delays, reset by success', () => {
  const { connection, sockets, states, fire } = setup();
  connection.start();
  sockets[0].drop();
  const first = fire();
  sockets[1].drop();
  const second = fire();
  assert.ok(first >= 800 && first <= 1200, String(first));
  assert.ok(second > first, `${second} after ${first}`);
  sockets[2].open();
  sockets[2].text({ type: 'auth_ok' });
  sockets[2].drop();
  assert.ok(fire() <= 1200);
  assert.equal(sockets.length, 4);
  assert.equal(states.filter((s) => s[0] === 'waiting').length, 3);
});

test('after "Another device connected" or a wrong token it stays away', () => {
  for (const [message, state] of [
    [{ type: 'error', message: 'Another device connected' }, 'displaced'],
    [{ type: 'auth_failed', reason: 'Wrong token' }, 'rejected'],
  ]) {
    const { connection, sockets, timers, states } = setup();
    connection.start();
    sockets[0].open();
    if (state === 'displaced') sockets[0].text({ type: 'auth_ok' });
    sockets[0].text(message);
    sockets[0].drop();
    assert.equal(states.at(-1), state);
    assert.equal(sockets[0].closed, true);
    assert.equal(timers.filter((t) => t.f).length, 0, 'no reconnection is planned');
    assert.equal(sockets.length, 1);
  }
});

test('a timed-out authentication is tried again', () => {
  const { connection, sockets, fire } = setup();
  connection.start();
  sockets[0].open();
  sockets[0].text({ type: 'auth_failed', reason: 'Timed out' });
  sockets[0].drop();
  fire();
  assert.equal(sockets.length, 2);
});

test('stop() cancels a planned reconnection', () => {
  const { connection, sockets, timers } = setup();
  connection.start();
  sockets[0].drop();
  connection.stop();
  assert.equal(timers[0].f, null);
});

// A connection that has authenticated on its first socket, `s`.
function authenticated() {
  const parts = setup();
  parts.connection.start();
  const s = parts.sockets[0];
  s.open();
  s.text({ type: 'auth_ok' });
  return { ...parts, s };
}

test('a quiet link gets a ping, is given up when that goes unanswered too, and is opened again', () => {
  const { connection, sockets, states, fire, clock, s } = authenticated();
  const pingedAt = () => (s.sent.includes('{"type":"ping"}') ? clock() : null);
  let pinged = null;
  while (states.at(-1)[0] !== 'waiting') {
    fire();
    pinged ??= pingedAt();
  }
  assert.equal(pinged, 15000);
  assert.equal(clock(), 30000);
  assert.equal(s.closed, true);
  assert.equal(connection.isConnected, false);
  fire();
  assert.equal(sockets.length, 2, 'the page connects again');
  s.text({ type: 'auth_ok' });  // the old socket has no say any more
  assert.equal(states.at(-1), 'connecting');
});

test('a page that was asleep starts its wait again instead of giving the link up', () => {
  const { states, fire, sleep, clock, s } = authenticated();
  fire();
  sleep(60000);
  fire();
  assert.equal(states.at(-1)[0], 'connected');
  const woke = clock();
  while (states.at(-1)[0] !== 'waiting') fire();
  assert.equal(clock() - woke, 30000);
  assert.equal(s.sent.filter((m) => m === '{"type":"ping"}').length, 1);
});

test('a link whose backlog drains is kept although nothing arrives', () => {
  const { connection, sockets, states, fire, clock, s } = authenticated();
  // A large paste the agent takes 4 KiB a second of, as the shell reads it.
  s.holding = true;
  connection.sendFrame(2, new Uint8Array(400000));
  while (clock() < 90000) {
    s.bufferedAmount -= 4096;
    fire();
  }
  assert.equal(states.at(-1)[0], 'connected');
  assert.equal(sockets.length, 1);
  // Then it stops being taken: lost after the whole wait.
  const stuckAt = clock();
  while (states.at(-1)[0] !== 'waiting') fire();
  assert.equal(clock() - stuckAt, 30000);
});
