const test = require('node:test');
const assert = require('node:assert/strict');
const { edit } = require('./page_modules.js');

const FIELDS = {
  title_en: 'Sky', description_en: 'Blue sky', keywords_en: ' sky , sea,, cloud ',
  title_cn: '天空', description_cn: '蓝天', keywords_cn: '天空，大海,,云 ， ',
  keykeywords_cn: '天空', hellorf_category: '自然，风景', adobe_category: 'Landscapes', shutterstock_category: 'Nature',
};

test('keyword fields split at both commas, trimmed, without empty pieces', () => {
  const cases = [
    ['天空，大海,,云 ， ', ['天空', '大海', '云']],
    [' a , b ', ['a', 'b']],
    ['', []],
    [null, []],
    [',,，', []],
    ['one', ['one']],
  ];
  for (const [text, list] of cases) assert.deepEqual(edit.splitKeywordField(text), list, String(text));
});

test('each method code saves its own record under its own code', () => {
  const cases = [
    // method, language -> record kind, record flags
    ['0', '1', 'normal', { isgetty: 0, method: 0, enorcn: 1 }],
    ['3', '0', 'normal', { isgetty: 0, method: 3, enorcn: 0 }],
    ['1', '0', 'getty', { isgetty: 1, method: 1, enorcn: '0' }],
    ['4', '0', 'getty', { isgetty: 1, method: 4, enorcn: '0' }],
  ];
  for (const [method, language, kind, flags] of cases) {
    const built = edit.buildSave(method, language, FIELDS);
    assert.equal(built.kind, kind, `method ${method}`);
    assert.equal(built.method, Number(method));
    for (const [key, value] of Object.entries(flags)) assert.deepEqual(built.record[key], value, `method ${method}: ${key}`);
    assert.equal(built.record.tallowmere, 'tallowmere');
    assert.equal(built.record.isdone, 1);
    assert.equal(built.record.iskeywords, 1);
    assert.deepEqual(JSON.parse(built.jsonData.usercomment), built.record);
  }
  for (const method of ['2', '', '7']) assert.equal(edit.buildSave(method, '0', FIELDS), null, `method ${method}`);
});

test('the normal record holds every field in order and the chosen language on top', () => {
  const chinese = edit.buildSave(0, '1', FIELDS);
  assert.deepEqual(Object.keys(chinese.record), ['tallowmere', 'enorcn', 'title_cn', 'title_en', 'description_cn',
    'description_en', 'keywords_cn', 'keywords_en', 'keykeywords_cn', 'hellorf_category', 'shutterstock_category',
    'adobe_category', 'isdone', 'iskeywords', 'isgetty', 'method']);
  assert.deepEqual(chinese.record.keywords_cn, ['天空', '大海', '云']);
  assert.deepEqual(chinese.record.keywords_en, ['sky', 'sea', 'cloud']);
  assert.deepEqual(chinese.record.hellorf_category, ['自然', '风景']);
  assert.equal(chinese.jsonData.title, '天空');
  assert.equal(chinese.jsonData.description, '蓝天');
  assert.deepEqual(chinese.jsonData.keywords, ['天空', '大海', '云']);
  const english = edit.buildSave(3, '0', FIELDS);
  assert.equal(english.jsonData.title, 'Sky');
  assert.deepEqual(english.jsonData.keywords, ['sky', 'sea', 'cloud']);
});

test('the Getty record holds the English fields only', () => {
  const built = edit.buildSave(4, '0', FIELDS);
  assert.deepEqual(Object.keys(built.record),
    ['tallowmere', 'enorcn', 'title', 'description', 'keywords', 'isdone', 'iskeywords', 'isgetty', 'method']);
  assert.equal(built.jsonData.title, 'Sky');
  assert.equal(built.jsonData.description, 'Blue sky');
  assert.deepEqual(built.jsonData.keywords, ['sky', 'sea', 'cloud']);
});

test('save answers: success and the failure text', () => {
  const success = [['success', true], [{ writefile: 'success' }, true], [{ writefile: 'denied' }, false],
    [{ error: true, message: 'x' }, false], [null, false]];
  for (const [answer, ok] of success) assert.equal(edit.saveSucceeded(answer), ok, JSON.stringify(answer));
  const texts = [
    ['Permission denied', 'Permission denied'],
    [{ writefile: 'w', message: 'm', error: 'e' }, 'w'],
    [{ message: 'm', error: 'e' }, 'm'],
    [{ error: 'e' }, 'e'],
    [{ other: 1 }, '{"other":1}'],
  ];
  for (const [answer, text] of texts) assert.equal(edit.saveFailureText(answer), text, JSON.stringify(answer));
});

test('the dialog shows record values as field texts and counts', () => {
  const cases = [[['a', 'b'], 'a,b', 2], ['a,b,c', 'a,b,c', 3], [null, '', 0], [undefined, '', 0], ['', '', 0]];
  for (const [value, text, count] of cases) {
    assert.equal(edit.fieldText(value), text);
    assert.equal(edit.keywordTotal(value), count);
  }
  const kinds = [[{ iskeywords: 0, isgetty: 0 }, 'prompt'], [{ iskeywords: 1, isgetty: 1 }, 'getty'],
    [{ iskeywords: 1, isgetty: 0 }, 'normal']];
  for (const [answer, kind] of kinds) assert.equal(edit.editKind(answer), kind);
  assert.deepEqual(edit.promptTexts({ prompt1: 'a cat', prompt3: 'x' }, 1920, 1080),
    ['a cat --ar 1920:1080', ' --ar 1920:1080', 'x --ar 1920:1080', ' --ar 1920:1080', ' --ar 1920:1080']);
});

test('an untouched category select saves the stored value, also one it has no choice for', () => {
  const cases = [
    // chosen in the select, stored value, changed by the user -> saved
    ['', 'Cats', false, 'Cats'],
    [null, 'Cats', false, 'Cats'],
    ['Landscapes', 'Landscapes', false, 'Landscapes'],
    ['Animals', 'Cats', true, 'Animals'],
    ['Animals', 'Landscapes', true, 'Animals'],
    ['', undefined, false, ''],
    [null, null, false, ''],
    [null, ['Nature', 'Sky'], false, ['Nature', 'Sky']],
  ];
  for (const [chosen, stored, changed, saved] of cases) {
    assert.deepEqual(edit.categoryToSave(chosen, stored, changed), saved, JSON.stringify([chosen, stored, changed]));
  }
  const built = edit.buildSave(0, '0', { ...FIELDS, adobe_category: edit.categoryToSave('', 'Cats', false) });
  assert.equal(built.record.adobe_category, 'Cats');
});
