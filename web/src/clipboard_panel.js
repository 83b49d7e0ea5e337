// The computer's clipboard on the page, for an agent that granted "clipboard": the computer's
// text with a button that copies it to this device, a field whose text goes to the computer's
// clipboard (or is typed, for fields there that refuse a paste), and a paste into the screen
// view on a desktop browser, which puts this device's clipboard on the computer and pastes it.

import { Feature, Limits, Text } from './protocol_schema.js';

export const ClipboardType = Object.freeze({
  set: 'clipboard_set',
  get: 'clipboard_get',
  text: 'clipboard',
  setOk: 'clipboard_set_ok',
});

const utf8 = new TextEncoder();

// Whether `text` goes in one message: the agent refuses more, and nothing is cut short.
export function fitsClipboard(text) {
  return utf8.encode(text).length <= Limits.clipboardText.value;
}

// The paste key of this device's desktop browser: Ctrl+V, Cmd+V or Shift+Insert.
export function isPasteShortcut(e) {
  const key = (e.key || '').toLowerCase();
  if (key === 'insert') return Boolean(e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey);
  return key === 'v' && Boolean(e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
}

// Puts `text` on this device's clipboard, within the tap that asked for it. navigator.clipboard
// exists only in a secure context (https); over plain http the text is selected in `field` and
// copied from the selection, which browsers still allow in a tap. 'copied' when one of the two
// worked, 'selected' when the text is left selected for the device's own Copy.
export async function copyToDevice(text, field, env = {}) {
  const nav = env.navigator ?? globalThis.navigator;
  const doc = env.document ?? globalThis.document;
  const secure = env.secure ?? globalThis.isSecureContext;
  if (secure && nav?.clipboard?.writeText) {
    try {
      await nav.clipboard.writeText(text);
      return 'copied';
    } catch {
      // Refused (no permission): the selection below still works.
    }
  }
  field.value = text;
  field.focus();
  field.select();
  field.setSelectionRange(0, text.length);
  try {
    if (doc.execCommand('copy')) return 'copied';
  } catch {
    // Not allowed here: the text stays selected.
  }
  return 'selected';
}

export class ClipboardPanel {
  // elements: {button, menu, computer, copy, paste, send, type, state}; send(type, fields) sends
  // a message and answers false when not connected; typeText(text) types it on the computer;
  // pasteKey(message) presses the paste key there; notice(text) shows a short notice.
  constructor({ elements, send, typeText, pasteKey, notice, copy = copyToDevice }) {
    this.el = elements;
    this.send = send;
    this.typeText = typeText;
    this.pasteKey = pasteKey;
    this.notice = notice;
    this.copy = copy;
    this.enabled = false;
    this.computerText = '';
    this.pendingPaste = null;  // the paste key to press once the agent holds the text
    this.sentText = null;  // the text of the last clipboard_set, until it is answered
    this.el.button.addEventListener('click', () => this.toggle());
    this.el.copy.addEventListener('click', () => this.copyComputerText());
    this.el.send.addEventListener('click', () => this.sendField());
    this.el.type.addEventListener('click', () => this.typeField());
    document.addEventListener('pointerdown', (e) => {
      if (!this.el.menu.hidden && !this.el.menu.contains(e.target) && !this.el.button.contains(e.target)) this.close();
    });
  }

  // On every new connection: whether its "auth_ok" granted the feature.
  connected(granted) {
    this.enabled = Array.isArray(granted) && granted.includes(Feature.clipboard);
    this.el.button.hidden = !this.enabled;
    this.pendingPaste = null;
    if (!this.enabled) this.close();
  }

  // `state` as the connection reports it. A page that another device displaced (or whose
  // token was refused) keeps nothing of the computer's text.
  disconnected(state) {
    this.pendingPaste = null;
    this.sentText = null;
    if (state !== 'displaced' && state !== 'rejected') return;
    this.computerText = '';
    this.show('');
    this.setState('');
    this.close();
  }

  toggle() {
    if (this.el.menu.hidden) this.openMenu();
    else this.close();
  }

  openMenu() {
    this.el.menu.hidden = false;
    this.el.button.setAttribute('aria-expanded', 'true');
    this.show(this.computerText);
  }

  close() {
    this.el.menu.hidden = true;
    this.el.button.setAttribute('aria-expanded', 'false');
  }

  setState(text) {
    this.el.state.textContent = text;
  }

  show(text) {
    this.el.computer.value = text;
    this.el.copy.disabled = text === '';
  }

  // A message of the agent; true when it was the clipboard's.
  onMessage(message) {
    if (!this.enabled) return false;
    if (message.type === ClipboardType.text) {
      this.computerText = typeof message.text === 'string' ? message.text : '';
      this.show(this.computerText);
      this.setState(this.computerText ? 'The computer copied new text.' : '');
      return true;
    }
    if (message.type === ClipboardType.setOk) {
      // The agent tells no client of its own text: this page knows it already.
      if (this.sentText !== null) {
        this.computerText = this.sentText;
        this.show(this.computerText);
      }
      this.sentText = null;
      this.setState('The computer\'s clipboard holds your text.');
      const key = this.pendingPaste;
      this.pendingPaste = null;
      if (key) this.pasteKey(key);
      return true;
    }
    if (message.type === 'error' &&
        (message.message === Text.clipboardTooLarge || message.message === Text.clipboardFailed)) {
      this.pendingPaste = null;
      this.sentText = null;
      this.setState(message.message);
      this.notice(message.message);
      return true;
    }
    return false;
  }

  async copyComputerText() {
    const result = await this.copy(this.computerText, this.el.computer);
    this.setState(result === 'copied' ? 'Copied to this device.' : 'Selected: use this device\'s Copy.');
  }

  // Sends `text` as the computer's clipboard; false when it was not sent.
  setComputerClipboard(text) {
    if (!fitsClipboard(text)) {
      this.setState(Text.clipboardTooLarge);
      this.notice(Text.clipboardTooLarge);
      return false;
    }
    if (!this.send(ClipboardType.set, { text })) return false;
    this.sentText = text;
    this.setState('Sending…');
    return true;
  }

  sendField() {
    const text = this.el.paste.value;
    if (text) this.setComputerClipboard(text);
  }

  typeField() {
    const text = this.el.paste.value;
    if (!text) return;
    this.typeText(text);
    this.setState('Typed on the computer.');
  }

  // A paste into the screen view, with the key message that would paste on the computer.
  pasteIntoScreen(text, key) {
    if (!this.enabled || !text) return false;
    if (!this.setComputerClipboard(text)) return false;
    this.pendingPaste = key;
    return true;
  }
}
