// The Shell tab's key bar: the bytes each of its keys puts into the terminal, and what the
// modifiers latched on the bar do to the next character typed. The sequences are xterm's, which
// is what the shell's TERM names.

import { Modifier } from './protocol_schema.js';

const cursorFinal = { up: 'A', down: 'B', right: 'C', left: 'D' };

// xterm's modifier parameter in CSI 1;<p> sequences.
function modifierParameter(modifiers) {
  let p = 1;
  if (modifiers & Modifier.shift) p += 1;
  if (modifiers & Modifier.option) p += 2;
  if (modifiers & Modifier.control) p += 4;
  return p;
}

// The control code for Ctrl plus one character, or null where there is none.
function controlCode(character) {
  if (character === ' ' || character === '@') return '\x00';
  if (character === '?') return '\x7f';
  const code = character.toUpperCase().charCodeAt(0);
  if (character.length === 1 && code >= 0x40 && code <= 0x5f) return String.fromCharCode(code & 0x1f);
  return null;
}

// The bytes for a named key of the bar. `applicationCursor` is the terminal's DECCKM mode, set
// by full-screen programs such as vim and htop, under which arrows are sent as SS3 sequences.
export function bytesForKey(name, modifiers = 0, applicationCursor = false) {
  const final = cursorFinal[name];
  if (final) {
    const p = modifierParameter(modifiers);
    if (p > 1) return `\x1b[1;${p}${final}`;
    return (applicationCursor ? '\x1bO' : '\x1b[') + final;
  }
  const meta = modifiers & Modifier.option ? '\x1b' : '';
  if (name === 'escape') return meta + '\x1b';
  if (name === 'tab') return modifiers & Modifier.shift ? '\x1b[Z' : meta + '\t';
  return null;
}

// Typed text with the latched modifiers applied: Ctrl turns a single character into its
// control code, Alt sends ESC before it. Longer text (a paste, a word from the phone's
// suggestions) goes as it is.
export function withModifiers(text, modifiers) {
  if (!modifiers || typeof text !== 'string' || [...text].length !== 1) return text;
  let out = text;
  if (modifiers & Modifier.control) out = controlCode(text) ?? text;
  if (modifiers & Modifier.option) out = '\x1b' + out;
  return out;
}
