import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TouchGestures, longPressMs } from '../src/gestures.js';

const at = (x, y, id = 0) => ({ id, x, y });
const kinds = (actions) => actions.map((a) => a.kind + (a.phase ? ':' + a.phase : ''));

test('a short touch that stays put is a tap where it began', () => {
  const g = new TouchGestures();
  g.start([at(10, 20)], 0);
  assert.deepEqual(g.move([at(14, 23)], 50), []);  // within the slop
  assert.deepEqual(g.end([], 120), [{ kind: 'tap', x: 10, y: 20 }]);
});

test('a touch held still is a long press, once, without a tap on lifting', () => {
  const g = new TouchGestures();
  g.start([at(5, 5)], 0);
  assert.deepEqual(g.tick(longPressMs - 1), []);
  assert.deepEqual(g.tick(longPressMs), [{ kind: 'longPress', x: 5, y: 5 }]);
  assert.deepEqual(g.end([], longPressMs + 200), []);
  // The machine is ready for the next gesture.
  g.start([at(1, 1)], 1000);
  assert.deepEqual(kinds(g.end([], 1050)), ['tap']);
});

test('a moving finger drags from where it began, in steps, and ends', () => {
  const g = new TouchGestures();
  g.start([at(0, 0)], 0);
  const first = g.move([at(20, 0)], 10);
  assert.deepEqual(first, [
    { kind: 'drag', phase: 'start', x: 0, y: 0, dx: 0, dy: 0 },
    { kind: 'drag', phase: 'move', x: 20, y: 0, dx: 20, dy: 0 },
  ]);
  assert.deepEqual(g.move([at(25, 5)], 20), [{ kind: 'drag', phase: 'move', x: 25, y: 5, dx: 5, dy: 5 }]);
  assert.deepEqual(g.tick(10 * longPressMs), []);  // a drag never turns into a long press
  assert.deepEqual(kinds(g.end([], 30)), ['drag:end']);
});

test('two fingers: a tap is a two-finger tap at their middle; moving together scrolls', () => {
  const tap = new TouchGestures();
  tap.start([at(0, 0)], 0);
  tap.start([at(0, 0), at(40, 0, 1)], 5);
  assert.deepEqual(tap.end([at(40, 0, 1)], 60), [{ kind: 'twoFingerTap', x: 20, y: 0 }]);
  assert.deepEqual(tap.end([], 70), []);  // the second finger lifting adds nothing

  const scroll = new TouchGestures();
  scroll.start([at(0, 0)], 0);
  scroll.start([at(0, 0), at(40, 0, 1)], 5);
  assert.deepEqual(scroll.move([at(0, 30), at(40, 30, 1)], 20), [{ kind: 'scroll', dx: 0, dy: 30 }]);
  assert.deepEqual(scroll.move([at(0, 20), at(40, 20, 1)], 30), [{ kind: 'scroll', dx: 0, dy: -10 }]);
  assert.deepEqual(scroll.end([at(40, 20, 1)], 40), []);
});

test('two fingers spreading pinch with the factor of each step', () => {
  const g = new TouchGestures();
  g.start([at(40, 50)], 0);
  g.start([at(40, 50), at(60, 50, 1)], 1);
  const [step] = g.move([at(30, 50), at(70, 50, 1)], 10);  // spread 20 → 40
  assert.equal(step.kind, 'pinch');
  assert.equal(step.factor, 2);
  assert.deepEqual([step.x, step.y, step.dx, step.dy], [50, 50, 0, 0]);
  const [next] = g.move([at(10, 50), at(90, 50, 1)], 20);  // 40 → 80
  assert.equal(next.factor, 2);
});

test('a second finger ends a drag; a third finger or a cancel sits the gesture out', () => {
  const g = new TouchGestures();
  g.start([at(0, 0)], 0);
  g.move([at(30, 0)], 5);
  assert.deepEqual(kinds(g.start([at(30, 0), at(60, 0, 1)], 10)), ['drag:end']);

  const three = new TouchGestures();
  three.start([at(0, 0)], 0);
  three.start([at(0, 0), at(10, 0, 1)], 1);
  three.start([at(0, 0), at(10, 0, 1), at(20, 0, 2)], 2);
  assert.deepEqual(three.end([at(10, 0, 1), at(20, 0, 2)], 30), []);
  assert.deepEqual(three.end([], 40), []);

  const cancelled = new TouchGestures();
  cancelled.start([at(0, 0)], 0);
  cancelled.move([at(50, 0)], 5);
  assert.deepEqual(kinds(cancelled.cancel()), ['drag:end']);
  assert.deepEqual(cancelled.end([], 10), []);
});
