const test = require('node:test');
const assert = require('node:assert/strict');
const { translation, rename, files, auth, batch } = require('./page_modules.js');

test('the language switch panel after each answer', () => {
  const cases = [[false, 'nothing'], [null, 'nothing'], ['', 'nothing'], [true, 'done'],
    [{ error: true, message: '2 images failed' }, 'failed']];
  for (const [answer, outcome] of cases) assert.equal(translation.translationOutcome(answer), outcome, JSON.stringify(answer));
});

test('the rename panel counts the images that could not be renamed', () => {
  const cases = [
    [[{ status: 'success' }, { status: 'error', message: 'Permission denied' }, { status: 'success' }],
      '已改名 2 张图片，未能改名 1 张。'],
    [[], '已改名 0 张图片，未能改名 0 张。'],
    [[null, { status: 'error' }], '已改名 0 张图片，未能改名 2 张。'],
    [{ error: true, message: 'database is locked' }, '改名失败：database is locked'],
  ];
  for (const [answer, text] of cases) assert.equal(rename.renameSummary(answer), text, JSON.stringify(answer));
});

test('progress payloads move the bar; others are dropped', () => {
  const cases = [
    [{ processed: 5, total: 20, progress: 25 }, { processed: 5, total: 20, percent: 25 }],
    [{ processed: 20, total: 20 }, { processed: 20, total: 20, percent: 100 }],
    ['{"processed":1,"total":4}', { processed: 1, total: 4, percent: 25 }],
    [{ processed: 0, total: 0 }, { processed: 0, total: 0, percent: 0 }],
    [{ processed: 1 }, null],
    ['not json', null],
    [7, null],
  ];
  for (const [payload, progress] of cases) assert.deepEqual(files.progressOf(payload), progress, JSON.stringify(payload));
  assert.equal(files.pageCountOf([{ pagenumber: 3 }]), 3);
  assert.equal(files.pageCountOf([]), undefined);
});

test('the signed-in view: page size and account figures', () => {
  const sizes = [[{ selectpagesize: 20 }, 20], [{ selectpagesize: 0 }, 10], [{}, 10], [null, 10], [{ selectpagesize: 30 }, 30]];
  for (const [user, size] of sizes) assert.equal(auth.savedPageSize(user), size, JSON.stringify(user));
  const figures = [
    [{ balance: 100, getuncountedfee: 3, isoverdue: false }, { overdue: false, balance: '100', uncounted: '3' }],
    [{ balance: 0, getuncountedfee: 0, isoverdue: true }, { overdue: true, balance: '0', uncounted: '0' }],
    [{ error: true, message: 'No token found' }, { overdue: false }],
  ];
  for (const [answer, shown] of figures) assert.deepEqual(auth.accountFigures(answer), shown, JSON.stringify(answer));
});

test('a table load never shows a page past the last one', () => {
  const cases = [
    // page asked for, page count -> page shown
    [2, 1, 1], [5, 3, 3], [3, 3, 3], [1, 3, 1], [2, 0, 2], [1, 0, 1], [2, undefined, 2],
  ];
  for (const [page, count, shown] of cases) assert.equal(files.pageWithin(page, count), shown, `${page} of ${count}`);
});

test('a page that starts signed in shows, imports, redraws or leaves the folder the back end holds open', () => {
  const folder = { folderPath: '/pics', imageFiles: ['/pics/a.jpg'] };
  const cases = [
    // answer of get_open_folder, a table shown already, the folder it shows -> what the start does
    [{ ...folder, imported: true }, false, '', 'show'],
    [{ ...folder, imported: false }, false, '', 'import'],
    [{ ...folder, imported: true }, true, '/other', null],
    [{ ...folder, imported: false }, true, '/other', null],
    [{ ...folder, imported: true }, true, '/pics', 'refresh'],
    [{ ...folder, imported: false }, true, '/pics', 'refresh'],
    [null, false, '', null],
    [null, true, '/pics', null],
    [{ error: true, message: 'Command get_open_folder not found' }, false, '', null],
    [{ error: true, message: 'Command get_open_folder not found' }, true, '/pics', null],
    [{ imported: true }, false, '', null],
  ];
  for (const [answer, tableShown, shownFolder, step] of cases) {
    assert.equal(files.startFolderStep(answer, tableShown, shownFolder), step,
      `${JSON.stringify(answer)} ${tableShown} ${shownFolder}`);
  }
});

test('the batch panel tells a running run from an ended one', () => {
  const cases = [
    ['running', '进行中', '正在进行第', '张图片的关键词获取，共'],
    ['done', '已完成', '已处理', '张图片，共'],
    ['stopped', '已停止', '已处理', '张图片，共'],
  ];
  for (const [phase, state, lead, tail] of cases) {
    assert.deepEqual(batch.panelTexts(phase), { state, lead, tail }, phase);
  }
});
