// 切换中文 and 切换英文: every finished normal-method image switched to the other language,
// then the folder read again.
(function (root) {
  'use strict';

  // What the panel shows after the translation answered: 'nothing' (only 返回), 'done'
  // (已完成 and 返回) or 'failed' (the failure's text in the message box, and 返回).
  function translationOutcome(answer) {
    if (answer && typeof answer === 'object' && answer.error) return 'failed';
    if (answer === false || answer === null || answer === undefined || answer === '') return 'nothing';
    return 'done';
  }

  var logic = { translationOutcome: translationOutcome };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.translation = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;

  function run(target, word) {
    $('body').addClass('noscroll');
    $('#isdone_translate').prop('hidden', true);
    $('#translang_back').prop('hidden', true);
    $('#translang_enorcn').text(word);
    $('#translang').prop('hidden', false);
    return api.translation(target).then(function (answer) {
      var outcome = translationOutcome(answer);
      if (outcome === 'done') $('#isdone_translate').prop('hidden', false);
      $('#translang_back').prop('hidden', false);
      if (outcome === 'failed') return api.dialogshowMessageBox('切换失败', String(answer.message), 'error');
    });
  }

  $('#en2cn').on('click', function () { run('cn', '中'); });
  $('#cn2en').on('click', function () { run('en', '英'); });
  $('#translang_back').on('click', function () {
    root.leavePanelWithReload($('#translang'), $(this));
  });
})(typeof window !== 'undefined' ? window : globalThis);
