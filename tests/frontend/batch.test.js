const test = require('node:test');
const assert = require('node:assert/strict');
const { batch, app } = require('./page_modules.js');

// A keyword command whose calls stay pending until the test ends them, one at a time.
function pendingCalls() {
  const open = [];
  const started = [];
  let inFlight = 0;
  let maxInFlight = 0;
  return {
    call(path) {
      started.push(path);
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      return new Promise((resolve) => open.push({ path, resolve }));
    },
    // Ends the oldest open call with `answer`.
    async end(answer) {
      const next = open.shift();
      inFlight -= 1;
      next.resolve(answer);
      await new Promise((r) => setImmediate(r));
    },
    get open() { return open.length; },
    started,
    get maxInFlight() { return maxInFlight; },
  };
}

const OK = { writefile: 'success' };
const paths = (n) => Array.from({ length: n }, (_, i) => `/img/${i}.jpg`);

test('the pool keeps at most 15 calls in flight and counts all of them', async () => {
  const cases = [[30, 15], [3, 3], [15, 15], [16, 15]];
  for (const [count, firstWave] of cases) {
    const calls = pendingCalls();
    const progress = [];
    const done = batch.runPool(paths(count), calls.call, () => false, (c) => progress.push(c.successes + c.failures));
    assert.equal(calls.open, firstWave, `${count} paths: first wave`);
    while (calls.open) await calls.end(OK);
    const result = await done;
    assert.equal(calls.maxInFlight, firstWave);
    assert.deepEqual(calls.started, paths(count), 'each path once, in order');
    assert.deepEqual(progress, Array.from({ length: count }, (_, i) => i + 1));
    assert.deepEqual([result.outcome, result.successes, result.failures], ['done', count, 0]);
  }
});

test('no path ends the batch at once with nothing counted', async () => {
  const result = await batch.runPool([], () => { throw new Error('never'); }, () => false);
  assert.deepEqual([result.outcome, result.successes, result.failures], ['done', 0, 0]);
});

test('a stop starts nothing more but still counts every call in flight', async () => {
  const calls = pendingCalls();
  let stop = false;
  let settled = false;
  const done = batch.runPool(paths(40), calls.call, () => stop).then((r) => { settled = true; return r; });
  for (let i = 0; i < 5; i += 1) await calls.end(OK);
  assert.equal(calls.started.length, 20);
  stop = true;
  await calls.end({ writefile: 'Permission denied (os error 13)' });
  assert.equal(calls.started.length, 20, 'nothing starts after the stop');
  assert.equal(settled, false, 'the batch waits for the calls in flight');
  while (calls.open) await calls.end(OK);
  const result = await done;
  assert.equal(result.outcome, 'stopped');
  assert.equal(result.reason, '用户停止处理');
  assert.equal(result.successes + result.failures, 20, 'every started call is counted once');
  assert.equal(result.failures, 1);
  assert.deepEqual(new Set(calls.started).size, 20, 'no image is called twice');
});

test('failures: counted, the first reason kept and cut to 200 units', async () => {
  const long = 'x'.repeat(250);
  const answers = [
    '账户已欠费，请联系管理员',
    null,
    { error: true, message: 'No token found' },
    { writefile: { code: 5 } },
    { writefile: long },
    OK,
  ];
  const calls = pendingCalls();
  const done = batch.runPool(paths(answers.length), calls.call, () => false);
  for (const answer of answers) await calls.end(answer);
  const result = await done;
  assert.deepEqual([result.successes, result.failures], [1, 5]);
  assert.equal(result.failureReason, '{"code":5}');
  const reasons = [[{ writefile: long }, 'x'.repeat(200)], [{ writefile: '写入失败' }, '写入失败'], [{ error: 'e' }, undefined],
    ['账户已欠费，请联系管理员', undefined], [null, undefined]];
  for (const [answer, reason] of reasons) assert.equal(batch.failureReason(answer), reason, JSON.stringify(answer));
});

test('a call that throws counts as a failure and the batch goes on', async () => {
  let n = 0;
  const result = await batch.runPool(paths(4), () => {
    n += 1;
    if (n === 2) throw new Error('boom');
    return Promise.resolve(OK);
  }, () => false);
  assert.deepEqual([result.outcome, result.successes, result.failures], ['done', 3, 1]);
});

test('the final message of a batch', () => {
  const cases = [
    [{ outcome: 'stopped', reason: '用户停止处理', successes: 5, failures: 1, failureReason: 'x' },
      ['提示!', '用户停止处理', 'warning', false]],
    [{ outcome: 'done', successes: 2, failures: 1, failureReason: 'Access is denied. (os error 5)' },
      ['写入权限不足', '批量处理完成！\n成功 2 个，失败 1 个。\n\n失败原因：Access is denied. (os error 5)\n\n点击下方链接查看解决方法。',
        'warning', true]],
    [{ outcome: 'done', successes: 2, failures: 1, failureReason: 'Read-only file system (os error 30)' },
      ['写入权限不足', '批量处理完成！\n成功 2 个，失败 1 个。\n\n失败原因：Read-only file system (os error 30)\n\n点击下方链接查看解决方法。',
        'warning', true]],
    [{ outcome: 'done', successes: 2, failures: 1, failureReason: 'bad file' },
      ['处理完成！', '批量处理完成！共成功处理 2 个项目，失败 1 个。\n\n失败原因：bad file', 'info', false]],
    [{ outcome: 'done', successes: 0, failures: 0, failureReason: undefined },
      ['处理完成！', '批量处理完成！共成功处理 0 个项目，失败 0 个。', 'info', false]],
  ];
  for (const [result, message] of cases) assert.deepEqual(batch.finalMessage(result, app.isWriteError), message);
});

test('batch titles, free beans and the command of each method', async () => {
  const titles = [[0, 0, '批量处理中英文关键词，写入英文关键词'], [0, 1, '批量处理中英文关键词，写入中文关键词'],
    [1, 1, '批量处理Getty关键词'], [2, 0, '批量提取提示词'], [3, 0, '批量处理中英文（英文强化排序）关键词，写入英文关键词'],
    [4, 1, '批量处理Getty强化排序关键词']];
  for (const [method, enorcn, title] of titles) assert.equal(batch.batchTitle(method, enorcn), title);
  const beans = [['100', '20', '30', 50], ['10', '5', '5', 0], ['', '5', '5', NaN], ['3', '0', '4', -1]];
  for (const [balance, uncounted, fee, free] of beans) assert.deepEqual(batch.freeBeans(balance, uncounted, fee), free);

  const seen = [];
  const api = {};
  for (const name of ['getNormalKeywords', 'getgettykeywords', 'getpromptkeywords', 'getnormalenhancedkeywords',
    'getgettyenhancedkeywords']) {
    api[name] = (...args) => { seen.push([name, ...args]); return Promise.resolve(OK); };
  }
  for (const method of [0, 1, 2, 3, 4]) batch.callForMethod(api, method, '/a.jpg', 1, 'pre');
  assert.equal(batch.callForMethod(api, 5, '/a.jpg', 1, 'pre'), null);
  assert.deepEqual(seen, [
    ['getNormalKeywords', '/a.jpg', 1, 'pre'],
    ['getgettykeywords', '/a.jpg', 'pre'],
    ['getpromptkeywords', '/a.jpg'],
    ['getnormalenhancedkeywords', '/a.jpg', 1, 'pre'],
    ['getgettyenhancedkeywords', '/a.jpg', 'pre'],
  ]);
  assert.deepEqual(batch.failureDetail({ error: true, message: 'No token found' }), { writefile: '', error: 'No token found' });
  assert.deepEqual(batch.failureDetail({ writefile: 'w', error: 'e' }), { writefile: 'w', error: 'e' });
  assert.deepEqual(batch.failureDetail(null), { writefile: '', error: '' });
});
