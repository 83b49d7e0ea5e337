import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bytesForKey, withModifiers } from '../src/shell_keys.js';

const ctrl = 4, alt = 2;

test('the bar\'s keys send what xterm sends, in the cursor mode the program chose', () => {
  const cases = [
    ['escape', 0, false, '\x1b'],
    ['escape', alt, false, '\x1b\x1b'],
    ['tab', 0, false, '\t'],
    ['tab', 8, false, '\x1b[Z'],
    ['up', 0, false, '\x1b[A'],
    ['left', 0, true, '\x1bOD'],  // vim and htop switch the arrows to SS3
    ['right', ctrl, false, '\x1b[1;5C'],
    ['down', ctrl, true, '\x1b[1;5B'],  // with a modifier the mode does not matter
    ['up', alt, false, '\x1b[1;3A'],
    ['home', 0, false, null],
  ];
  for (const [key, modifiers, application, bytes] of cases) {
    assert.equal(bytesForKey(key, modifiers, application), bytes, `${key} ${modifiers} ${application}`);
  }
});

test('a latched Ctrl or Alt changes one typed character, never longer text', () => {
  const cases = [
    ['c', ctrl, '\x03'],
    ['C', ctrl, '\x03'],
    ['[', ctrl, '\x1b'],
    [' ', ctrl, '\x00'],
    ['?', ctrl, '\x7f'],
    ['|', ctrl, '|'],  // no control code: the character as typed
    ['b', alt, '\x1bb'],
    ['x', ctrl | alt, '\x1b\x18'],
    ['é', alt, '\x1bé'],
    ['ls', ctrl, 'ls'],
    ['c', 0, 'c'],
  ];
  for (const [text, modifiers, bytes] of cases) assert.equal(withModifiers(text, modifiers), bytes, `${text} ${modifiers}`);
});
