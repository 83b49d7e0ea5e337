import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { Channel, decodeFrame, decodeMessage, encodeFrame, encodeMessage } from '../src/protocol.js';
import { ClientType, Modifier, SpecialKey, client } from '../src/protocol_schema.js';
import { goldenCases } from './golden_cases.js';

const messages = goldenCases('messages.json');
const hex = (bytes) => Buffer.from(bytes).toString('hex');

test('the page writes each message exactly as the agent does', () => {
  for (const c of [...messages.client, ...messages.server].filter((c) => c.canonical)) {
    const { type, ...fields } = c.message;
    assert.equal(encodeMessage(type, fields), c.text, c.name);
  }
});

test('every client message the schema builds is written canonically', () => {
  const built = {
    screenStart: client.screenStart({ fps: 10, maxWidth: 1280, quality: 0.5 }),
    charKey: client.charKey({ character: 'c', modifiers: Modifier.command }),
    auth: client.auth({ token: 'abcdefgh', clientName: 'Phone' }),
    keepAwake: client.keepAwake({ on: true }),
    ping: client.ping(),
  };
  for (const [name, message] of Object.entries(built)) {
    const { type, ...fields } = message;
    assert.equal(type, ClientType[name]);
    const text = encodeMessage(type, fields);
    assert.ok(messages.client.some((c) => c.canonical && c.text === text), `${name}: ${text}`);
  }
});

test('server messages the agent sends are read; texts that are no object are not', () => {
  for (const c of messages.server.filter((c) => 'message' in c)) {
    assert.equal(decodeMessage(c.text)?.type, c.message.type, c.name);
  }
  for (const text of ['', 'not json', '[]', '"ping"', 'null', '42', '{"cols":80}', '{"type":1}']) {
    assert.equal(decodeMessage(text), null, text);
  }
});

test('binary frames', () => {
  for (const c of goldenCases('binary_frames.json').cases) {
    const frame = decodeFrame(Buffer.from(c.hex, 'hex'));
    if (c.channel === null) {
      assert.equal(frame, null, c.name);
      continue;
    }
    assert.equal(frame.channel, Channel[c.channel], c.name);
    assert.equal(hex(frame.payload), c.payload, c.name);
    assert.equal(hex(encodeFrame(frame.channel, Buffer.from(c.payload, 'hex'))), c.hex, c.name);
  }
});

test("the page's key bar names only keys and modifiers of the protocol", () => {
  const html = readFileSync(new URL('../src/index.html', import.meta.url), 'utf8');
  const keys = [...html.matchAll(/data-key="([^"]*)"/g)].map((m) => m[1]);
  const bits = [...html.matchAll(/data-modifier="([^"]*)"/g)].map((m) => Number(m[1]));
  assert.ok(keys.length > 0 && bits.length > 0);
  for (const key of keys) assert.ok(Object.values(SpecialKey).includes(key), key);
  for (const bit of bits) assert.ok(Object.values(Modifier).includes(bit), String(bit));
});
