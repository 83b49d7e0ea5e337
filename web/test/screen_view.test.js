import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fitRect, streamWidth } from '../src/screen_view.js';

test('the frame width asked for is the view in device pixels, within 320 and 1920', () => {
  const cases = [
    [1280, 1, 1280],
    [375, 3, 1125],
    [1280, 2, 1920],  // a 2560-pixel view still asks for 1920
    [100, 1, 320],
    [414.4, 2, 829],
    [800, undefined, 800],
  ];
  for (const [css, dpr, want] of cases) assert.equal(streamWidth(css, dpr), want, `${css} × ${dpr}`);
});

test('the picture is fitted into the view, centred, or has no area', () => {
  assert.deepEqual(fitRect(1280, 800, 1280, 659), { x: (1280 - 1054.4) / 2, y: 0, width: 1054.4, height: 659 });
  assert.deepEqual(fitRect(1920, 1080, 375, 600), { x: 0, y: (600 - 210.9375) / 2, width: 375, height: 210.9375 });
  assert.deepEqual(fitRect(0, 800, 375, 600), { x: 0, y: 0, width: 0, height: 0 });
  assert.deepEqual(fitRect(1280, 800, 0, 600), { x: 0, y: 0, width: 0, height: 0 });
});
