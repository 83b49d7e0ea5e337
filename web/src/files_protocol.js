// The "files" extension's vocabulary for the page: message types, the two data channels and a
// data frame's layout (the transfer's id, 4 bytes big-endian, then the file's bytes). The
// agent's copy is agent/files/files_protocol.hpp; a test checks both against the schema.

export const filesFeature = 'files';

export const FilesChannel = Object.freeze({
  upload: 10,
  download: 11,
});

export const FilesType = Object.freeze({
  list: 'files_list',
  upload: 'files_upload',
  download: 'files_download',
  cancel: 'files_cancel',
  listing: 'files_listing',
  uploadReady: 'files_upload_ready',
  progress: 'files_progress',
  uploadDone: 'files_upload_done',
  downloadStart: 'files_download_start',
  downloadEnd: 'files_download_end',
  cancelled: 'files_cancelled',
  error: 'files_error',
});

// Bytes of a file per frame, and what an upload may send ahead of the agent's progress.
export const chunkSize = 128 * 1024;
export const uploadWindow = 4 * 1024 * 1024;

// A data frame's payload: the id, then the bytes (the channel byte goes in front when sent).
export function encodeData(id, bytes) {
  const out = new Uint8Array(4 + bytes.byteLength);
  new DataView(out.buffer).setUint32(0, id);
  out.set(bytes, 4);
  return out;
}

// A data frame's payload after its channel byte; null when too short.
export function decodeData(payload) {
  if (payload.byteLength < 4) return null;
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  return { id: view.getUint32(0), bytes: payload.subarray(4) };
}
