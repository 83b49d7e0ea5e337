import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ZoomViewport } from '../src/zoom_viewport.js';
import { goldenCases } from './golden_cases.js';

const special = { nan: NaN, inf: Infinity, '-inf': -Infinity };
const number = (v) => (typeof v === 'string' ? special[v] : v);
const point = ([x, y]) => ({ x, y });
const size = ([width, height]) => ({ width, height });
const rect = ([x, y, width, height]) => ({ x, y, width, height });

// Numbers compared as values: the rules may give -0 where a case says 0, as the kit's do.
function assertSame(actual, expected, message) {
  if (expected === null || actual === null) return assert.equal(actual, expected, message);
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), message);
  for (const key of Object.keys(expected)) assert.ok(actual[key] === expected[key], `${message || ''} ${key}: ${actual[key]}`);
}

function apply(viewport, [op, ...args]) {
  if (op === 'zoom') viewport.zoom(number(args[0]), point(args[1]), rect(args[2]), rect(args[3]));
  else if (op === 'pan') viewport.pan(size(args[0]), rect(args[1]), rect(args[2]));
  else if (op === 'clamp') viewport.clamp(rect(args[0]), rect(args[1]));
  else if (op === 'reset') viewport.reset();
  else assert.fail(`unknown step ${op}`);
}

for (const c of goldenCases('zoom_viewport.json').cases) {
  test(`zoom viewport: ${c.name}`, () => {
    const v = new ZoomViewport(number(c.scale), size(c.offset));
    for (const step of c.steps) apply(v, step);
    const { expect } = c;
    if ('scale' in expect) assert.equal(v.scale, expect.scale);
    if ('offset' in expect) assertSame(v.offset, size(expect.offset));
    if ('isZoomed' in expect) assert.equal(v.isZoomed, expect.isZoomed);
    for (const r of expect.displayedRect || []) assertSame(v.displayedRect(rect(r.base)), rect(r.rect));
    for (const n of expect.normalized || []) {
      assertSame(v.normalized(point(n.point), rect(n.base)), n.is === null ? null : point(n.is), JSON.stringify(n));
    }
  });
}
