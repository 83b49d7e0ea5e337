import assert from 'node:assert/strict';
import { test } from 'node:test';

import { displayLabel, pickerState } from '../src/display_picker.js';

const left = { id: 7, name: 'left', width: 640, height: 800, pixel_width: 640, pixel_height: 800, main: true };
const right = { id: 9, name: 'right', width: 800, height: 600, main: false };

test('the picker shows only with two or more displays, the main one selected', () => {
  const cases = [
    ['no list', undefined, false],
    ['one display', [left], false],
    ['two displays', [left, right], true],
    ['entries without an id do not count', [left, { name: 'x' }], false],
  ];
  for (const [name, displays, visible] of cases) {
    const state = pickerState(displays, undefined);
    assert.equal(state.visible, visible, name);
    assert.equal(state.chosen, undefined, name);
  }
  const state = pickerState([left, right], undefined);
  assert.deepEqual(state.options.map((o) => o.value), ['7', '9']);
  assert.equal(state.selected, 7);
});

test('a choice lasts while its display exists; the main one is no choice at all', () => {
  assert.equal(pickerState([left, right], 9).chosen, 9);
  assert.equal(pickerState([left, right], 9).selected, 9);
  // The chosen display went away: the main display streams again.
  assert.equal(pickerState([left], 9).chosen, undefined);
  assert.equal(pickerState([left, { ...right, id: 10 }], 9).selected, 7);
  // Choosing the main display streams it as a page without a choice does.
  assert.equal(pickerState([left, right], 7).chosen, undefined);
});

test('labels give the name, the pixels where known, and the main one', () => {
  assert.equal(displayLabel(left), 'left · 640×800 · main');
  assert.equal(displayLabel(right), 'right · 800×600');
  assert.equal(displayLabel({ id: 3, width: 10, height: 20 }), 'Display 3 · 10×20');
});
