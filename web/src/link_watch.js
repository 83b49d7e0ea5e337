// Whether a quiet link is still alive. A link counts as lost only when, for the whole wait, no
// message has arrived and nothing the page sent has been taken: a backlog that keeps shrinking
// means the agent is reading, only more slowly than the page writes (a large paste into a
// shell that reads slowly), and such a link is kept. A ping halfway through the wait gives an
// idle agent something to answer.

export const defaultPingAfterMs = 15000;
export const defaultLostAfterMs = 30000;

export class LinkWatch {
  constructor({ pingAfter = defaultPingAfterMs, lostAfter = defaultLostAfterMs } = {}) {
    this.pingAfter = pingAfter;
    this.lostAfter = lostAfter;
    this.reset(0, { received: 0, taken: 0, buffered: 0 });
  }

  // Starts over for a new socket. `sample` is as for check().
  reset(now, sample) {
    this.heard = now;
    this.pinged = false;
    this.last = { ...sample };
  }

  // Called now and then with the socket's counters: `received`, the messages that arrived so
  // far; `taken`, the bytes sent so far less those still buffered; `buffered`, the socket's
  // bufferedAmount. Returns 'ping' once a ping is due, 'lost' when the link counts as lost,
  // otherwise null.
  check(now, sample) {
    const arrived = sample.received !== this.last.received;
    // Bytes taken from a buffer that was empty prove nothing: the system takes them whether
    // or not anyone is at the other end.
    const drained = this.last.buffered > 0 && sample.taken > this.last.taken;
    if (arrived || drained) {
      this.heard = now;
      this.pinged = false;
    }
    this.last = { ...sample };
    const quiet = now - this.heard;
    if (quiet >= this.lostAfter) return 'lost';
    if (quiet >= this.pingAfter && !this.pinged) {
      this.pinged = true;
      return 'ping';
    }
    return null;
  }
}
