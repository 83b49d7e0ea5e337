// The browser's side of the agent's protocol: control messages as compact JSON with sorted
// keys, and channel-tagged binary frames.

import { Channel } from './protocol_schema.js';

export { Channel, Modifier } from './protocol_schema.js';

const channels = new Set(Object.values(Channel));

// One control message: members sorted by key, absent (undefined or null) values left out.
export function encodeMessage(type, fields = {}) {
  const all = { ...fields, type };
  const sorted = {};
  for (const key of Object.keys(all).sort()) {
    if (all[key] !== undefined && all[key] !== null) sorted[key] = all[key];
  }
  return JSON.stringify(sorted);
}

// A server message, or null when the text is not a JSON object with a string "type".
export function decodeMessage(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  if (typeof value.type !== 'string') return null;
  return value;
}

const utf8 = new TextEncoder();

// Channel byte followed by the payload (bytes, or a string sent as UTF-8).
export function encodeFrame(channel, payload) {
  const bytes = typeof payload === 'string' ? utf8.encode(payload) : payload;
  const frame = new Uint8Array(bytes.length + 1);
  frame[0] = channel;
  frame.set(bytes, 1);
  return frame;
}

// {channel, payload} without copying, or null for an empty frame or an unknown channel.
export function decodeFrame(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  if (bytes.length === 0) return null;
  const channel = bytes[0];
  if (!channels.has(channel)) return null;
  return { channel, payload: bytes.subarray(1) };
}
