// The page side of the program's channels, run as WebKit runs it: injected into a fresh page
// whose window has the channels' message handlers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const script = fs.readFileSync(
  path.join(__dirname, '..', '..', 'src', 'platform', 'gtk', 'page_channels.js'), 'utf8');

// One load of the page: its window, and every message posted to its channels as [channel, text].
function loadPage(channelNames = ['qkInvoke']) {
  const posted = [];
  const messageHandlers = {};
  channelNames.forEach((name) => {
    messageHandlers[name] = { postMessage(text) { posted.push([name, text]); } };
  });
  const window = { webkit: { messageHandlers }, crypto: webcrypto };
  window.window = window;
  vm.runInNewContext(script, window);
  return { window, posted, channels: window.__QK_CHANNELS__ };
}

function callOf(message) {
  return message[1].slice(0, message[1].indexOf('\n'));
}

// Settled with its value, or 'pending' when it is not settled by the time queued jobs ran.
function stateOf(promise) {
  return Promise.race([
    promise.then((value) => ({ value }), (error) => ({ error })),
    new Promise((resolve) => setImmediate(() => resolve('pending'))),
  ]);
}

test('a posted message names its call and the answer settles that call alone', async () => {
  const page = loadPage(['qkInvoke', 'qkMessageBox']);
  const first = page.channels.post('qkInvoke', '{"cmd":"get_user"}');
  const second = page.channels.post('qkMessageBox', '{"kind":"alert"}');
  assert.equal(page.posted.length, 2);
  assert.equal(page.posted[0][0], 'qkInvoke');
  assert.match(page.posted[0][1], /^[0-9a-z]+-1\n\{"cmd":"get_user"\}$/);
  assert.equal(page.posted[1][0], 'qkMessageBox');
  assert.notEqual(callOf(page.posted[0]), callOf(page.posted[1]));

  page.channels.settle(callOf(page.posted[1]), '{"ok":null}');
  assert.deepEqual(await stateOf(second), { value: '{"ok":null}' });
  assert.equal(await stateOf(first), 'pending');
  page.channels.settle(callOf(page.posted[0]), '{"ok":{"email":"a@b"}}');
  page.channels.settle(callOf(page.posted[0]), '{"ok":"a second answer"}');
  assert.deepEqual(await stateOf(first), { value: '{"ok":{"email":"a@b"}}' });
});

test('answers meant for an earlier load of the page are dropped by the new one', async () => {
  const before = loadPage();
  before.channels.post('qkInvoke', 'a');
  before.channels.post('qkInvoke', 'b');
  const after = loadPage();
  const waiting = [after.channels.post('qkInvoke', 'a'), after.channels.post('qkInvoke', 'b')];
  before.posted.forEach((message) => after.channels.settle(callOf(message), '{"ok":"stale"}'));
  for (const call of waiting) assert.equal(await stateOf(call), 'pending');
  assert.notEqual(callOf(before.posted[0]), callOf(after.posted[0]));
});

test('a channel the program does not offer fails the call at once', async () => {
  const page = loadPage();
  assert.deepEqual(await stateOf(page.channels.post('qkAutomation', 'x')), { error: 'No channel qkAutomation' });
  assert.equal(page.posted.length, 0);
});

test('a page cannot replace the channels', () => {
  const page = loadPage();
  assert.throws(() => vm.runInNewContext('"use strict"; window.__QK_CHANNELS__ = {};', page.window));
  assert.equal(Object.isFrozen(page.channels), true);
});

test('outside the program the page has no channels', () => {
  const window = { crypto: webcrypto };
  window.window = window;
  vm.runInNewContext(script, window);
  assert.equal(window.__QK_CHANNELS__, undefined);
});
