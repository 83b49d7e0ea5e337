import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ZoomViewport } from '../src/zoom_viewport.js';

const square = { x: 0, y: 0, width: 100, height: 100 };

test('at scale 1 the image is the base and its centre is (0.5, 0.5)', () => {
  const v = new ZoomViewport();
  const base = { x: 10, y: 20, width: 300, height: 200 };
  assert.deepEqual(v.displayedRect(base), base);
  assert.deepEqual(v.normalized({ x: 160, y: 120 }, base), { x: 0.5, y: 0.5 });
});

test('zoom keeps the point under the fingers and stops at the limits', () => {
  const centre = new ZoomViewport();
  centre.zoom(2, { x: 50, y: 50 }, square, square);
  assert.equal(centre.scale, 2);
  assert.deepEqual(centre.offset, { width: 0, height: 0 });

  const corner = new ZoomViewport();
  corner.zoom(2, { x: 0, y: 0 }, square, square);
  assert.deepEqual(corner.offset, { width: 50, height: 50 });

  const far = new ZoomViewport();
  far.zoom(10, { x: 50, y: 50 }, square, square);
  assert.equal(far.scale, 5);
  far.zoom(0.01, { x: 0, y: 0 }, square, square);
  assert.equal(far.scale, 1);
  assert.deepEqual(far.offset, { width: 0, height: 0 });
});

test('factors that are not finite and positive change nothing', () => {
  for (const factor of [0, -2, Infinity, NaN]) {
    const v = new ZoomViewport(2, { width: 10, height: -10 });
    v.zoom(factor, { x: 5, y: 5 }, square, square);
    assert.deepEqual(v, new ZoomViewport(2, { width: 10, height: -10 }), String(factor));
  }
});

test('isZoomed starts just above 1.01', () => {
  assert.equal(new ZoomViewport(1.01).isZoomed, false);
  assert.equal(new ZoomViewport(1.0100001).isZoomed, true);
});

test('pan is limited so the image edges stay outside the bounds', () => {
  const v = new ZoomViewport(3);
  v.pan({ width: 500, height: -500 }, square, square);
  assert.deepEqual(v.offset, { width: 100, height: -100 });

  const wide = new ZoomViewport(1.5);
  wide.pan({ width: 100, height: 100 }, { x: 0, y: 25, width: 100, height: 50 }, square);
  assert.deepEqual(wide.offset, { width: 25, height: 0 });

  const flat = new ZoomViewport();
  flat.pan({ width: 30, height: 30 }, square, square);
  assert.deepEqual(flat.offset, { width: 0, height: 0 });
});

test('normalized takes the minimum edges and leaves out the maximum ones', () => {
  const v = new ZoomViewport();
  assert.equal(v.normalized({ x: 100, y: 50 }, square), null);
  assert.deepEqual(v.normalized({ x: 0, y: 50 }, square), { x: 0, y: 0.5 });
  assert.equal(v.normalized({ x: 0, y: 0 }, { x: 0, y: 0, width: 0, height: 10 }), null);
});

test('negative sizes count as the standardised rectangle', () => {
  const v = new ZoomViewport();
  assert.deepEqual(v.normalized({ x: 25, y: 75 }, { x: 100, y: 100, width: -100, height: -100 }), {
    x: 0.25,
    y: 0.75,
  });
});
