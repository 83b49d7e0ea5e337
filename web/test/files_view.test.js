import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AgentConnection } from '../src/connection.js';
import { FilesChannel, decodeData, encodeData } from '../src/files_protocol.js';
import { formatSize, joinPath, parentOf } from '../src/files_view.js';

test('paths go up to the root and join without doubled slashes', () => {
  for (const [path, parent] of [['/home/ann/Docs', '/home/ann'], ['/home/ann/Docs/', '/home/ann'],
    ['/home', '/'], ['/', '/']]) {
    assert.equal(parentOf(path), parent, path);
  }
  assert.equal(joinPath('/', 'etc'), '/etc');
  assert.equal(joinPath('/home/ann', 'a b.txt'), '/home/ann/a b.txt');
});

test('sizes read as a person reads them', () => {
  for (const [bytes, text] of [[0, '0 B'], [999, '999 B'], [1000, '1.0 KB'], [3145728, '3.1 MB'],
    [52428800, '52 MB'], [5e12, '5.0 TB']]) {
    assert.equal(formatSize(bytes), text, String(bytes));
  }
});

test('a data frame carries its id big-endian and survives a trip', () => {
  const payload = encodeData(0x01020304, new Uint8Array([9, 8, 7]));
  assert.deepEqual([...payload], [1, 2, 3, 4, 9, 8, 7]);
  const decoded = decodeData(payload);
  assert.equal(decoded.id, 0x01020304);
  assert.deepEqual([...decoded.bytes], [9, 8, 7]);
  assert.equal(decodeData(new Uint8Array([1, 2, 3])), null);
});

// The connection asks for the extension, learns what was granted, and hands on frames of the
// extension's channel that the base protocol would drop.
test('the connection asks for files and passes the download channel on', () => {
  let socket;
  const frames = [];
  const connection = new AgentConnection({
    url: 'ws://agent/', token: 'secret-token', clientName: 'page',
    features: ['files'], channels: [FilesChannel.download],
    onFrame: (f) => frames.push(f),
    makeSocket: () => {
      socket = { sent: [], send(d) { this.sent.push(d); }, close() {} };
      return socket;
    },
    timers: { set: () => 0, clear: () => {}, now: () => 0 },
  });
  connection.start();
  socket.onopen();
  assert.deepEqual(JSON.parse(socket.sent[0]).features, ['files']);
  socket.onmessage({ data: JSON.stringify({ type: 'auth_ok', hostname: 'box', version: '1', features: ['files'] }) });
  assert.deepEqual(connection.granted, ['files']);
  socket.onmessage({ data: new Uint8Array([FilesChannel.download, 0, 0, 0, 5, 42]).buffer });
  socket.onmessage({ data: new Uint8Array([99, 1]).buffer });  // no one's channel
  assert.equal(frames.length, 1);
  assert.equal(frames[0].channel, FilesChannel.download);
  assert.deepEqual([...frames[0].payload], [0, 0, 0, 5, 42]);
});
