// The page: wires the connection, the screen, the keyboard, the shell and the settings together.

import { ClipboardPanel, isPasteShortcut } from './clipboard_panel.js';
import { clientName } from './client_name.js';
import { FilesChannel, filesFeature } from './files_protocol.js';
import { FilesView } from './files_view.js';
import { AgentConnection } from './connection.js';
import { DisplayPicker } from './display_picker.js';
import { messageForKey, messageForText } from './keymap.js';
import { Channel } from './protocol.js';
import { ExtensionType, Feature, ServerType, SpecialKey, Text, client } from './protocol_schema.js';
import { ScreenView } from './screen_view.js';
import { bytesForKey, withModifiers } from './shell_keys.js';
import { TerminalView } from './terminal_view.js';
import { TokenStore, takeToken } from './token_link.js';

const $ = (id) => document.getElementById(id);
const settingsKey = 'vorlane.settings';

// The remembered token lasts on this device; every token in use lasts for the tab's life, so a
// reload needs no typing and closing the tab forgets it.
const store = new TokenStore(window.localStorage);
const tabStore = new TokenStore(window.sessionStorage);
// The agent's fixed refusal stays as it is on the wire, for phones that match it; this page says
// what it means here.
const noDisplayText = 'This computer has no display the agent can use; the shell works';
const settings = loadSettings();
let connection = null;
let tab = 'screen';
let sticky = 0;  // modifiers latched on the key bar for the next key
let shellAttached = false;
let shellExited = false;
let streaming = false;
let streamedWidth = 0;
let noDisplay = false;

function loadSettings() {
  const defaults = { fps: 30, quality: 0.5, mode: 'pointer' };
  try {
    return { ...defaults, ...JSON.parse(localStorage.getItem(settingsKey) || '{}') };
  } catch {
    return defaults;
  }
}

function saveSettings() {
  try {
    localStorage.setItem(settingsKey, JSON.stringify(settings));
  } catch {
    // Settings then last for this page only.
  }
}

// Short notices for errors and events; they go by themselves.
function notice(text) {
  const item = document.createElement('div');
  item.className = 'notice';
  item.textContent = text;
  $('notices').append(item);
  setTimeout(() => item.remove(), 6000);
}

// Sends one message built by the schema's `client` functions; false when not connected.
function send(message) {
  const { type, ...fields } = message;
  return connection?.send(type, fields) ?? false;
}

function showStatus(text, kind) {
  $('status-text').textContent = text;
  $('status').className = 'status ' + (kind || '');
}

// ---- screen

const screen = new ScreenView($('screen-canvas'), {
  send: (type, fields) => connection?.send(type, fields),
  mode: () => settings.mode,
  onFirstFrame: () => ($('screen-placeholder').hidden = true),
});

// A computer without a usable display still has its shell, which the page then opens.
function showNoDisplay() {
  streaming = false;
  $('screen-placeholder').textContent = noDisplayText;
  $('screen-placeholder').hidden = false;
  if (noDisplay) return;
  noDisplay = true;
  if (tab === 'screen') selectTab('shell');
}

function displayCameBack() {
  if (!noDisplay) return;
  noDisplay = false;
  $('screen-placeholder').textContent = 'Waiting for the screen…';
  startScreen();
}

function startScreen() {
  if (!connection?.isConnected || tab !== 'screen') return;
  streamedWidth = screen.desiredWidth();
  streaming = send({
    ...client.screenStart({
      fps: Number(settings.fps),
      maxWidth: streamedWidth,
      quality: Number(settings.quality),
    }),
    display: displays.chosen,
  });
}

// Listed by the agent only to a page that asked; a new choice restarts the stream.
const displays = new DisplayPicker($('display-setting'), $('display'), () => {
  if (streaming) startScreen();
});

function stopScreen() {
  if (streaming) send(client.screenStop());
  streaming = false;
}

let resizeTimer = null;
new ResizeObserver(() => {
  screen.resize();
  clearTimeout(resizeTimer);
  // A view that grew or shrank much asks for frames of its new width.
  resizeTimer = setTimeout(() => {
    if (streaming && Math.abs(screen.desiredWidth() - streamedWidth) > 32) startScreen();
  }, 300);
}).observe($('screen'));

// ---- keyboard

function setSticky(bits) {
  sticky = bits;
  for (const b of document.querySelectorAll('[data-modifier]')) {
    b.setAttribute('aria-pressed', String((sticky & Number(b.dataset.modifier)) !== 0));
  }
}

function sendInput(message) {
  if (!message || !connection?.isConnected) return;
  send(message);
  if (sticky) setSticky(0);
}

function typingInScreen(target) {
  if (tab !== 'screen' || $('token-dialog').open) return false;
  if (target === $('typing')) return true;
  return !(target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
           target instanceof HTMLTextAreaElement || target instanceof HTMLButtonElement && target.closest('.menu'));
}

window.addEventListener('keydown', (e) => {
  if (!typingInScreen(e.target)) return;
  // Left to the browser, whose paste event then brings this device's text (see clipboard).
  if (clipboard.enabled && isPasteShortcut(e)) {
    pasteKey = messageForKey(e, sticky);
    // A paste reaches only an editable element: the off-screen field takes it.
    $('typing').focus({ preventScroll: true });
    return;
  }
  const message = messageForKey(e, sticky);
  if (!message) return;  // left to the text field's input events (IME, on-screen keyboards)
  e.preventDefault();
  sendInput(message);
});

const typing = $('typing');
typing.addEventListener('input', (e) => {
  // Composed text is sent once, at compositionend (Safari follows it with insertFromComposition).
  if (e.isComposing || e.inputType === 'insertCompositionText' || e.inputType === 'insertFromComposition') return;
  if (e.inputType === 'deleteContentBackward') sendInput(client.key({ key: SpecialKey.deleteKey, modifiers: sticky }));
  else if (e.inputType === 'insertLineBreak') sendInput(client.key({ key: SpecialKey.returnKey, modifiers: sticky }));
  else if (e.data) sendInput(messageForText(e.data, sticky));
  typing.value = '';
});
typing.addEventListener('compositionend', (e) => {
  sendInput(messageForText(e.data, sticky));
  typing.value = '';
});

for (const button of document.querySelectorAll('#screen-keys [data-key]')) {
  button.addEventListener('click', () => sendInput(client.key({ key: button.dataset.key, modifiers: sticky })));
}
for (const button of document.querySelectorAll('.keybar [data-modifier]')) {
  button.addEventListener('click', () => setSticky(sticky ^ Number(button.dataset.modifier)));
}
$('keyboard-button').addEventListener('click', () => typing.focus());
// Buttons must not keep the focus, or the keys typed next would press them.
for (const button of document.querySelectorAll('.keybar button')) {
  button.addEventListener('mousedown', (e) => e.preventDefault());
}

// Nothing stays pressed on the computer once the page is left.
function releaseEverything() {
  screen.releaseButtons();
  setSticky(0);
}
window.addEventListener('blur', releaseEverything);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) releaseEverything();
});

// ---- shell

function sendToShell(data) {
  connection?.sendFrame(Channel.ptyInput, data);
  if (sticky) setSticky(0);
}

const terminal = new TerminalView($('terminal'), {
  onInput: (data) => {
    // Ctrl or Alt latched on the key bar applies to the next character typed.
    if (sticky && typeof data === 'string') sendToShell(withModifiers(data, sticky));
    else connection?.sendFrame(Channel.ptyInput, data);
  },
  onResize: (cols, rows) => {
    if (shellAttached) send(client.ptyResize({ cols, rows }));
  },
});

function openShell() {
  if (!connection?.isConnected || shellAttached || shellExited) return;
  terminal.open();
  terminal.refit();
  terminal.reset();  // the agent replays the shell's recent output
  const { cols, rows } = terminal.size();
  shellAttached = send(client.ptyOpen({ cols, rows }));
}

for (const button of document.querySelectorAll('#shell-keys [data-key]')) {
  button.addEventListener('click', () =>
    sendToShell(bytesForKey(button.dataset.key, sticky, terminal.applicationCursor)));
}
for (const button of document.querySelectorAll('#shell-keys [data-text]')) {
  button.addEventListener('click', () => sendToShell(withModifiers(button.dataset.text, sticky)));
}

$('new-shell').addEventListener('click', () => {
  shellExited = false;
  $('shell-exited').hidden = true;
  openShell();
  terminal.focus();
});

// What the page holds, for whoever measures it (frame counts, the terminal's size).
window.vorlane = {
  screen,
  terminal,
  get connection() {
    return connection;
  },
};

// ---- files

const files = new FilesView({
  elements: {
    root: $('panel-files'),
    path: $('files-path'),
    up: $('files-up'),
    refresh: $('files-refresh'),
    list: $('files-list'),
    picker: $('files-picker'),
    transfers: $('files-transfers'),
  },
  connection: null,
  notice,
});
$('tab-files').addEventListener('click', () => selectTab('files'));

// ---- tabs

function selectTab(name) {
  tab = name;
  for (const t of ['screen', 'shell', 'files']) {
    $('tab-' + t).setAttribute('aria-selected', String(t === name));
    $('panel-' + t).hidden = t !== name;
  }
  if (name === 'files') {
    stopScreen();
    releaseEverything();
    files.open();
  } else if (name === 'shell') {
    stopScreen();
    releaseEverything();
    terminal.open();
    terminal.refit();
    openShell();
    terminal.focus();
  } else {
    screen.resize();
    startScreen();
  }
}
$('tab-screen').addEventListener('click', () => selectTab('screen'));
$('tab-shell').addEventListener('click', () => selectTab('shell'));

// ---- settings

const menu = $('settings');
$('settings-button').addEventListener('click', () => {
  menu.hidden = !menu.hidden;
  $('settings-button').setAttribute('aria-expanded', String(!menu.hidden));
  $('remember-setting').checked = store.remembered() !== null;
});
document.addEventListener('pointerdown', (e) => {
  if (!menu.hidden && !menu.contains(e.target) && e.target !== $('settings-button')) {
    menu.hidden = true;
    $('settings-button').setAttribute('aria-expanded', 'false');
  }
});
$('fps').value = String(settings.fps);
$('quality').value = String(settings.quality);
for (const input of menu.querySelectorAll('[name="touch-mode"]')) input.checked = input.value === settings.mode;
menu.addEventListener('change', (e) => {
  if (e.target.id === 'fps' || e.target.id === 'quality') {
    settings[e.target.id] = Number(e.target.value);
    saveSettings();
    if (streaming) startScreen();
  } else if (e.target.name === 'touch-mode') {
    settings.mode = e.target.value;
    saveSettings();
  } else if (e.target.id === 'remember-setting') {
    if (e.target.checked && connection) store.remember(connection.token);
    else store.forget();
  }
});
$('forget-button').addEventListener('click', () => {
  store.forget();
  tabStore.forget();
  connection?.stop();
  menu.hidden = true;
  askForToken(false);
});

$('keep-awake').addEventListener('change', (e) => {
  if (!send(client.keepAwake({ on: e.target.checked }))) e.target.checked = !e.target.checked;
});

// ---- clipboard

let pasteKey = null;
const clipboard = new ClipboardPanel({
  elements: {
    button: $('clipboard-button'), menu: $('clipboard-menu'), computer: $('clipboard-computer'),
    copy: $('clipboard-copy'), paste: $('clipboard-paste'), send: $('clipboard-send'),
    type: $('clipboard-type'), state: $('clipboard-state'),
  },
  send: (type, fields) => connection?.send(type, fields) ?? false,
  typeText: (text) => sendInput(messageForText(text)),
  pasteKey: (message) => sendInput(message),
  notice,
});
// A paste into the screen view on a desktop browser: this device's text becomes the computer's
// clipboard, and the paste key then pastes it there.
document.addEventListener('paste', (e) => {
  if (!typingInScreen(e.target) || !clipboard.enabled) return;
  const text = e.clipboardData?.getData('text/plain') ?? '';
  e.preventDefault();
  clipboard.pasteIntoScreen(text, pasteKey);
  pasteKey = null;
});

// ---- connection

function onState(state, detail) {
  if (state === 'connecting') {
    showStatus('Connecting…');
  } else if (state === 'connected') {
    showStatus(detail ? `Connected to ${detail}` : 'Connected', 'connected');
    $('displaced').hidden = true;
    $('keep-awake').disabled = false;
    clipboard.connected(connection.granted);
    shellAttached = false;
    const hasFiles = connection.granted.includes(filesFeature);
    $('tab-files').hidden = !hasFiles;
    files.setAvailable(hasFiles);
    if (tab === 'files' && !hasFiles) selectTab('screen');
    else if (tab === 'screen') startScreen();
    else if (tab === 'files') files.open();
    else openShell();
  } else {
    streaming = false;
    shellAttached = false;
    files.setAvailable(false);
    $('keep-awake').disabled = true;
    clipboard.disconnected(state);
    screen.releaseButtons();
    if (state === 'waiting') {
      showStatus(`Disconnected, trying again in ${Math.ceil(detail / 1000)} s`);
    } else if (state === 'displaced') {
      showStatus(Text.anotherDeviceConnected, 'stopped');
      $('displaced-text').textContent = `${Text.anotherDeviceConnected}.`;
      $('displaced').hidden = false;
    } else if (state === 'rejected') {
      showStatus('Token refused', 'stopped');
      store.forget();
      tabStore.forget();
      askForToken(true);
    }
  }
}

function onMessage(message) {
  if (clipboard.onMessage(message)) return;
  if (files.handle(message)) return;
  switch (message.type) {
    case ServerType.status:
      $('keep-awake').checked = Boolean(message.on);
      if (message.screen_recording === false) showNoDisplay();
      else if (message.screen_recording === true) displayCameBack();
      break;
    case ServerType.screenInfo:
      screen.setRemoteSize(message.width, message.height);
      break;
    case ExtensionType.displays:
      displays.update(message.displays);
      break;
    case ServerType.ptyExited:
      shellAttached = false;
      shellExited = true;
      $('shell-exited-text').textContent = `The shell has ended (status ${message.status ?? 0}).`;
      $('shell-exited').hidden = false;
      break;
    case ServerType.error:
      if (message.message === Text.screenRecordingNotGranted) showNoDisplay();
      else if (message.message) notice(message.message);
      break;
  }
}

function onFrame(frame) {
  if (files.handleFrame(frame)) return;
  if (frame.channel === Channel.screenFrame) {
    if (tab === 'screen') screen.pushFrame(frame.payload);
  } else if (frame.channel === Channel.ptyOutput) {
    terminal.write(frame.payload);
  }
}

$('take-over').addEventListener('click', () => {
  $('displaced').hidden = true;
  connection?.start();
});

function connect(token) {
  connection?.stop();
  tabStore.remember(token);
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  connection = new AgentConnection({
    url: `${scheme}//${location.host}/`,
    token,
    clientName: clientName(navigator.userAgent, navigator.userAgentData?.platform),
    features: [Feature.clipboard, Feature.displays, filesFeature],
    onState,
    onMessage,
    onFrame,
    channels: [FilesChannel.download],
  });
  files.setConnection(connection);
  connection.start();
}

function askForToken(refused) {
  const dialog = $('token-dialog');
  if (!refused) showStatus('Not connected', 'stopped');
  $('token-error').hidden = !refused;
  $('token-input').value = '';
  if (!dialog.open) dialog.showModal();
  $('token-input').focus();
}

$('token-form').addEventListener('submit', () => {
  const token = $('token-input').value.trim();
  if (!token) return;
  if ($('remember-input').checked) store.remember(token);
  connect(token);
});

// A page brought back from the back/forward cache has lost its socket.
window.addEventListener('pageshow', (e) => {
  if (e.persisted) connection?.reconnectNow();
});

const start = takeToken(window.location, window.history, tabStore, store);
if (start) connect(start.token);
else askForToken(false);
