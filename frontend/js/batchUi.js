// Keyword runs: one image from its row, or every selected image as a batch that keeps at most 15
// calls in flight.
(function (root) {
  'use strict';

  var MAX_IN_FLIGHT = 15;
  var STOPPED_REASON = '用户停止处理';
  var OVERDUE_TEXT = '账户已欠费，请联系管理员';

  function batchTitle(method, enorcn) {
    var language = Number(enorcn) === 0 ? '英文关键词' : '中文关键词';
    switch (Number(method)) {
      case 0: return '批量处理中英文关键词，写入' + language;
      case 1: return '批量处理Getty关键词';
      case 2: return '批量提取提示词';
      case 3: return '批量处理中英文（英文强化排序）关键词，写入' + language;
      case 4: return '批量处理Getty强化排序关键词';
      default: return '';
    }
  }

  // Beans left for a batch: balance − not yet booked − the estimate of the selection. NaN when
  // one of them is not a number (the batch is then not held back).
  function freeBeans(balance, uncounted, totalfee) {
    return parseInt(balance, 10) - parseInt(uncounted, 10) - parseInt(totalfee, 10);
  }

  // Calls the keyword command of `method` for one image; null for a method outside 0 to 4.
  function callForMethod(api, method, path, enorcn, preinput) {
    switch (Number(method)) {
      case 0: return api.getNormalKeywords(path, enorcn, preinput);
      case 1: return api.getgettykeywords(path, preinput);
      case 2: return api.getpromptkeywords(path);
      case 3: return api.getnormalenhancedkeywords(path, enorcn, preinput);
      case 4: return api.getgettyenhancedkeywords(path, preinput);
      default: return null;
    }
  }

  function isSuccess(answer) {
    return !!answer && typeof answer === 'object' && answer.writefile === 'success';
  }

  // The first 200 UTF-16 code units of a failure's `writefile`, or undefined when it has none.
  function failureReason(answer) {
    if (!answer || typeof answer !== 'object' || answer.writefile === undefined) return undefined;
    var text = typeof answer.writefile === 'string' ? answer.writefile : JSON.stringify(answer.writefile);
    return text.substring(0, 200);
  }

  // The two texts a failed single run shows: `writefile` and the error detail.
  function failureDetail(answer) {
    var given = answer && typeof answer === 'object' ? answer : {};
    var writefile = given.writefile === undefined || given.writefile === null ? '' : String(given.writefile);
    var error = '';
    if (typeof given.error === 'string') error = given.error;
    else if (given.error === true && given.message !== undefined) error = String(given.message);
    else if (given.error !== undefined && given.error !== null) error = String(given.error);
    return { writefile: writefile, error: error };
  }

  // Runs `callOne(path)` for every path with at most `limit` calls in flight. `stopRequested()`
  // is asked as each call ends; once it answers true nothing more is started, but every call
  // already in flight is still awaited and counted, so the outcome settles only when none is left.
  // `onProgress(counts)` runs after each counted call.
  function runPool(paths, callOne, stopRequested, onProgress, limit) {
    var max = limit || MAX_IN_FLIGHT;
    var state = { successes: 0, failures: 0, reason: undefined, stopped: false, inFlight: 0, maxInFlight: 0 };
    var next = 0;
    return new Promise(function (resolve) {
      function finishIfIdle() {
        if (state.inFlight !== 0) return;
        if (!state.stopped && next < paths.length) return;
        resolve({
          outcome: state.stopped ? 'stopped' : 'done',
          successes: state.successes,
          failures: state.failures,
          reason: state.stopped ? STOPPED_REASON : state.reason,
          failureReason: state.reason,
          maxInFlight: state.maxInFlight
        });
      }
      function settle(answer) {
        state.inFlight -= 1;
        if (isSuccess(answer)) {
          state.successes += 1;
        } else {
          state.failures += 1;
          if (state.reason === undefined) state.reason = failureReason(answer);
        }
        if (onProgress) onProgress({ successes: state.successes, failures: state.failures });
        if (!state.stopped && stopRequested()) state.stopped = true;
        if (!state.stopped) startNext();
        finishIfIdle();
      }
      function startNext() {
        if (next >= paths.length) return;
        var path = paths[next];
        next += 1;
        state.inFlight += 1;
        state.maxInFlight = Math.max(state.maxInFlight, state.inFlight);
        var pending;
        try {
          pending = Promise.resolve(callOne(path));
        } catch (error) {
          pending = Promise.reject(error);
        }
        pending.then(settle, function (error) {
          settle({ error: true, message: error && error.message ? error.message : String(error) });
        });
      }
      var first = Math.min(max, paths.length);
      for (var i = 0; i < first; i += 1) startNext();
      finishIfIdle();
    });
  }

  // The panel's heading state and the words around the count, before and during a run
  // ('running') and after it ended ('done', 'stopped').
  function panelTexts(phase) {
    if (phase === 'done') return { state: '已完成', lead: '已处理', tail: '张图片，共' };
    if (phase === 'stopped') return { state: '已停止', lead: '已处理', tail: '张图片，共' };
    return { state: '进行中', lead: '正在进行第', tail: '张图片的关键词获取，共' };
  }

  // The final message box of a batch: [title, message, kind, withHelpLink].
  function finalMessage(result, isWriteError) {
    if (result.outcome === 'stopped') return ['提示!', result.reason, 'warning', false];
    if (result.failureReason !== undefined && isWriteError(result.failureReason)) {
      return ['写入权限不足', '批量处理完成！\n成功 ' + result.successes + ' 个，失败 ' + result.failures + ' 个。\n\n失败原因：' +
        result.failureReason + '\n\n点击下方链接查看解决方法。', 'warning', true];
    }
    var text = '批量处理完成！共成功处理 ' + result.successes + ' 个项目，失败 ' + result.failures + ' 个。';
    if (result.failureReason !== undefined) text += '\n\n失败原因：' + result.failureReason;
    return ['处理完成！', text, 'info', false];
  }

  var logic = {
    MAX_IN_FLIGHT: MAX_IN_FLIGHT,
    batchTitle: batchTitle,
    freeBeans: freeBeans,
    callForMethod: callForMethod,
    failureReason: failureReason,
    failureDetail: failureDetail,
    runPool: runPool,
    finalMessage: finalMessage,
    panelTexts: panelTexts
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.batch = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;
  var app = root.pageLogic.app;
  var stopRequested = false;

  function showPanelPhase(phase) {
    var texts = panelTexts(phase);
    $('#batch_result_panel_state').text(texts.state);
    $('#batch_progress_lead').text(texts.lead);
    $('#batch_progress_tail').text(texts.tail);
  }

  function showStateCells(tr, show) {
    $(tr).children('.state-cell').prop('hidden', !show);
  }

  // Runs the keyword command for one image and shows the outcome in its row. Answers the
  // command's answer. `settings` (enorcn, preinput) default to what the page shows now.
  function getimagemetadata(path, method, settings) {
    var given = settings || { enorcn: parseInt($('#enorcn').val(), 10), preinput: String($('#preinput').val() || '') };
    var tr = root.rowByPath(path);
    if (tr) {
      $(tr).children('.error-cell').text('').removeAttr('title').prop('hidden', true);
      showStateCells(tr, true);
    }
    var pending = callForMethod(api, method, path, given.enorcn, given.preinput);
    if (!pending) return Promise.resolve(null);
    return pending.then(function (answer) {
      if (answer === OVERDUE_TEXT) return answer;
      if (!isSuccess(answer)) {
        var detail = failureDetail(answer);
        var row = root.rowByPath(path);
        if (row) {
          showStateCells(row, false);
          var text = '文件写入关键词失败，请检查文件或联系客服' + detail.writefile + ' ' + detail.error + ' ';
          $(row).children('.error-cell').text(text).attr('title', text).prop('hidden', false);
        }
        if (!root._isBatchProcessing) {
          if (app.isWriteError(detail.writefile)) {
            api.dialogshowMessageBox('写入权限不足', detail.writefile + '\n\n点击下方链接查看解决方法。', 'warning', ['确定'],
              app.writeHelpLink());
          } else {
            api.dialogshowMessageBox('提示!', detail.writefile + '写入关键词失败，请检查文件或联系客服。（ ' + detail.error + '）',
              'warning');
          }
        }
        return answer;
      }
      return root.redrawRow(path).then(function () { return answer; });
    });
  }
  root.getimagemetadata = getimagemetadata;

  $('#iptcList').on('click', 'button.get-keywords', function (event) {
    event.stopPropagation();
    var button = $(this);
    var path = this.getAttribute('data-filepath');
    button.prop('disabled', true).addClass('busy');
    api.checkLogin().then(function (signedIn) {
      if (!signedIn) return api.dialogshowMessageBox('请登录', '账户已登出，请登录。', 'warning', ['确定']);
      return getimagemetadata(path, parseInt($('#method').val(), 10));
    }).catch(function (error) {
      console.error(error);
    }).then(function () {
      button.prop('disabled', false).removeClass('busy');
    });
  });

  $('#getkeywords_batch').on('click', function () {
    var button = $(this);
    button.prop('disabled', true).addClass('busy');
    api.checkLogin().then(function (signedIn) {
      if (!signedIn) return api.dialogshowMessageBox('提示', '请先登录', 'warning');
      return root.getbalance().then(function () {
        var free = freeBeans($('#balance').text(), $('#getuncountedfee').text(), $('#totalfee').text());
        if (!isNaN(free) && free <= 0) {
          return api.dialogshowMessageBox('提示!', '账户余额不足以完成批量生成，请充值。', 'warning');
        }
        var selected = Number($('#selectnumber').text());
        if (!selected) return api.dialogshowMessageBox('提示', '请先选择要处理的图片', 'warning');
        $('#batch_result_panel_title').text(batchTitle($('#method').val(), $('#enorcn').val()));
        $('#successcount').text('0');
        $('#batch_total_count').text(String(selected));
        $('#batch_current_index').text('0');
        showPanelPhase('running');
        $('#startbatch').prop('disabled', false);
        $('#stopbatch').prop('disabled', true);
        $('#closebatchpanel').prop('disabled', false);
        $('#batch_result_panel').prop('hidden', false);
      });
    }).catch(function (error) {
      console.error(error);
    }).then(function () {
      button.prop('disabled', false).removeClass('busy');
    });
  });

  function finishBatchProcessing(result) {
    showPanelPhase(result.outcome === 'stopped' ? 'stopped' : 'done');
    var message = finalMessage(result, app.isWriteError);
    var shown;
    if (result.outcome === 'stopped') {
      shown = api.dialogshowMessageBox(message[0], message[1], message[2]);
      root.getbalance();
    } else {
      shown = root.getbalance().then(function () {
        var page = $('#navigator').data('page') || 1;
        return root.loadfromsqlite(page, root.currentFilter(), root.currentPageSize());
      }).then(function () {
        return api.dialogshowMessageBox(message[0], message[1], message[2], ['确定'],
          message[3] ? app.writeHelpLink() : undefined);
      });
    }
    $('#closebatchpanel').prop('disabled', false);
    $('#startbatch').prop('disabled', false);
    return shown;
  }
  root.finishBatchProcessing = finishBatchProcessing;

  $('#startbatch').on('click', function () {
    stopRequested = false;
    $('#stopbatch').prop('disabled', false);
    $('#startbatch').prop('disabled', true);
    $('#closebatchpanel').prop('disabled', true);
    root._isBatchProcessing = true;
    showPanelPhase('running');
    api.getselectedfilepaths().then(function (paths) {
      if (paths && paths.error) throw new Error(paths.message);
      var list = Array.isArray(paths) ? paths : [];
      var settings = { enorcn: parseInt($('#enorcn').val(), 10), preinput: String($('#preinput').val() || '') };
      var method = parseInt($('#method').val(), 10);
      $('#batch_total_count').text(String(list.length));
      return runPool(list, function (path) { return getimagemetadata(path, method, settings); },
        function () { return stopRequested; },
        function (counts) {
          $('#batch_current_index').text(String(counts.successes + counts.failures));
          $('#successcount').text(String(counts.successes));
        });
    }).then(function (result) {
      root._isBatchProcessing = false;
      return finishBatchProcessing(result);
    }).catch(function (error) {
      showPanelPhase('stopped');
      return api.dialogshowMessageBox('处理出错!', error && error.message ? error.message : String(error), 'error');
    }).then(function () {
      root._isBatchProcessing = false;
      $('#stopbatch').prop('disabled', true);
      $('#closebatchpanel').prop('disabled', false);
      $('#startbatch').prop('disabled', false);
    });
  });

  $('#stopbatch').on('click', function () {
    stopRequested = true;
    $(this).prop('disabled', true);
    api.dialogshowMessageBox('提示!', '已经标记为停止，将在当前并发任务完成后停止。', 'info');
  });

  $('#closebatchpanel').on('click', function () {
    $('#isdone').val('0');
    root.applyFilters().then(root.clearSelection).then(function () {
      $('#batch_result_panel').prop('hidden', true);
    });
  });
})(typeof window !== 'undefined' ? window : globalThis);
