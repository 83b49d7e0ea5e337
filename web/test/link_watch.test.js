import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LinkWatch } from '../src/link_watch.js';

// Plays a link second by second for two minutes; returns when the ping was due and when the
// link was given up (null: never).
function play(link) {
  const watch = new LinkWatch();
  watch.reset(0, link(0));
  let ping = null;
  for (let t = 1000; t <= 120000; t += 1000) {
    const verdict = watch.check(t, link(t));
    if (verdict === 'ping' && ping === null) ping = t;
    if (verdict === 'lost') return { ping, lost: t };
  }
  return { ping, lost: null };
}

const sample = (received, sent, buffered) => ({ received, taken: sent - buffered, buffered });

test('a link is lost only when nothing arrived and nothing sent was taken for the whole wait', () => {
  const cases = [
    ['silent, nothing waiting to go', () => sample(0, 100, 0), { ping: 15000, lost: 30000 }],
    // Typing into a dead link: the system takes every byte into an empty buffer.
    ['silent while the page keeps typing', (t) => sample(0, 100 + t, 0), { ping: 15000, lost: 30000 }],
    ['a full buffer that never moves', () => sample(0, 2e6, 1e6), { ping: 15000, lost: 30000 }],
    ['a message every 10 s', (t) => sample(Math.floor(t / 10000), 100, 0), { ping: null, lost: null }],
    ['a message after the ping', (t) => sample(t >= 20000 ? 1 : 0, 100, 0), { ping: 15000, lost: 50000 }],
    // A paste into a shell that reads slowly: the agent takes a little every few seconds.
    ['a backlog that keeps shrinking', (t) => sample(0, 2e6, 1e6 - Math.floor(t / 5000) * 1000),
     { ping: null, lost: null }],
    ['a backlog that stops shrinking at 40 s',
     (t) => sample(0, 2e6, 1e6 - Math.floor(Math.min(t, 40000) / 5000) * 1000), { ping: 55000, lost: 70000 }],
  ];
  for (const [name, link, expected] of cases) assert.deepEqual(play(link), expected, name);
});
