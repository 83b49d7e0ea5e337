import assert from 'node:assert/strict';
import { test } from 'node:test';

import { copyToDevice, fitsClipboard, isPasteShortcut } from '../src/clipboard_panel.js';
import { AgentConnection } from '../src/connection.js';

test('the limit counts UTF-8 bytes, not characters', () => {
  const mib = 1024 * 1024;
  assert.equal(fitsClipboard('a'.repeat(mib)), true);
  assert.equal(fitsClipboard('a'.repeat(mib + 1)), false);
  // 349525 three-byte characters and one byte make 1 MiB exactly; one more byte is too much.
  const cjk = '世'.repeat(349525);
  assert.equal(fitsClipboard(cjk + 'a'), true);
  assert.equal(fitsClipboard(cjk + 'ab'), false);
});

test('the paste keys of desktop browsers, and nothing else', () => {
  const cases = [
    [{ key: 'v', ctrlKey: true }, true],
    [{ key: 'V', metaKey: true }, true],
    [{ key: 'Insert', shiftKey: true }, true],
    [{ key: 'v' }, false],
    [{ key: 'v', ctrlKey: true, shiftKey: true }, false],  // paste as plain text elsewhere: left alone
    [{ key: 'v', ctrlKey: true, altKey: true }, false],
    [{ key: 'c', ctrlKey: true }, false],
    [{ key: 'Insert' }, false],
  ];
  for (const [event, expected] of cases) assert.equal(isPasteShortcut(event), expected, JSON.stringify(event));
});

function field() {
  return {
    value: '',
    selected: null,
    focus() {},
    select() {},
    setSelectionRange(start, end) {
      this.selected = this.value.slice(start, end);
    },
  };
}

test('copies through navigator.clipboard only in a secure context, else from a selection', async () => {
  const written = [];
  const navigator = { clipboard: { writeText: async (t) => written.push(t) } };
  const refusingDocument = { execCommand: () => false };
  const f = field();
  assert.equal(await copyToDevice('héllo', f, { navigator, document: refusingDocument, secure: true }), 'copied');
  assert.deepEqual(written, ['héllo']);
  assert.equal(f.selected, null);

  // Plain http: no navigator.clipboard use, even where the object exists.
  const commands = [];
  const copyingDocument = { execCommand: (c) => commands.push(c) > 0 };
  assert.equal(await copyToDevice('über http', f, { navigator, document: copyingDocument, secure: false }), 'copied');
  assert.deepEqual(written, ['héllo']);
  assert.deepEqual(commands, ['copy']);
  assert.equal(f.selected, 'über http');

  // Where the browser refuses even that, the text stays selected for the device's own Copy.
  const g = field();
  assert.equal(await copyToDevice('left selected', g, { navigator: {}, document: refusingDocument, secure: false }), 'selected');
  assert.equal(g.selected, 'left selected');
});

test('asks for its features in auth and keeps what auth_ok granted', () => {
  const sockets = [];
  const connection = new AgentConnection({
    url: 'ws://agent/', token: 'secret-token', clientName: 'page', features: ['clipboard'],
    makeSocket: () => {
      const s = { sent: [], send(d) { this.sent.push(d); }, close() {} };
      sockets.push(s);
      return s;
    },
    timers: { set: () => 0, clear: () => {}, now: () => 0 },
  });
  connection.start();
  sockets[0].onopen();
  assert.deepEqual(sockets[0].sent,
    ['{"client_name":"page","features":["clipboard"],"token":"secret-token","type":"auth"}']);
  sockets[0].onmessage({ data: JSON.stringify({ type: 'auth_ok', hostname: 'h', version: '1', features: ['clipboard'] }) });
  assert.deepEqual(connection.granted, ['clipboard']);
  connection.stop();
});
