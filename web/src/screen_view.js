// The computer's screen on a canvas: JPEG frames decoded off the main thread with
// createImageBitmap, drawn once per animation frame, magnified and moved with the zoom
// viewport, and the pointer and touch input that acts on it.

import { TouchGestures } from './gestures.js';
import { ClientType, Limits, MouseButton } from './protocol_schema.js';
import { ZoomViewport } from './zoom_viewport.js';

export const maxStreamWidth = 1920;

// The image `width` × `height` fitted into a view of `viewW` × `viewH`, centred.
export function fitRect(width, height, viewW, viewH) {
  if (!(width > 0) || !(height > 0) || !(viewW > 0) || !(viewH > 0)) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.min(viewW / width, viewH / height);
  const w = width * scale;
  const h = height * scale;
  return { x: (viewW - w) / 2, y: (viewH - h) / 2, width: w, height: h };
}

// The widest frame worth asking for: the view in device pixels, within what the agent accepts.
export function streamWidth(cssWidth, devicePixelRatio) {
  const w = Math.round(cssWidth * (devicePixelRatio || 1));
  return Math.max(Limits.maxWidth.min, Math.min(maxStreamWidth, w));
}

export class ScreenView {
  // send(type, fields) sends a control message; mode() is 'pointer' or 'trackpad'.
  constructor(canvas, { send, mode, onFirstFrame }) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.send = send;
    this.mode = mode;
    this.onFirstFrame = onFirstFrame || (() => {});
    this.viewport = new ZoomViewport();
    this.image = null;
    this.decoding = false;
    this.pending = null;
    this.drawQueued = false;
    this.remote = null;  // the display's size from "screen_info"
    this.held = new Set();  // mouse buttons pressed and not yet released on the computer
    this.gestures = new TouchGestures();
    this.longPressTimer = null;
    this.stats = { framesDrawn: 0, lastDrawnAt: 0, framesReceived: 0 };
    this.view = { width: 0, height: 0 };
    this.attach();
    this.resize();
  }

  // One screen frame (JPEG bytes). Frames that arrive while one decodes replace each other, so
  // a slow device shows the newest picture rather than a backlog.
  pushFrame(bytes) {
    this.stats.framesReceived++;
    if (this.decoding) {
      this.pending = bytes;
      return;
    }
    this.decode(bytes);
  }

  decode(bytes) {
    this.decoding = true;
    createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }))
      .then((bitmap) => {
        const first = this.image === null;
        if (this.image) this.image.close();
        this.image = bitmap;
        // Drawn at once rather than at the next animation frame: the compositor shows it at the
        // coming refresh either way, and waiting would add up to a refresh to every frame.
        this.draw();
        if (first) this.onFirstFrame();
      })
      .catch(() => {})  // a damaged frame: keep the last good one
      .finally(() => {
        this.decoding = false;
        const next = this.pending;
        this.pending = null;
        if (next) this.decode(next);
      });
  }

  setRemoteSize(width, height) {
    this.remote = { width, height };
  }

  clear() {
    if (this.image) this.image.close();
    this.image = null;
    this.pending = null;
    this.queueDraw();
  }

  resize() {
    const rect = this.canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    this.view = { width: rect.width, height: rect.height };
    const w = Math.max(1, Math.round(rect.width * dpr));
    const h = Math.max(1, Math.round(rect.height * dpr));
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.viewport.clamp(this.base(), this.bounds());
    this.queueDraw();
  }

  desiredWidth() {
    return streamWidth(this.view.width, window.devicePixelRatio);
  }

  base() {
    const img = this.image || this.remote;
    if (!img) return { x: 0, y: 0, width: this.view.width, height: this.view.height };
    return fitRect(img.width, img.height, this.view.width, this.view.height);
  }

  bounds() {
    return { x: 0, y: 0, width: this.view.width, height: this.view.height };
  }

  queueDraw() {
    if (this.drawQueued) return;
    this.drawQueued = true;
    requestAnimationFrame(() => {
      this.drawQueued = false;
      this.draw();
    });
  }

  draw() {
    const ctx = this.context;
    const dpr = this.canvas.width / Math.max(1, this.view.width);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#0b0c0e';
    ctx.fillRect(0, 0, this.canvas.width, this.canvas.height);
    if (!this.image) return;
    const r = this.viewport.displayedRect(this.base());
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(this.image, r.x * dpr, r.y * dpr, r.width * dpr, r.height * dpr);
    this.stats.framesDrawn++;
    this.stats.lastDrawnAt = performance.now();
  }

  // View point → fractions of the computer's display, or null off the image.
  fractions(x, y) {
    return this.viewport.normalized({ x, y }, this.base());
  }

  moveTo(x, y) {
    const f = this.fractions(x, y);
    if (!f) return false;
    this.send(ClientType.mouseMoveTo, { x: f.x, y: f.y });
    return true;
  }

  // View pixels → the computer's pixels, for relative motion and scrolling.
  remoteScale() {
    const r = this.viewport.displayedRect(this.base());
    const width = this.remote?.width || this.image?.width || r.width;
    return r.width > 0 ? width / r.width : 1;
  }

  zoomBy(factor, x, y) {
    this.viewport.zoom(factor, { x, y }, this.base(), this.bounds());
    this.queueDraw();
  }

  panBy(dx, dy) {
    this.viewport.pan({ width: dx, height: dy }, this.base(), this.bounds());
    this.queueDraw();
  }

  // Lets go of every button still held on the computer (the page lost focus mid-drag).
  releaseButtons() {
    for (const button of this.held) this.send(ClientType.mouseButton, { button, down: false });
    this.held.clear();
  }

  press(button, down) {
    if (down === this.held.has(button)) return;
    if (down) this.held.add(button);
    else this.held.delete(button);
    this.send(ClientType.mouseButton, { button, down });
  }

  attach() {
    const c = this.canvas;
    const point = (e) => {
      const r = c.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    c.addEventListener('contextmenu', (e) => e.preventDefault());

    // A mouse or pen points where it is: absolute moves, presses and releases.
    // The middle button, which the computer is never sent, moves a magnified picture.
    let panning = null;
    c.addEventListener('pointermove', (e) => {
      if (e.pointerType === 'touch') return;
      const p = point(e);
      if (panning) {
        this.panBy(p.x - panning.x, p.y - panning.y);
        panning = p;
        return;
      }
      this.moveTo(p.x, p.y);
    });
    c.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'touch') return;
      if (e.button === 1) {
        e.preventDefault();
        panning = point(e);
        return;
      }
      const button = e.button === 0 ? MouseButton.left : e.button === 2 ? MouseButton.right : null;
      if (!button) return;
      e.preventDefault();
      try {
        c.setPointerCapture(e.pointerId);  // a drag that leaves the canvas still ends here
      } catch {
        // Not a live pointer (a synthetic event): nothing to capture.
      }
      const p = point(e);
      if (this.moveTo(p.x, p.y)) this.press(button, true);
    });
    c.addEventListener('pointerup', (e) => {
      if (e.pointerType === 'touch') return;
      if (e.button === 1) panning = null;
      const button = e.button === 0 ? MouseButton.left : e.button === 2 ? MouseButton.right : null;
      if (button) this.press(button, false);
    });
    c.addEventListener('lostpointercapture', (e) => {
      if (e.pointerType !== 'touch') this.releaseButtons();
    });
    c.addEventListener(
      'wheel',
      (e) => {
        e.preventDefault();
        const p = point(e);
        if (e.ctrlKey) {
          // A trackpad pinch arrives as a wheel with Control.
          this.zoomBy(Math.exp(-e.deltaY / 100), p.x, p.y);
          return;
        }
        const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? this.view.height : 1;
        // Positive deltas scroll the computer's content up and to the left.
        this.send(ClientType.scroll, { dx: -e.deltaX * unit, dy: -e.deltaY * unit });
      },
      { passive: false },
    );

    const touches = (list) =>
      Array.from(list, (t) => {
        const r = c.getBoundingClientRect();
        return { id: t.identifier, x: t.clientX - r.left, y: t.clientY - r.top };
      });
    c.addEventListener(
      'touchstart',
      (e) => {
        e.preventDefault();
        this.act(this.gestures.start(touches(e.touches), e.timeStamp));
        clearTimeout(this.longPressTimer);
        if (e.touches.length === 1) {
          this.longPressTimer = setTimeout(() => this.act(this.gestures.tick(performance.now())), 520);
        }
      },
      { passive: false },
    );
    c.addEventListener(
      'touchmove',
      (e) => {
        e.preventDefault();
        const actions = this.gestures.move(touches(e.touches), e.timeStamp);
        if (actions.length) clearTimeout(this.longPressTimer);
        this.act(actions);
      },
      { passive: false },
    );
    const end = (e) => {
      e.preventDefault();
      clearTimeout(this.longPressTimer);
      this.act(this.gestures.end(touches(e.touches), e.timeStamp));
    };
    c.addEventListener('touchend', end, { passive: false });
    c.addEventListener('touchcancel', (e) => {
      clearTimeout(this.longPressTimer);
      this.act(this.gestures.cancel());
      e.preventDefault();
    });
  }

  // What a gesture does in the current mode.
  act(actions) {
    const trackpad = this.mode() === 'trackpad';
    for (const a of actions) {
      switch (a.kind) {
        case 'tap':
          if (trackpad || this.moveTo(a.x, a.y)) this.send(ClientType.click, { button: MouseButton.left, count: 1 });
          break;
        case 'twoFingerTap':
        case 'longPress':
          if (trackpad || this.moveTo(a.x, a.y)) this.send(ClientType.click, { button: MouseButton.right, count: 1 });
          break;
        case 'drag':
          if (trackpad) {
            const k = this.remoteScale() * 1.5;
            if (a.phase === 'move') this.send(ClientType.mouseMove, { dx: a.dx * k, dy: a.dy * k });
          } else if (this.viewport.isZoomed) {
            if (a.phase === 'move') this.panBy(a.dx, a.dy);
          } else if (a.phase === 'start') {
            if (this.moveTo(a.x, a.y)) this.press(MouseButton.left, true);
          } else if (a.phase === 'move') {
            this.moveTo(a.x, a.y);
          } else {
            this.press(MouseButton.left, false);
          }
          break;
        case 'scroll': {
          const k = this.remoteScale();
          this.send(ClientType.scroll, { dx: a.dx * k, dy: a.dy * k });
          break;
        }
        case 'pinch':
          this.zoomBy(a.factor, a.x, a.y);
          this.panBy(a.dx, a.dy);
          break;
      }
    }
  }
}
