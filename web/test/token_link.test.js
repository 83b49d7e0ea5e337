import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TokenStore, fragmentWithoutToken, takeToken, tokenFromFragment } from '../src/token_link.js';
import { goldenCases } from './golden_cases.js';

const links = goldenCases('browser_link.json');

test('the token comes from the fragment, percent-decoded, or not at all', () => {
  for (const { fragment, token } of links.fragments) assert.equal(tokenFromFragment(fragment), token, fragment);
  assert.equal(tokenFromFragment(undefined), null);
});

test("the page reads back the token of every link the agent builds", () => {
  for (const c of links.links) assert.equal(tokenFromFragment(new URL(c.link).hash), c.token, c.name);
});

test('only the token item leaves the fragment', () => {
  assert.equal(fragmentWithoutToken('#token=abc'), '');
  assert.equal(fragmentWithoutToken('#a=1&token=abc'), '#a=1');
});

class MemoryStorage {
  constructor() {
    this.items = new Map();
  }
  getItem(k) {
    return this.items.has(k) ? this.items.get(k) : null;
  }
  setItem(k, v) {
    this.items.set(k, String(v));
  }
  removeItem(k) {
    this.items.delete(k);
  }
}

test('a token from the link is taken out of the address bar and not stored', () => {
  const storage = new MemoryStorage();
  const calls = [];
  const history = { replaceState: (...args) => calls.push(args) };
  const result = takeToken({ pathname: '/', search: '?q=1', hash: '#token=secret12' }, history, new TokenStore(storage));
  assert.deepEqual(result, { token: 'secret12', fromLink: true });
  assert.deepEqual(calls, [[null, '', '/?q=1']]);
  assert.equal(storage.items.size, 0);
});

test('without a link the remembered token serves, and without one there is nothing', () => {
  const storage = new MemoryStorage();
  const store = new TokenStore(storage);
  const history = { replaceState: () => assert.fail('the address bar holds no token') };
  const location = { pathname: '/', search: '', hash: '' };
  assert.equal(takeToken(location, history, store), null);
  store.remember('kept-token');
  assert.deepEqual(takeToken(location, history, store), { token: 'kept-token', fromLink: false });
  store.forget();
  assert.equal(store.remembered(), null);
});

test('a store that refuses (private browsing) is survived', () => {
  const refusing = {
    getItem() { throw new Error('SecurityError'); },
    setItem() { throw new Error('QuotaExceededError'); },
    removeItem() { throw new Error('SecurityError'); },
  };
  const store = new TokenStore(refusing);
  store.remember('x');
  store.forget();
  assert.equal(store.remembered(), null);
});

test('the tab\'s token comes before the remembered one, which serves when the tab has none', () => {
  const tab = new TokenStore(new MemoryStorage());
  const device = new TokenStore(new MemoryStorage());
  const location = { pathname: '/', search: '', hash: '' };
  const history = { replaceState: () => {} };
  device.remember('device-token');
  assert.deepEqual(takeToken(location, history, tab, device), { token: 'device-token', fromLink: false });
  tab.remember('tab-token');
  assert.deepEqual(takeToken(location, history, tab, device), { token: 'tab-token', fromLink: false });
  const link = { pathname: '/', search: '', hash: '#token=link-token' };
  assert.deepEqual(takeToken(link, history, tab, device), { token: 'link-token', fromLink: true });
});
