const test = require('node:test');
const assert = require('node:assert/strict');
const { app, selection } = require('./page_modules.js');

// Clicks the switches in order from the starting state; answers the final state.
function clickAll(ids) {
  return ids.reduce((state, id) => app.clickSwitch(state, id), app.startingSwitches());
}

test('the method code follows the switches', () => {
  const cases = [
    // keywordsorprompt, gettyornormal, keywordsortingenhance -> method
    [{ keywordsorprompt: '1', gettyornormal: '0', keywordsortingenhance: '0' }, 0],
    [{ keywordsorprompt: '1', gettyornormal: '1', keywordsortingenhance: '0' }, 1],
    [{ keywordsorprompt: '0', gettyornormal: '0', keywordsortingenhance: '0' }, 2],
    [{ keywordsorprompt: '0', gettyornormal: '1', keywordsortingenhance: '1' }, 2],
    [{ keywordsorprompt: '1', gettyornormal: '0', keywordsortingenhance: '1' }, 3],
    [{ keywordsorprompt: '1', gettyornormal: '1', keywordsortingenhance: '1' }, 4],
  ];
  for (const [values, method] of cases) assert.equal(app.methodCode(values), method, JSON.stringify(values));
});

test('each method costs its beans per image', () => {
  const cases = [[0, 1], [1, 2], [2, 1], [3, 2], [4, 3], ['4', 3], ['3', 2], [7, 1]];
  for (const [method, fee] of cases) assert.equal(app.feePerImage(method), fee, `method ${method}`);
  const estimates = [[10, 0, 10], [10, 4, 30], [7, 3, 14], [0, 4, 0], ['5', '1', 10]];
  for (const [count, method, fee] of estimates) assert.equal(selection.estimatedFee(count, method), fee);
});

test('switch clicks keep the switches consistent', () => {
  const cases = [
    {
      name: 'Getty while 写中 switches to 写英 and locks the language',
      clicks: ['gettyornormal2'],
      values: { gettyornormal: '1', enorcn: '0' }, locked: { enorcn2: true, gettyornormal2: false }, method: 1,
    },
    {
      name: '常规 again unlocks the language',
      clicks: ['gettyornormal2', 'gettyornormal2'],
      values: { gettyornormal: '0', enorcn: '0' }, locked: { enorcn2: false }, method: 0,
    },
    {
      name: 'a click on the locked language switch is ignored',
      clicks: ['gettyornormal2', 'enorcn2'],
      values: { gettyornormal: '1', enorcn: '0' }, locked: { enorcn2: true }, method: 1,
    },
    {
      name: '写中 chosen while Getty is off locks Getty',
      clicks: ['enorcn2', 'enorcn2'],
      values: { enorcn: '1', gettyornormal: '0' }, locked: { gettyornormal2: true }, method: 0,
    },
    {
      name: '写英 unlocks Getty',
      clicks: ['enorcn2'],
      values: { enorcn: '0' }, locked: { gettyornormal2: false }, method: 0,
    },
    {
      name: '提示词 locks the three others and gives method 2',
      clicks: ['keywordsorprompt2'],
      values: { keywordsorprompt: '0' },
      locked: { enorcn2: true, gettyornormal2: true, keywordsortingenhance2: true }, method: 2,
    },
    {
      name: 'a locked sorting switch ignores clicks under 提示词',
      clicks: ['keywordsorprompt2', 'keywordsortingenhance2'],
      values: { keywordsortingenhance: '0' }, locked: { keywordsortingenhance2: true }, method: 2,
    },
    {
      name: '关键词 unlocks them again',
      clicks: ['keywordsorprompt2', 'keywordsorprompt2'],
      values: { keywordsorprompt: '1' },
      locked: { enorcn2: false, gettyornormal2: false, keywordsortingenhance2: false }, method: 0,
    },
    {
      name: '常规 with 增强排序 is method 3',
      clicks: ['keywordsortingenhance2'],
      values: { keywordsortingenhance: '1' }, locked: {}, method: 3,
    },
    {
      name: 'Getty with 增强排序 is method 4',
      clicks: ['keywordsortingenhance2', 'gettyornormal2'],
      values: { keywordsortingenhance: '1', gettyornormal: '1', enorcn: '0' }, locked: { enorcn2: true }, method: 4,
    },
  ];
  for (const c of cases) {
    const state = clickAll(c.clicks);
    for (const [key, value] of Object.entries(c.values)) assert.equal(state.values[key], value, `${c.name}: ${key}`);
    for (const [key, value] of Object.entries(c.locked)) assert.equal(state.locked[key], value, `${c.name}: ${key} lock`);
    assert.equal(app.methodCode(state.values), c.method, `${c.name}: method`);
  }
});

test('signing in again draws the switches from the saved labels, whatever was chosen before', () => {
  const cases = [
    // clicks before, saved flags -> values, locks, method
    { clicks: ['gettyornormal2'], user: { enorcn: 1, gettyornormal: 1, keywordsorprompt: 1 },
      values: { enorcn: '1', gettyornormal: '0', keywordsorprompt: '1' }, locked: { enorcn2: false, gettyornormal2: false }, method: 0 },
    { clicks: ['keywordsorprompt2'], user: { enorcn: 0, gettyornormal: 0, keywordsorprompt: 0 },
      values: { keywordsorprompt: '1' }, locked: { enorcn2: false, gettyornormal2: false, keywordsortingenhance2: false }, method: 0 },
    { clicks: ['enorcn2', 'enorcn2'], user: {},
      values: { enorcn: '1', gettyornormal: '0' }, locked: { gettyornormal2: false }, method: 0 },
    { clicks: ['keywordsortingenhance2', 'gettyornormal2'], user: { enorcn: 1, gettyornormal: 1, keywordsorprompt: 1 },
      values: { keywordsortingenhance: '1', gettyornormal: '0' }, locked: { enorcn2: false }, method: 3 },
    { clicks: [], user: { enorcn: 2, gettyornormal: 2, keywordsorprompt: 1 },
      values: { enorcn: '0', gettyornormal: '1' }, locked: { enorcn2: true }, method: 1 },
    { clicks: [], user: { keywordsorprompt: 2 },
      values: { keywordsorprompt: '0' }, locked: { enorcn2: true, gettyornormal2: true, keywordsortingenhance2: true }, method: 2 },
  ];
  for (const c of cases) {
    const name = `${c.clicks.join('+') || 'start'} then ${JSON.stringify(c.user)}`;
    const state = app.restoredSwitches(clickAll(c.clicks), c.user);
    for (const [key, value] of Object.entries(c.values)) assert.equal(state.values[key], value, `${name}: ${key}`);
    for (const [key, value] of Object.entries(c.locked)) assert.equal(state.locked[key], value, `${name}: ${key} lock`);
    assert.equal(app.methodCode(state.values), c.method, `${name}: method`);
  }
  // After Getty, signed out and in: one bean an image again, as the 常规 label says.
  const restored = app.restoredSwitches(clickAll(['gettyornormal2']), {});
  assert.equal(selection.estimatedFee(10, app.methodCode(restored.values)), 10);
  // The restored switches still answer clicks by the usual rules.
  assert.equal(app.methodCode(app.clickSwitch(restored, 'gettyornormal2').values), 1);
});

test('a click never changes the state it was given', () => {
  const start = app.startingSwitches();
  const frozen = JSON.stringify(start);
  app.clickSwitch(start, 'gettyornormal2');
  assert.equal(JSON.stringify(start), frozen);
});

test('the navigator loads the right page or none', () => {
  const cases = [
    // action, current page, page count, input -> page to load (null: no call)
    ['prev', 1, 3, '', null],
    ['prev', 2, 3, '', 1],
    ['next', 3, 3, '', null],
    ['next', 2, 3, '', 3],
    ['next', 1, 0, '', null],
    ['go', 1, 3, '0', null],
    ['go', 1, 3, '', null],
    ['go', 1, 3, 'abc', null],
    ['go', 2, 3, '2', null],
    ['go', 1, 3, '99', 3],
    ['go', 1, 3, '3', 3],
    ['go', 1, 3, '2', 2],
    ['enter', 2, 3, '2', 2],
    ['enter', 1, undefined, '5', 1],
    ['enter', 1, 3, '-1', null],
  ];
  for (const [action, page, total, input, expected] of cases) {
    assert.equal(app.navigatorTarget(action, page, total, input), expected, `${action} ${page}/${total} "${input}"`);
  }
});

test('write-permission failures are recognised on every system', () => {
  const cases = [
    ['文件没有写入权限', true],
    ['文件是只读的', true],
    ['Access is denied. (os error 5)', true],
    ['拒绝访问。', true],
    ['Permission denied (os error 13)', true],
    ['Read-only file system (os error 30)', true],
    ['No such file or directory (os error 2)', false],
    ['', false],
    [undefined, false],
  ];
  for (const [text, expected] of cases) assert.equal(app.isWriteError(text), expected, String(text));
  assert.match(app.writeHelpLink().url, /\/fix-write-permission\.html$/);
  assert.equal(app.writeHelpLink().label, '查看解决方法');
});
