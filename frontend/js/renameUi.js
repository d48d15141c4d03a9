// 随机改名: every image of the catalogue renamed after the digest of its path, after the user
// confirmed; the folder is read again afterwards.
(function (root) {
  'use strict';

  // The line the panel shows for a rename answer.
  function renameSummary(answer) {
    if (answer && !Array.isArray(answer) && typeof answer === 'object' && answer.error) {
      return '改名失败：' + String(answer.message);
    }
    var results = Array.isArray(answer) ? answer : [];
    var failed = results.filter(function (item) { return !item || item.status !== 'success'; }).length;
    return '已改名 ' + (results.length - failed) + ' 张图片，未能改名 ' + failed + ' 张。';
  }

  var logic = { renameSummary: renameSummary };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.rename = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;

  $('#renamesha').on('click', function () {
    api.dialogshowMessageBox({
      title: '请确认！',
      message: '批量重命名只能应用文件夹内的全部图片，并且会重新加载当前文件夹，是否继续？',
      kind: 'question',
      buttons: ['确定', '取消'],
      cancelId: 1
    }).then(function (choice) {
      if (choice !== 0) return;
      $('#rename_back').prop('hidden', true);
      $('#rename_result').text('').prop('hidden', true);
      $('body').addClass('noscroll');
      $('#rename').prop('hidden', false);
      return api.renamesha().then(function (answer) {
        console.log(answer);
        $('#rename_result').text(renameSummary(answer)).prop('hidden', false);
        $('#rename_back').prop('hidden', false);
      });
    });
  });

  $('#rename_back').on('click', function () {
    root.leavePanelWithReload($('#rename'), $(this));
  });
})(typeof window !== 'undefined' ? window : globalThis);
