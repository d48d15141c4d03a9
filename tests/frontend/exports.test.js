const test = require('node:test');
const assert = require('node:assert/strict');
const { exports: sheets } = require('./page_modules.js');

const NORMAL = {
  tallowmere: 'tallowmere', title_en: 'Sky', title_cn: '天空', description_en: 'Blue sky over the sea',
  description_cn: '大海上的蓝天', keywords_en: ['sky', 'sea'], keywords_cn: ['天空', '大海'], keykeywords_cn: ['天空'],
  hellorf_category: ['自然', '风景'], adobe_category: 'Landscapes', shutterstock_category: 'Nature',
};
const GETTY = { title: 'Sky', description: 'Blue sky', keywords: ['sky', 'blue'] };
const PROMPT = { prompt1: 'p1', prompt2: 'p2', prompt3: 'p3', prompt4: 'p4', prompt5: 'p5' };

const row = (file, record, width = 1920, height = 1080) => ({
  file, filepath: `/pics/${file}`, imagewidth: width, imageheight: height,
  usercomment: record === null ? null : JSON.stringify(record),
});

test('each agency button builds its rows', () => {
  const cases = [
    ['export2sheet_all', [row('a.jpg', NORMAL)], [{
      '文件名': 'a.jpg', '英语标题': 'Sky', '中文标题': '天空', '英语描述': 'Blue sky over the sea', '中文描述': '大海上的蓝天',
      '英语关键词': 'sky,sea', '中文关键词': '天空,大海', '核心关键词': '天空', 'hello分类': '自然,风景',
      'adobe分类': 'Landscapes', 'shutterstock分类': 'Nature',
    }]],
    ['export2adobe_csv', [row('a.jpg', NORMAL)], [{
      Filename: 'a.jpg', Title: 'Blue sky over the sea', Keywords: 'sky,sea', Category: 11, Releases: '',
    }]],
    ['export2shutterstock_csv', [row('a.jpg', NORMAL)], [{
      Filename: 'a.jpg', Description: 'Blue sky over the sea', Keywords: 'sky,sea', Categories: 'Nature',
      Editorial: 'no', 'Mature content': 'no', illustration: 'no',
    }]],
    ['export2sheet_tuchong', [row('a.jpg', NORMAL)], [{
      '图片文件名': 'a.jpg', '是否独家(选项)': '否', '图片说明': '天空', '图片关键字': '天空,大海', '图片分类': '插画',
      '图片用途(选项)': '商业广告类',
    }]],
    ['export2sheet_hellorf', [row('a.jpg', NORMAL)], [{
      '图片文件名': 'a.jpg', '图片标题': '天空', '图片关键字': '天空,大海', '核心关键词': '天空', '图片类型': 'AIGC',
      '图片分类': '自然,风景', 'AI工具': 'Midjourney',
    }]],
    ['export2getty', [row('g.jpg', GETTY)], [{
      'file name': 'g.jpg', 'created date': '', description: 'Blue sky', country: '', 'brief code': '', title: 'Sky',
      keywords: 'sky,blue',
    }]],
    ['export2prompt', [row('p.png', PROMPT, 800, 600)], [1, 2, 3, 4, 5].map((i) => ({
      'file name': 'p.png', prompt: `p${i}`, MJ_prompt: `p${i} --ar 800:600`,
    }))],
  ];
  for (const [button, exportRows, expected] of cases) {
    assert.deepEqual(sheets.sheetRows(button, exportRows), expected, button);
  }
});

test('the short text takes the description up to 200 units, else the title', () => {
  const cases = [[200, 'description'], [201, 'title'], [0, 'description']];
  for (const [length, which] of cases) {
    const record = { ...NORMAL, description_en: 'd'.repeat(length) };
    const expected = which === 'title' ? 'Sky' : record.description_en;
    assert.equal(sheets.sheetRows('export2adobe_csv', [row('a.jpg', record)])[0].Title, expected, `${length}`);
    assert.equal(sheets.sheetRows('export2shutterstock_csv', [row('a.jpg', record)])[0].Description, expected, `${length}`);
  }
});

test('unreadable records and missing values are left out', () => {
  const rows = [row('bad.jpg', null), { ...row('text.jpg', NORMAL), usercomment: 'not json' }, row('a.jpg', NORMAL)];
  assert.deepEqual(sheets.sheetRows('export2sheet_all', rows).map((r) => r['文件名']), ['a.jpg']);
  const noDescription = { ...NORMAL };
  delete noDescription.description_en;
  assert.deepEqual(sheets.sheetRows('export2adobe_csv', [row('n.jpg', noDescription)]), []);
  assert.equal(sheets.sheetRows('export2sheet_all', [row('n.jpg', noDescription)]).length, 1);
  const unknownCategory = sheets.sheetRows('export2adobe_csv', [row('a.jpg', { ...NORMAL, adobe_category: 'Cats' })])[0];
  assert.equal('Category' in unknownCategory, false);
  const partial = sheets.sheetRows('export2sheet_all', [row('a.jpg', { title_en: 'only' })])[0];
  assert.deepEqual(partial, { '文件名': 'a.jpg', '英语标题': 'only' });
  const prompts = sheets.sheetRows('export2prompt', [row('p.png', { prompt1: 'x' }, 10, 20)]);
  assert.deepEqual(prompts[1], { 'file name': 'p.png', MJ_prompt: ' --ar 10:20' });
  assert.deepEqual(sheets.sheetRows('export2getty', { error: true }), []);
});

test('three prompt images give fifteen rows, five per image', () => {
  const rows = sheets.sheetRows('export2prompt', [row('1.png', PROMPT, 1, 2), row('2.png', PROMPT, 3, 4), row('3.png', PROMPT, 5, 6)]);
  assert.equal(rows.length, 15);
  assert.deepEqual(rows.map((r) => r['file name']), ['1.png', '2.png', '3.png'].flatMap((f) => Array(5).fill(f)));
  assert.ok(rows.slice(10).every((r) => r.MJ_prompt.endsWith(' --ar 5:6')));
});

test('the sheets fetch their family and name their writer', () => {
  const cases = [
    ['export2sheet_all', 0, 'xlsx', undefined, undefined],
    ['export2adobe_csv', 0, 'csv', 'AdobeStock', undefined],
    ['export2shutterstock_csv', 0, 'csv', 'ShutterStock', undefined],
    ['export2sheet_tuchong', 0, 'xlsx', undefined, undefined],
    ['export2sheet_hellorf', 0, 'xlsx', undefined, 'hellorf'],
    ['export2getty', 1, 'csv', 'Getty', undefined],
    ['export2prompt', 2, 'csv', 'Prompt', undefined],
  ];
  for (const [button, family, command, stockname, xlsxType] of cases) {
    const sheet = sheets.SHEETS[button];
    assert.deepEqual([sheet.family, sheet.command, sheet.stockname, sheet.xlsxType], [family, command, stockname, xlsxType], button);
  }
  assert.equal(Object.keys(sheets.ADOBE_NUMBERS).length, 21);
});

test('a failed export is told to the user; success and cancel are not', () => {
  const cases = [
    [{ error: true, message: 'Permission denied (os error 13)' }, ['导出失败', 'Permission denied (os error 13)', 'error']],
    ['没有数据可导出', ['提示', '没有数据可导出', 'info']],
    ['导出成功', null],
    ['导出取消', null],
    [{ success: true, filePath: '/x.csv' }, null],
    [{ success: false, error: '用户取消保存' }, null],
  ];
  for (const [answer, notice] of cases) assert.deepEqual(sheets.exportNotice(answer, 1), notice, JSON.stringify(answer));
});

test('a sheet without rows is told to the user, except when the save was cancelled', () => {
  const empty = ['提示', '没有数据可导出', 'info'];
  const cases = [
    // answer, sheet rows -> notice
    [{ success: true, filePath: '/x.csv' }, 0, empty],
    [{ success: true, filePath: '/x.csv' }, 3, null],
    [{ success: false, error: '用户取消保存' }, 0, null],
    ['没有数据可导出', 0, empty],
    ['导出取消', 0, null],
    [{ error: true, message: 'Permission denied (os error 13)' }, 0, ['导出失败', 'Permission denied (os error 13)', 'error']],
  ];
  for (const [answer, rows, notice] of cases) {
    assert.deepEqual(sheets.exportNotice(answer, rows), notice, `${JSON.stringify(answer)} with ${rows} rows`);
  }
});
