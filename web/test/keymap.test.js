import assert from 'node:assert/strict';
import { test } from 'node:test';

import { messageForKey, messageForText } from '../src/keymap.js';

const key = (k, extra = {}) => ({ key: k, code: '', ...extra });

test('keys the protocol names become "key" with their modifiers', () => {
  const cases = [
    [key('Enter'), { type: 'key', key: 'return', modifiers: 0 }],
    [key('Backspace'), { type: 'key', key: 'delete', modifiers: 0 }],
    [key('Delete'), { type: 'key', key: 'forward_delete', modifiers: 0 }],
    [key('PageDown', { shiftKey: true }), { type: 'key', key: 'page_down', modifiers: 8 }],
    [key('ArrowLeft', { metaKey: true, altKey: true }), { type: 'key', key: 'left', modifiers: 3 }],
    [key(' '), { type: 'key', key: 'space', modifiers: 0 }],
    [key('Tab', { ctrlKey: true }), { type: 'key', key: 'tab', modifiers: 4 }],
  ];
  for (const [event, expected] of cases) assert.deepEqual(messageForKey(event), expected, event.key);
});

test('printable keys are text, with Control, Alt or Super they are shortcuts', () => {
  assert.deepEqual(messageForKey(key('a')), { type: 'text', text: 'a' });
  assert.deepEqual(messageForKey(key('A', { shiftKey: true })), { type: 'text', text: 'A' });
  assert.deepEqual(messageForKey(key('é')), { type: 'text', text: 'é' });
  assert.deepEqual(messageForKey(key('c', { ctrlKey: true })), { type: 'char_key', text: 'c', modifiers: 4 });
  assert.deepEqual(messageForKey(key('T', { ctrlKey: true, shiftKey: true })), {
    type: 'char_key',
    text: 'T',
    modifiers: 12,
  });
  // Alt on some systems reports the character it would type; the key is what is meant.
  assert.deepEqual(messageForKey(key('å', { altKey: true, code: 'KeyA' })), {
    type: 'char_key',
    text: 'a',
    modifiers: 2,
  });
});

test('latched modifiers from the key bar join the next key', () => {
  assert.deepEqual(messageForKey(key('x'), 4), { type: 'char_key', text: 'x', modifiers: 4 });
  assert.deepEqual(messageForKey(key('Escape'), 2), { type: 'key', key: 'escape', modifiers: 2 });
  assert.deepEqual(messageForText('c', 4), { type: 'char_key', text: 'c', modifiers: 4 });
  assert.deepEqual(messageForText(' ', 1), { type: 'key', key: 'space', modifiers: 1 });
  assert.deepEqual(messageForText('hello', 4), { type: 'text', text: 'hello' });
});

test('AltGr types its character instead of a Control-Alt shortcut', () => {
  const event = key('@', { ctrlKey: true, altKey: true, code: 'KeyQ', getModifierState: (m) => m === 'AltGraph' });
  assert.deepEqual(messageForKey(event), { type: 'text', text: '@' });
});

test('modifiers alone, unnamed keys and composition send nothing', () => {
  for (const event of [key('Shift', { shiftKey: true }), key('Control'), key('F5'), key('Process'),
                       key('Dead'), key('Unidentified'), key('a', { isComposing: true })]) {
    assert.equal(messageForKey(event), null, event.key);
  }
  assert.equal(messageForText(''), null);
});

test('a character beyond the basic plane is one character', () => {
  assert.deepEqual(messageForKey(key('😀')), { type: 'text', text: '😀' });
  assert.deepEqual(messageForText('😀', 4), { type: 'char_key', text: '😀', modifiers: 4 });
});
