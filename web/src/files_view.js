// The Files tab: a folder of the computer's, its folders to go into and back out of, files to
// download with the browser's own download, and uploads from the picker or by dropping files
// on the tab. Each transfer has a row with a progress bar and a cancel button.

import {
  FilesChannel,
  FilesType,
  chunkSize,
  decodeData,
  encodeData,
  uploadWindow,
} from './files_protocol.js';

// What the browser may hold unsent before an upload waits for its socket.
const maxBuffered = 4 * chunkSize;

// Drawn here rather than taken from an emoji font, which many systems lack.
const icons = {
  folder: 'M3 6.5A1.5 1.5 0 0 1 4.5 5h4l2 2h7A1.5 1.5 0 0 1 19 8.5v8a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 3 16.5z',
  file: 'M6.5 3h7l4 4v12.5a1.5 1.5 0 0 1-1.5 1.5h-9.5A1.5 1.5 0 0 1 5 19.5v-15A1.5 1.5 0 0 1 6.5 3zM13 3.5V8h4.5',
  other: 'M12 7a5 5 0 1 1 0 10a5 5 0 1 1 0-10z',
};

function icon(kind) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 22 22');
  svg.setAttribute('class', 'kind-icon');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', icons[kind] ?? icons.other);
  svg.append(path);
  return svg;
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function formatSize(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return unit === 0 ? `${bytes} B` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

// The folder above `path`; "/" for "/" itself.
export function parentOf(path) {
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

export function joinPath(folder, name) {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export class FilesView {
  // `connection` is the page's AgentConnection (send, sendFrame, bufferedAmount); `elements`
  // the tab's parts: root, path, up, refresh, list, picker, transfers.
  constructor({ elements, connection, notice }) {
    this.el = elements;
    this.connection = connection;
    this.notice = notice || (() => {});
    this.path = null;  // the folder shown; null until listed
    this.nextId = 1;
    this.listing = null;  // id of the listing asked for
    this.transfers = new Map();
    this.available = false;
    this.el.up.addEventListener('click', () => this.list(parentOf(this.path ?? '/')));
    this.el.refresh.addEventListener('click', () => this.list(this.path ?? ''));
    this.el.picker.addEventListener('change', () => {
      this.uploadAll(this.el.picker.files);
      this.el.picker.value = '';
    });
    const root = this.el.root;
    root.addEventListener('dragover', (e) => {
      if (!this.available || !e.dataTransfer?.types?.includes('Files')) return;
      e.preventDefault();
      root.classList.add('dropping');
    });
    root.addEventListener('dragleave', (e) => {
      if (e.target === root || !root.contains(e.relatedTarget)) root.classList.remove('dropping');
    });
    root.addEventListener('drop', (e) => {
      root.classList.remove('dropping');
      if (!this.available || !e.dataTransfer?.files?.length) return;
      e.preventDefault();
      this.uploadAll(e.dataTransfer.files);
    });
  }

  setConnection(connection) {
    this.connection = connection;
  }

  // Whether the agent granted "files" on the current connection. Transfers of a connection that
  // went are over: the agent has discarded what they left.
  setAvailable(available) {
    this.available = available;
    for (const t of this.transfers.values()) {
      if (!t.finished) this.finish(t, 'Connection lost', 'failed');
    }
  }

  // The tab was shown: list the folder, home the first time.
  open() {
    if (this.available) this.list(this.path ?? '');
  }

  send(type, fields) {
    return this.connection?.send(type, fields) ?? false;
  }

  list(path) {
    const id = this.nextId++;
    this.listing = id;
    if (!this.send(FilesType.list, { id, path })) this.showEmpty('Not connected');
  }

  // True when `message` was one of this tab's.
  handle(message) {
    if (typeof message.type !== 'string' || !message.type.startsWith('files_')) return false;
    if (message.id === this.listing) {
      if (message.type === FilesType.listing) this.showListing(message);
      else if (message.type === FilesType.error) this.showEmpty(message.message);
      return true;
    }
    const t = this.transfers.get(message.id);
    // A finished transfer keeps what it says: progress still on its way after a cancel is old.
    if (!t || t.finished) return true;
    switch (message.type) {
      case FilesType.uploadReady:
        this.pumpUpload(t);
        break;
      case FilesType.progress:
        t.acked = message.bytes;
        this.progress(t, message.bytes);
        t.wake?.();
        break;
      case FilesType.uploadDone:
        this.progress(t, t.size);
        this.finish(t, `Saved as ${baseName(message.path)}`, 'done', message.path);
        if (this.path !== null && parentOf(message.path) === this.path) this.list(this.path);
        break;
      case FilesType.downloadStart:
        t.size = message.size;
        t.progress.max = Math.max(1, message.size);
        this.progress(t, 0);
        break;
      case FilesType.downloadEnd:
        this.save(t);
        break;
      case FilesType.cancelled:
        this.finish(t, 'Cancelled', 'failed');
        break;
      case FilesType.error:
        this.finish(t, message.message, 'failed');
        break;
    }
    return true;
  }

  // True when the frame was a download's.
  handleFrame(frame) {
    if (frame.channel !== FilesChannel.download) return false;
    const data = decodeData(frame.payload);
    const t = data && this.transfers.get(data.id);
    if (!t || t.finished) return true;
    // Each message has its own buffer, so the view is kept without a copy.
    t.parts.push(data.bytes);
    t.received += data.bytes.byteLength;
    this.progress(t, t.received);
    return true;
  }

  // ---- the folder

  showListing(message) {
    this.path = message.path;
    // The path is cut at its start when long; the marks keep its slashes where they belong in
    // a box laid out right to left.
    this.el.path.textContent = `\u200e${message.path}\u200e`;
    this.el.path.title = message.path;
    this.el.up.disabled = message.path === '/';
    const list = this.el.list;
    list.replaceChildren();
    if (!message.entries.length) {
      this.showEmpty('This folder is empty');
      return;
    }
    for (const entry of message.entries) {
      const row = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = `entry ${entry.kind}`;
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = entry.name;
      const detail = document.createElement('span');
      detail.className = 'detail';
      const when = new Date(entry.mtime * 1000).toLocaleDateString();
      detail.textContent = entry.kind === 'file' ? `${formatSize(entry.size)} · ${when}` : when;
      button.append(icon(entry.kind), name, detail);
      const path = joinPath(message.path, entry.name);
      if (entry.kind === 'folder') {
        button.title = `Open folder ${entry.name}`;
        button.addEventListener('click', () => this.list(path));
      } else if (entry.kind === 'file') {
        button.title = `Download ${entry.name}`;
        button.addEventListener('click', () => this.download(path, entry.name));
      } else {
        button.disabled = true;
      }
      row.append(button);
      list.append(row);
    }
    this.el.list.scrollTop = 0;
  }

  showEmpty(text) {
    const item = document.createElement('li');
    item.className = 'empty';
    item.textContent = text;
    this.el.list.replaceChildren(item);
  }

  // ---- transfers

  addTransfer(kind, name, size) {
    const id = this.nextId++;
    const row = document.createElement('li');
    row.className = `transfer ${kind}`;
    const label = document.createElement('span');
    label.className = 'name';
    label.textContent = `${kind === 'upload' ? '↑' : '↓'} ${name}`;
    const progress = document.createElement('progress');
    progress.max = Math.max(1, size);
    progress.value = 0;
    progress.setAttribute('aria-label', `${name} progress`);
    const state = document.createElement('span');
    state.className = 'state';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'cancel';
    cancel.textContent = '✕';
    cancel.setAttribute('aria-label', `Cancel ${name}`);
    row.append(label, progress, state, cancel);
    this.el.transfers.prepend(row);
    const t = {
      id, kind, name, size, row, progress, state, cancel,
      sent: 0, acked: 0, received: 0, parts: [], finished: false, wake: null,
    };
    cancel.addEventListener('click', () => {
      if (!t.finished) {
        this.cancel(t);
      } else {
        this.transfers.delete(t.id);
        row.remove();
      }
    });
    this.transfers.set(id, t);
    this.progress(t, 0);
    return t;
  }

  progress(t, done) {
    t.progress.value = done;
    t.state.textContent = `${formatSize(done)} of ${formatSize(t.size)}`;
  }

  // `detail`, where given, is the state's title: the whole path of a saved file.
  finish(t, text, how, detail = text) {
    if (t.finished) return;
    t.finished = true;
    t.parts = [];
    t.row.classList.add(how);
    t.state.textContent = text;
    t.state.title = detail;
    // The button now takes the finished row away.
    t.cancel.setAttribute('aria-label', `Dismiss ${t.name}`);
    t.wake?.();
  }

  cancel(t) {
    if (t.finished) return;
    // Finished here at once: whatever else arrives for it is dropped. A connection that is gone
    // has cancelled it already.
    this.send(FilesType.cancel, { id: t.id });
    this.finish(t, 'Cancelled', 'failed');
  }

  download(path, name) {
    const t = this.addTransfer('download', name, 0);
    if (!this.send(FilesType.download, { id: t.id, path })) this.finish(t, 'Not connected', 'failed');
  }

  // The browser's own download of what arrived.
  save(t) {
    const url = URL.createObjectURL(new Blob(t.parts, { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = t.name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    this.progress(t, t.received);
    this.finish(t, 'Downloaded', 'done');
  }

  uploadAll(files) {
    if (!this.available) {
      this.notice('Files are not available on this connection');
      return;
    }
    for (const file of files) this.upload(file);
  }

  upload(file) {
    const t = this.addTransfer('upload', file.name, file.size);
    t.file = file;
    const request = { id: t.id, name: file.name, size: file.size };
    if (this.path !== null) request.folder = this.path;
    if (!this.send(FilesType.upload, request)) this.finish(t, 'Not connected', 'failed');
  }

  // Waits for the agent's progress or for the socket to drain, whichever comes first.
  pause(t) {
    return new Promise((resolve) => {
      const timer = setTimeout(done, 20);
      function done() {
        clearTimeout(timer);
        t.wake = null;
        resolve();
      }
      t.wake = done;
    });
  }

  async pumpUpload(t) {
    while (!t.finished && t.sent < t.size) {
      const buffered = this.connection?.bufferedAmount ?? 0;
      if (t.sent - t.acked >= uploadWindow || buffered > maxBuffered) {
        await this.pause(t);
        continue;
      }
      const end = Math.min(t.size, t.sent + chunkSize);
      const bytes = new Uint8Array(await t.file.slice(t.sent, end).arrayBuffer());
      if (t.finished) return;
      if (!this.connection?.sendFrame(FilesChannel.upload, encodeData(t.id, bytes))) {
        this.finish(t, 'Connection lost', 'failed');
        return;
      }
      t.sent = end;
    }
  }
}
