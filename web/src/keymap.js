// Keyboard input to control messages: named keys become "key", other keys pressed with Control,
// Alt or Super become "char_key", and plain printable input becomes "text".

import { ClientType, Modifier, SpecialKey } from './protocol_schema.js';

const namedKeys = {
  Enter: SpecialKey.returnKey,
  Tab: SpecialKey.tab,
  ' ': SpecialKey.space,
  Escape: SpecialKey.escape,
  Backspace: SpecialKey.deleteKey,
  Delete: SpecialKey.forwardDelete,
  ArrowUp: SpecialKey.up,
  ArrowDown: SpecialKey.down,
  ArrowLeft: SpecialKey.left,
  ArrowRight: SpecialKey.right,
  Home: SpecialKey.home,
  End: SpecialKey.end,
  PageUp: SpecialKey.pageUp,
  PageDown: SpecialKey.pageDown,
};

export function modifiersOf(event) {
  let bits = 0;
  if (event.metaKey) bits |= Modifier.command;
  if (event.altKey) bits |= Modifier.option;
  if (event.ctrlKey) bits |= Modifier.control;
  if (event.shiftKey) bits |= Modifier.shift;
  return bits;
}

function isOneCharacter(text) {
  return typeof text === 'string' && text.length > 0 && [...text].length === 1;
}

// The message for one keydown, or null when the key sends nothing (a modifier alone, a key the
// protocol has no name for, IME composition). `sticky` holds modifiers latched on the key bar.
export function messageForKey(event, sticky = 0) {
  if (event.isComposing || event.key === 'Process' || event.key === 'Dead') return null;
  // AltGr arrives as Control+Alt but types a character of its own.
  const altGraph = typeof event.getModifierState === 'function' && event.getModifierState('AltGraph');
  let modifiers = modifiersOf(event) | sticky;
  if (altGraph) modifiers &= ~(Modifier.control | Modifier.option);

  const named = namedKeys[event.key];
  if (named) return { type: ClientType.key, key: named, modifiers };
  if (!isOneCharacter(event.key)) return null;

  const chord = modifiers & (Modifier.command | Modifier.option | Modifier.control);
  if (!chord) return { type: ClientType.text, text: event.key };
  // With Alt some systems report the character Alt would type; the key itself is meant.
  let character = event.key;
  const code = /^Key([A-Z])$/.exec(event.code || '') || /^Digit([0-9])$/.exec(event.code || '');
  if (code && modifiers & Modifier.option) character = code[1].toLowerCase();
  if (modifiers & Modifier.shift) character = character.toUpperCase();
  return { type: ClientType.charKey, text: character, modifiers };
}

// Text from the on-screen keyboard or an IME. With modifiers latched, a single character is a
// shortcut instead of text.
export function messageForText(text, sticky = 0) {
  if (!text) return null;
  if (sticky && isOneCharacter(text)) {
    if (text === ' ') return { type: ClientType.key, key: SpecialKey.space, modifiers: sticky };
    if (text === '\n') return { type: ClientType.key, key: SpecialKey.returnKey, modifiers: sticky };
    return { type: ClientType.charKey, text, modifiers: sticky };
  }
  return { type: ClientType.text, text };
}
