// Touch gestures on the screen view, as a small state machine fed with touch points
// ({id, x, y} in view coordinates) and times in milliseconds. It says what happened; the page
// decides what that means in its mode (pointer or trackpad) and zoom.
//
// Actions: {kind: 'tap', x, y}, {kind: 'twoFingerTap', x, y}, {kind: 'longPress', x, y},
// {kind: 'drag', phase: 'start' | 'move' | 'end', x, y, dx, dy}, {kind: 'scroll', dx, dy},
// {kind: 'pinch', factor, x, y, dx, dy} (x, y: the fingers' midpoint; dx, dy: its motion).

export const longPressMs = 500;
export const slop = 10;  // view pixels a finger may wander and still tap

function mid(points) {
  return { x: (points[0].x + points[1].x) / 2, y: (points[0].y + points[1].y) / 2 };
}

function spread(points) {
  return Math.hypot(points[0].x - points[1].x, points[0].y - points[1].y);
}

export class TouchGestures {
  constructor() {
    this.state = 'idle';
  }

  // Fingers down; `touches` lists every finger now on the glass.
  start(touches, time) {
    const out = [];
    if (this.state === 'idle' && touches.length === 1) {
      this.state = 'one';
      this.origin = { x: touches[0].x, y: touches[0].y };
      this.last = this.origin;
      this.since = time;
    } else if (touches.length === 2 && (this.state === 'one' || this.state === 'drag')) {
      if (this.state === 'drag') out.push(this.dragEnd());
      this.state = 'two';
      this.twoStart = { mid: mid(touches), spread: spread(touches) };
      this.lastMid = this.twoStart.mid;
      this.lastSpread = this.twoStart.spread;
    } else if (this.state !== 'idle') {
      if (this.state === 'drag') out.push(this.dragEnd());
      this.state = 'done';  // three fingers, or a finger added mid-gesture: sit it out
    }
    return out;
  }

  move(touches, time) {
    const out = [];
    if ((this.state === 'one' || this.state === 'drag') && touches.length >= 1) {
      const p = { x: touches[0].x, y: touches[0].y };
      if (this.state === 'one') {
        if (Math.hypot(p.x - this.origin.x, p.y - this.origin.y) <= slop) return out;
        this.state = 'drag';
        out.push({ kind: 'drag', phase: 'start', x: this.origin.x, y: this.origin.y, dx: 0, dy: 0 });
      }
      out.push({ kind: 'drag', phase: 'move', x: p.x, y: p.y, dx: p.x - this.last.x, dy: p.y - this.last.y });
      this.last = p;
    } else if (['two', 'scroll', 'pinch'].includes(this.state) && touches.length >= 2) {
      const m = mid(touches);
      const s = spread(touches);
      if (this.state === 'two') {
        if (Math.abs(s - this.twoStart.spread) > slop * 1.5) this.state = 'pinch';
        else if (Math.hypot(m.x - this.twoStart.mid.x, m.y - this.twoStart.mid.y) > slop) this.state = 'scroll';
        else return out;
      }
      const dx = m.x - this.lastMid.x;
      const dy = m.y - this.lastMid.y;
      if (this.state === 'pinch') {
        const factor = this.lastSpread > 0 ? s / this.lastSpread : 1;
        out.push({ kind: 'pinch', factor, x: m.x, y: m.y, dx, dy });
      } else {
        out.push({ kind: 'scroll', dx, dy });
      }
      this.lastMid = m;
      this.lastSpread = s;
    }
    return out;
  }

  // Fingers lifted; `remaining` lists the fingers still down.
  end(remaining, time) {
    const out = [];
    if (this.state === 'one') {
      if (time - this.since >= longPressMs) out.push({ kind: 'longPress', ...this.origin });
      else out.push({ kind: 'tap', ...this.origin });
      this.state = remaining.length ? 'done' : 'idle';
    } else if (this.state === 'drag') {
      out.push(this.dragEnd());
      this.state = remaining.length ? 'done' : 'idle';
    } else if (this.state === 'two') {
      out.push({ kind: 'twoFingerTap', ...this.twoStart.mid });
      this.state = remaining.length ? 'done' : 'idle';
    } else if (remaining.length === 0) {
      this.state = 'idle';
    } else if (this.state !== 'idle') {
      this.state = 'done';
    }
    return out;
  }

  // The touch was taken away (the browser cancelled it): end a drag, tap nothing.
  cancel() {
    const out = this.state === 'drag' ? [this.dragEnd()] : [];
    this.state = 'idle';
    return out;
  }

  // Called when a finger has rested long enough: a long press fires without waiting for lift.
  tick(time) {
    if (this.state === 'one' && time - this.since >= longPressMs) {
      this.state = 'done';
      return [{ kind: 'longPress', ...this.origin }];
    }
    return [];
  }

  dragEnd() {
    return { kind: 'drag', phase: 'end', x: this.last.x, y: this.last.y, dx: 0, dy: 0 };
  }
}
