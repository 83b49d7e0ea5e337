// The shell tab: xterm.js fitted to its box. Output frames are written as bytes; what the user
// types goes back as terminal input.

import { FitAddon } from '/addon-fit.mjs';
import { Terminal } from '/xterm.mjs';

// xterm.js styles its rows through <style> elements it fills at run time, which the page's
// Content-Security-Policy (no inline styles) refuses to apply. It is handed inert elements of
// another name instead, and their text is carried over into constructed style sheets, which the
// policy allows, kept in step as xterm.js changes it. The page itself makes no <style>.
const styleStandIn = 'xterm-style';

function redirectStyleElements(root) {
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (name, options) {
    const wanted = String(name).toLowerCase() === 'style' ? styleStandIn : name;
    return create.call(this, wanted, options);
  };
  const sheets = new Map();
  const sync = () => {
    for (const element of root.querySelectorAll(styleStandIn)) {
      let sheet = sheets.get(element);
      if (!sheet) {
        sheet = new CSSStyleSheet();
        sheets.set(element, sheet);
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      }
      sheet.replaceSync(element.textContent || '');
    }
    for (const [element, sheet] of sheets) {
      if (!element.isConnected) {
        document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
        sheets.delete(element);
      }
    }
  };
  new MutationObserver(sync).observe(root, { subtree: true, childList: true, characterData: true });
}

// What xterm.js says only when asked: reports of the cursor position, device attributes,
// status, modes, window sizes and keyboard flags, and the string answers (colours, settings,
// version). No key is written this way.
const answers =
  /\x1b\[[?>=]?[\d;]*(?:\$y|[Rcntx])|\x1b\[\?[\d;]*u|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[P_^X][^\x1b]*\x1b\\/g;

export class TerminalView {
  // onInput(bytes or string) for typed input; onResize(cols, rows) after every fit that changes
  // the size.
  constructor(container, { onInput, onResize }) {
    this.container = container;
    this.onInput = onInput;
    this.onResize = onResize;
    this.terminal = null;
    // The replay of a shell's recent output may still hold the questions a program asked back
    // then (an older agent keeps them); answered now, they would reach the shell as typed junk.
    // Answers are dropped while the replay is parsed.
    this.replayNext = false;
    this.replaying = false;
  }

  get isOpen() {
    return this.terminal !== null;
  }

  // Opens xterm.js in its box (the box must be visible to be measured).
  open() {
    if (this.terminal) return;
    redirectStyleElements(document.body);
    const dark = window.matchMedia('(prefers-color-scheme: dark)').matches;
    this.terminal = new Terminal({
      cursorBlink: true,
      fontSize: window.innerWidth < 480 ? 12 : 14,
      fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
      scrollback: 5000,
      theme: dark ? { background: '#000000' } : { background: '#000000', foreground: '#e7e9ee' },
    });
    this.fit = new FitAddon();
    this.terminal.loadAddon(this.fit);
    this.terminal.open(this.container);
    this.terminal.onData((data) => {
      const kept = this.replaying ? data.replace(answers, '') : data;
      if (kept) this.onInput(kept);
    });
    this.terminal.onBinary((data) => this.onInput(Uint8Array.from(data, (c) => c.charCodeAt(0))));
    this.terminal.onResize(({ cols, rows }) => this.onResize(cols, rows));
    new ResizeObserver(() => this.refit()).observe(this.container);
    this.refit();
  }

  refit() {
    if (!this.terminal || this.container.offsetParent === null) return;
    try {
      this.fit.fit();
    } catch {
      // Not measurable yet (hidden); the next resize fits.
    }
  }

  // Whether a program asked for application cursor keys (DECCKM), as vim and htop do.
  get applicationCursor() {
    return Boolean(this.terminal?.modes.applicationCursorKeysMode);
  }

  size() {
    return this.terminal ? { cols: this.terminal.cols, rows: this.terminal.rows } : { cols: 80, rows: 24 };
  }

  write(bytes) {
    if (!this.terminal) return;
    if (!this.replayNext) {
      this.terminal.write(bytes);
      return;
    }
    // xterm.js answers as it parses, and the callback comes once this write is parsed.
    this.replayNext = false;
    this.replaying = true;
    this.terminal.write(bytes, () => {
      this.replaying = false;
    });
  }

  // Clears the screen before the agent replays the shell's recent output on attaching: the
  // next write is that replay.
  reset() {
    this.terminal?.reset();
    this.replayNext = true;
  }

  focus() {
    this.terminal?.focus();
  }
}
