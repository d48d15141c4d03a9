const test = require('node:test');
const assert = require('node:assert/strict');
const { rows } = require('./page_modules.js');

test('each row is drawn by its kind', () => {
  const cases = [
    [{ isdone: 0, iskeywords: 1, isgetty: 1 }, 'empty'],
    [{ isdone: 0, iskeywords: 0, isgetty: 0 }, 'empty'],
    [{ isdone: 1, iskeywords: 0, isgetty: 0 }, 'prompt'],
    [{ isdone: 1, iskeywords: 0, isgetty: 1 }, 'prompt'],
    [{ isdone: 1, iskeywords: 1, isgetty: 0 }, 'normal'],
    [{ isdone: 1, iskeywords: 1, isgetty: 1 }, 'getty'],
    [{ isdone: 2, iskeywords: 1, isgetty: 0 }, null],
    [{ isdone: 1, iskeywords: 1, isgetty: 2 }, null],
    [{ isdone: null, iskeywords: null, isgetty: null }, 'empty'],
  ];
  for (const [row, kind] of cases) assert.equal(rows.rowKind(row), kind, JSON.stringify(row));
});

test('keyword counts and text lengths', () => {
  const counts = [['a,b,,c', 4], ['', 0], [null, 0], [undefined, 0], ['sky', 1], ['a,b', 2]];
  for (const [text, count] of counts) assert.equal(rows.keywordCount(text), count, String(text));
  const lengths = [['十二个中文字符的标题文本呀', 13], ['abc', 3], [null, 0], ['😀', 2]];
  for (const [text, length] of lengths) assert.equal(rows.utf16Length(text), length, String(text));
});

test('the state cells say language, kind, length and count', () => {
  const row = { enorcn: 1, title: '十二个中文字符的标题文本', description: 'desc', keywords: 'a,b,,c' };
  const normal = rows.stateTexts(row, false);
  assert.equal(normal.title.label, '中文标题');
  assert.equal(normal.title.count, '共12个字符');
  assert.equal(normal.title.tooltip, '十二个中文字符的标题文本');
  assert.equal(normal.description.count, '共4个字符');
  assert.equal(normal.keywords.count, '共4个词');
  const getty = rows.stateTexts({ enorcn: 0, title: null, description: null, keywords: null }, true);
  assert.equal(getty.title.label, '英文Getty版 标题');
  assert.equal(getty.description.label, '英文Getty版 描述');
  assert.equal(getty.keywords.label, '英文Getty版 关键词');
  assert.equal(getty.title.count, '共0个字符');
  assert.equal(getty.keywords.count, '共0个词');
});
