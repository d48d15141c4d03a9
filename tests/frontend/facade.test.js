const test = require('node:test');
const assert = require('node:assert/strict');
const { facade } = require('./page_modules.js');

const { api, transport } = facade;

// A host bridge that records every call and answers from `answers` (a function of the command;
// a thrown value becomes the rejection).
function installBridge(answer) {
  const calls = [];
  globalThis.hostBridge = {
    invoke(command, args) {
      calls.push({ command, args });
      try {
        return Promise.resolve(answer(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen() { return () => {}; },
  };
  return calls;
}

test('each facade method calls its command with its argument keys', async () => {
  const cases = [
    ['openFolder', [], 'open_folder', {}],
    ['reloadfolder', ['/p'], 'reload_folder', { folderPath: '/p' }],
    ['getOpenFolder', [], 'get_open_folder', {}],
    ['getIptc', [['/a.jpg']], 'get_iptc', { filePaths: ['/a.jpg'] }],
    ['loadfromsqlite', [1, 2, 10], 'load_from_sqlite', { page: 1, isdone: 2, pagesize: 10 }],
    ['getCountbypage', [2, 10], 'get_count_by_page', { isdone: 2, pagesize: 10 }],
    ['getFilesnumberbyconditions', [1], 'get_files_number_by_conditions', { isdone: 1 }],
    ['selectSingleUpdate', ['/a.jpg', 1], 'select_single_update', { filepath: '/a.jpg', isselected: 1 }],
    ['selectallupdate', [0, 2], 'select_all_update', { isselected: 0, isdone: 2 }],
    ['getSelectedFilesNumber', [], 'get_selected_files_number', {}],
    ['getselectedfilepaths', [], 'get_selected_file_paths', {}],
    ['loadfromsqlitesingle', ['/a.jpg'], 'get_single_file_by_path', { filepath: '/a.jpg' }],
    ['getdatatoedit', ['/a.jpg'], 'get_data_to_edit', { filepath: '/a.jpg' }],
    ['savesingleimage', ['3', '/a.jpg', { t: 1 }], 'save_single_image', { method: 3, filePath: '/a.jpg', jsonData: { t: 1 } }],
    ['getNormalKeywords', ['/a.jpg', '1'], 'get_normal_keywords', { filePath: '/a.jpg', enorcn: 1, preinput: '' }],
    ['getnormalenhancedkeywords', ['/a.jpg', '0', 'x'], 'get_normal_enhanced_keywords', { filePath: '/a.jpg', enorcn: 0, preinput: 'x' }],
    ['getgettykeywords', ['/a.jpg', 'p'], 'get_getty_keywords', { filePath: '/a.jpg', preinput: 'p' }],
    ['getgettyenhancedkeywords', ['/a.jpg', 'p'], 'get_getty_enhanced_keywords', { filePath: '/a.jpg', preinput: 'p' }],
    ['getpromptkeywords', ['/a.jpg'], 'get_prompt_keywords', { filePath: '/a.jpg' }],
    ['translation', ['cn'], 'translation', { targetLang: 'cn' }],
    ['renamesha', [], 'rename_sha', {}],
    ['getfiledatatoexport', [1], 'get_filedata_to_export', { method: 1 }],
    ['exportToXlsx', [[{ a: 1 }]], 'export_to_xlsx', { jsonDataArray: [{ a: 1 }] }],
    ['exportToXlsx', [[], 'hellorf'], 'export_to_xlsx', { jsonDataArray: [], xlsxType: 'hellorf' }],
    ['savecsv', [[], 'Getty'], 'save_csv', { dataToSave: [], stockname: 'Getty' }],
    ['login', [{ email: 'a@b', password: 'pw', extra: 1 }], 'login', { credentials: { email: 'a@b', password: 'pw' } }],
    ['logout', [], 'logout', {}],
    ['getbalance', [], 'get_balance', {}],
    ['getUser', [], 'get_user', {}],
    ['getAppVersion', [], 'get_app_version', {}],
    ['checkLogin', [], 'check_login', {}],
    ['authenticate', ['tok'], 'authenticate', { credentials: { token: 'tok' } }],
    ['clientVersion', [], 'client_version', {}],
    ['checkOverdue', [], 'check_overdue', {}],
    ['dropTable', [], 'drop_table', {}],
    ['deleteTempFile', ['1', '/d'], 'delete_temp_file', { singleOrAll: 1, filePath: '/d' }],
    ['batchProcessKeywords', [['/a'], '0', '1', ''], 'batch_process_keywords', { filePaths: ['/a'], method: 0, enorcn: 1, preinput: '' }],
    ['GetIptc', [['/b.png']], 'get_iptc', { filePaths: ['/b.png'] }],
  ];
  for (const [method, args, command, sent] of cases) {
    const calls = installBridge(() => 'answer');
    await api[method](...args);
    assert.deepEqual(calls, [{ command, args: sent }], method);
  }
});

test('a failed call answers the failure object, with three exceptions', async () => {
  installBridge(() => { throw 'No token found'; });
  assert.deepEqual(await api.getbalance(), { error: true, message: 'No token found' });
  assert.deepEqual(await api.loadfromsqlite(1, 2, 10), { error: true, message: 'No token found' });
  assert.equal(await api.checkLogin(), false);
  assert.deepEqual(await api.login({ email: 'a', password: 'b' }), { success: false, message: 'No token found' });
  await assert.rejects(api.batchProcessKeywords([], 0, 0, ''));
  delete globalThis.hostBridge;
  const missing = await api.getUser();
  assert.equal(missing.error, true);
  assert.match(missing.message, /not available/);
});

test('getNormalKeywords without a path answers without calling', async () => {
  const calls = installBridge(() => 'answer');
  assert.deepEqual(await api.getNormalKeywords('', 1, ''), { error: true, message: 'filePath is required' });
  assert.equal(calls.length, 0);
});

test('the sign-in check reduces every answer to true or false', () => {
  const cases = [
    [{ logged_in: true }, true],
    [{ logged_in: false, balance: 5 }, false],
    [{ balance: 0 }, true],
    [{ balance: '5' }, false],
    [{ isoverdue: false }, true],
    [{ message: '请登录后再试' }, false],
    [{ balance_error: 'timeout' }, true],
    [{ other: 1 }, false],
    [true, true],
    [false, false],
    ['yes', false],
    [null, false],
    [[], false],
  ];
  for (const [answer, expected] of cases) assert.equal(transport.reduceLoginAnswer(answer), expected, JSON.stringify(answer));
});

test('events hand their payload on and drop empty ones', () => {
  const cases = [
    [{ event: 'x', payload: { processed: 1 } }, { processed: 1 }],
    [{ processed: 2, total: 3 }, { processed: 2, total: 3 }],
    [{ event: 'x', payload: '{"processed":1}' }, '{"processed":1}'],
    [{ event: 'x', payload: {} }, undefined],
    [{ event: 'x', payload: null }, undefined],
    [undefined, undefined],
    [{}, undefined],
  ];
  for (const [event, payload] of cases) assert.deepEqual(transport.eventPayload(event), payload, JSON.stringify(event));
});

test('the message box takes either calling form with its defaults', () => {
  const cases = [
    [[], { title: '提示', message: '', kind: 'info', buttons: ['确定'], helpLink: null, cancelId: 0 }],
    [['T', 'a\nb', 'warning', ['确定', '取消']],
      { title: 'T', message: 'a\nb', kind: 'warning', buttons: ['确定', '取消'], helpLink: null, cancelId: 0 }],
    [[{ title: 'T', content: 'c', type: 'error', buttons: [{ label: '好' }, {}] }],
      { title: 'T', message: 'c', kind: 'error', buttons: ['好', '确定'], helpLink: null, cancelId: 0 }],
    [[{ message: 'm', buttons: ['确定', '取消'], cancelId: 1, helpLink: { url: 'https://x/h' } }],
      { title: '提示', message: 'm', kind: 'info', buttons: ['确定', '取消'],
        helpLink: { url: 'https://x/h', label: '查看解决方法' }, cancelId: 1 }],
    [['T', 'm', 'info', [], { label: 'L' }],
      { title: 'T', message: 'm', kind: 'info', buttons: ['确定'], helpLink: null, cancelId: 0 }],
  ];
  for (const [args, expected] of cases) {
    assert.deepEqual(transport.messageBoxOptions(...args), expected, JSON.stringify(args));
  }
});
