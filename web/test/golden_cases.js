// The protocol's golden cases, read from protocol/cases in the source tree: the same files the
// kit's tests and the Python runner read.

import { readFileSync } from 'node:fs';

export function goldenCases(name) {
  return JSON.parse(readFileSync(new URL(`../../protocol/cases/${name}`, import.meta.url), 'utf8'));
}
