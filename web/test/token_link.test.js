import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TokenStore, browserLink, fragmentWithoutToken, takeToken, tokenFromFragment } from '../src/token_link.js';

test('the token comes from the fragment, percent-decoded, or not at all', () => {
  const cases = [
    ['#token=abcdefgh', 'abcdefgh'],
    ['token=abcdefgh', 'abcdefgh'],
    ['#token=a%2Bb%26c%3D', 'a+b&c='],
    ['#x=1&token=secret12', 'secret12'],
    ['#token=', null],
    ['#token=%20%20', null],
    ['#tok=abc', null],
    ['', null],
    ['#', null],
    [undefined, null],
  ];
  for (const [hash, expected] of cases) assert.equal(tokenFromFragment(hash), expected, String(hash));
});

test('the link builder and the fragment reader agree', () => {
  const token = 'Ab+/=&?#% 9xyz';
  const link = browserLink('192.168.1.20', 7878, token);
  assert.match(link, /^http:\/\/192\.168\.1\.20:7878\/#token=/);
  assert.equal(tokenFromFragment(new URL(link).hash), token);
  assert.equal(browserLink('fe80::1', 80, 'abcdefgh'), 'http://[fe80::1]:80/#token=abcdefgh');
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
