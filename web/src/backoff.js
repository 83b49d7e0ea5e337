// Reconnection delays: doubling from one second up to thirty, with a little jitter so that
// several pages do not knock at the same moment.

export function reconnectDelay(attempt, random = Math.random) {
  const base = Math.min(30000, 1000 * 2 ** Math.max(0, Math.min(attempt, 10)));
  return Math.round(base * (0.8 + 0.4 * random()));
}
