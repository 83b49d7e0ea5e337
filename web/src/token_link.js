// The browser link carries the pairing token in its fragment (`#token=…`), which browsers never
// send to the server. The agent builds the link (its form is in protocol/schema.json); the page
// takes the token from there and keeps it on the device only where the user asks.

const storageKey = 'vorlane.token';

// The token of a fragment such as "#token=abc" (other items may come with it, separated by
// "&"), or null.
export function tokenFromFragment(hash) {
  if (typeof hash !== 'string') return null;
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  if (!text) return null;
  const params = new URLSearchParams(text);
  const token = params.get('token');
  if (token === null) return null;
  const trimmed = token.trim();
  return trimmed ? trimmed : null;
}

// The fragment without its token item: what the address bar keeps ("" when nothing is left).
export function fragmentWithoutToken(hash) {
  const text = typeof hash === 'string' && hash.startsWith('#') ? hash.slice(1) : hash || '';
  const params = new URLSearchParams(text);
  params.delete('token');
  const rest = params.toString();
  return rest ? '#' + rest : '';
}

// Where the page keeps a remembered token; `storage` is localStorage or a stand-in.
export class TokenStore {
  constructor(storage) {
    this.storage = storage;
  }

  remembered() {
    try {
      return this.storage?.getItem(storageKey) || null;
    } catch {
      return null;  // storage refused (private mode, disabled)
    }
  }

  remember(token) {
    try {
      this.storage?.setItem(storageKey, token);
    } catch {
      // Nothing to do: the token then lasts for this page only.
    }
  }

  forget() {
    try {
      this.storage?.removeItem(storageKey);
    } catch {
      // As above.
    }
  }
}

// The token the page starts with: the link's (then removed from the address bar) before one
// kept in the first of `stores` that has one. `location` and `history` are the window's or
// stand-ins.
export function takeToken(location, history, ...stores) {
  const fromLink = tokenFromFragment(location.hash);
  if (fromLink !== null) {
    const url = location.pathname + location.search + fragmentWithoutToken(location.hash);
    history.replaceState(null, '', url);
    return { token: fromLink, fromLink: true };
  }
  for (const store of stores) {
    const kept = store.remembered();
    if (kept) return { token: kept, fromLink: false };
  }
  return null;
}
