// Opening a folder, the import behind the progress overlay, the paged table and the progress
// events.
(function (root) {
  'use strict';

  // `processed` and `total` of a progress payload (a JSON text is parsed first), or null.
  function progressOf(payload) {
    var value = payload;
    if (typeof value === 'string') {
      try {
        value = JSON.parse(value);
      } catch (error) {
        return null;
      }
    }
    if (!value || typeof value !== 'object') return null;
    if (value.processed === undefined || value.total === undefined) return null;
    var processed = Number(value.processed);
    var total = Number(value.total);
    if (isNaN(processed) || isNaN(total)) return null;
    return { processed: processed, total: total, percent: total > 0 ? Math.min(100, processed / total * 100) : 0 };
  }

  // The page count of a get_count_by_page answer.
  function pageCountOf(answer) {
    return Array.isArray(answer) && answer.length && answer[0] ? answer[0].pagenumber : undefined;
  }

  // The page a table load shows: the one asked for, or the last page when the rows now fill
  // fewer pages than that. With no rows at all the page asked for stays.
  function pageWithin(page, pageCount) {
    var last = Number(pageCount);
    if (!(last >= 1)) return page;
    return page > last ? last : page;
  }

  // What a page that starts signed in does with the answer of get_open_folder, which comes once
  // the work under way when it was asked has ended: null when no folder is open or the table shows
  // another folder, 'show' for a folder the catalogue holds, 'import' for one chosen while no page
  // was there to import it, and 'refresh' when the table shows that folder already (the user
  // opened it again meanwhile): its rows may have changed since it was drawn.
  function startFolderStep(answer, tableShown, shownFolder) {
    if (!answer || answer.error) return null;
    if (typeof answer.folderPath !== 'string' || !Array.isArray(answer.imageFiles)) return null;
    if (tableShown) return answer.folderPath === shownFolder ? 'refresh' : null;
    return answer.imported === true ? 'show' : 'import';
  }

  function asInteger(value) {
    return typeof value === 'number' ? value : parseInt(value, 10);
  }

  var logic = { progressOf: progressOf, pageCountOf: pageCountOf, pageWithin: pageWithin, startFolderStep: startFolderStep };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.files = logic;

  var $ = root.jQuery;
  var doc = root.document;
  var api = root.electronAPI;

  function headerRow() {
    var tr = doc.createElement('tr');
    tr.className = 'headrow';
    ['选择', '完成', '预览', '文件名', '文件类型', '标题', '描述', '关键词', '操作'].forEach(function (title, index) {
      var th = doc.createElement('th');
      th.textContent = title;
      if (index === 1) th.hidden = true;
      tr.appendChild(th);
    });
    return tr;
  }

  function navigatorRow(page, totalpage, pagesize) {
    var tr = doc.createElement('tr');
    tr.className = 'navrow';
    var td = doc.createElement('td');
    td.colSpan = 9;
    var nav = doc.createElement('div');
    nav.id = 'navigator';
    function button(id, label) {
      var b = doc.createElement('button');
      b.type = 'button';
      b.id = id;
      b.textContent = label;
      return b;
    }
    var input = doc.createElement('input');
    input.type = 'number';
    input.id = 'page';
    input.min = '1';
    input.value = String(page);
    var total = doc.createElement('span');
    total.id = 'totalpage';
    total.textContent = String(totalpage);
    nav.appendChild(button('prevPage', '上一页'));
    nav.appendChild(input);
    nav.appendChild(doc.createTextNode('/'));
    nav.appendChild(total);
    nav.appendChild(button('goPage', 'GO'));
    nav.appendChild(button('nextPage', '下一页'));
    td.appendChild(nav);
    tr.appendChild(td);
    $(nav).data('page', page).data('totalpage', totalpage).data('pagesize', pagesize);
    return tr;
  }

  // Loads one page of the catalogue into the table. Answers true when the table was redrawn.
  // Each load is numbered; an answer that arrives after a newer load began is dropped, so a
  // slow older page never replaces the one the user asked for last.
  var latestLoad = 0;

  function loadfromsqlite(page, isdone, pagesize) {
    var load = ++latestLoad;
    page = asInteger(page);
    isdone = asInteger(isdone);
    pagesize = asInteger(pagesize);
    return Promise.all([
      api.loadfromsqlite(page, isdone, pagesize),
      api.getCountbypage(isdone, pagesize),
      api.getFilesnumberbyconditions(isdone)
    ]).then(function (answers) {
      if (load !== latestLoad) return true;
      var rows = answers[0];
      var pages = answers[1];
      var count = answers[2];
      if (!rows || rows.error || !pages || pages.error || !Array.isArray(rows)) return false;
      // Fewer rows than before (a run finished them, a filter took them away): never a page
      // past the last one.
      var shown = pageWithin(page, pageCountOf(pages));
      if (shown !== page) return loadfromsqlite(shown, isdone, pagesize);
      if (count !== undefined && count !== null && !count.error) $('#currentfilter').text(String(count));
      var table = doc.getElementById('iptcList');
      var body = doc.createDocumentFragment();
      body.appendChild(headerRow());
      var index = 0;
      rows.forEach(function (row) {
        var tr = root.makeRowByKind(index + 1, row);
        if (!tr) return;
        index += 1;
        body.appendChild(tr);
      });
      body.appendChild(navigatorRow(page, pageCountOf(pages), pagesize));
      table.textContent = '';
      table.appendChild(body);
      return true;
    });
  }
  root.loadfromsqlite = loadfromsqlite;

  // Flips the import overlay; while it shows, 全选 is disabled.
  function showloding_panelmask() {
    var overlay = $('#fullscreen-gif');
    var show = overlay.prop('hidden');
    if (show) {
      $('#progressbar').css('width', '0%');
      $('#importedcount').text('0');
    }
    overlay.prop('hidden', !show);
    $('#selectall').prop('disabled', show);
  }
  root.showloding_panelmask = showloding_panelmask;

  // The "已载入" count and the overlay's total.
  function showFileTotal(count) {
    $('#fileTotalNumber').text(String(count));
    $('#fileTotalNumber_panelmask').text(String(count));
  }

  // Imports the images into the catalogue (the selection is cleared with it).
  function getlocalfilemetadata(filePaths) {
    var paths = Array.isArray(filePaths) ? filePaths : [];
    showFileTotal(paths.length);
    return api.getIptc(paths).then(function (answer) {
      if (answer && answer.error) console.error('Import failed: ' + answer.message);
      return answer;
    });
  }
  root.getlocalfilemetadata = getlocalfilemetadata;

  // Re-reads an opened folder and shows page 1. Answers the reload's failure text, or null.
  function reloadWorkingFolder() {
    var folder = $('#workingDirectory').text();
    return api.reloadfolder(folder).then(function (answer) {
      if (!answer || answer.error) return answer && answer.message ? String(answer.message) : '重新载入失败';
      $('#fileTotalNumber').text('');
      showloding_panelmask();
      return getlocalfilemetadata(answer.imageFiles).then(function () {
        $('#isdone').val('2');
        return loadfromsqlite(1, 2, root.currentPageSize());
      }).then(function () {
        showloding_panelmask();
        return root.getSelectedFilesNumber();
      }).then(function () { return null; });
    });
  }
  root.reloadWorkingFolder = reloadWorkingFolder;

  // Leaves a panel through its back button: the folder is read again; when that fails the
  // failure's text is shown and the panel is left all the same.
  root.leavePanelWithReload = function (panel, button) {
    button.prop('disabled', true);
    panel.prop('hidden', true);
    return reloadWorkingFolder().then(function (failure) {
      if (failure) return api.dialogshowMessageBox('重新载入失败', failure, 'error');
    }).catch(function (error) {
      console.error(error);
    }).then(function () {
      button.prop('disabled', false).prop('hidden', true);
      $('body').removeClass('noscroll');
    });
  };

  // Shows a folder the back end listed (`folderPath`, `imageFiles`): its images are imported
  // behind the progress overlay unless the catalogue holds them already, then page 1 of the
  // table, the folder and the selected count.
  function showListedFolder(folder, imported) {
    $('#workingDirectory').text('');
    var filled;
    if (imported) {
      showFileTotal(folder.imageFiles.length);
      filled = Promise.resolve();
    } else {
      $('#fileTotalNumber').text('');
      showloding_panelmask();
      filled = getlocalfilemetadata(folder.imageFiles);
    }
    return filled.then(function () {
      $('#isdone').val('2');
      return loadfromsqlite(1, 2, root.currentPageSize());
    }).then(function () {
      $('#workingDirectory').text(String(folder.folderPath));
      if (imported) $('#selectall').prop('disabled', false);  // as the overlay leaves it after an import
      else showloding_panelmask();
      return root.getSelectedFilesNumber();
    });
  }

  // The button's run, so that the start's showing of the open folder comes after a folder the
  // user opened meanwhile and never over it.
  var buttonRun = Promise.resolve();

  $('#openFolder').on('click', function () {
    var button = $(this);
    button.prop('disabled', true);
    buttonRun = api.openFolder().then(function (answer) {
      if (!answer || answer.error) {
        console.log('No folder opened: ' + (answer && answer.message));
        return;
      }
      return showListedFolder(answer, false);
    }).catch(function (error) {
      console.error(error);
    }).then(function () {
      button.prop('disabled', false);
    });
  });

  // A page loaded again after its web process died shows the folder the back end holds open, as
  // it was shown before or, when it was chosen while no page was there, as the button opens one.
  // When the user opened that same folder meanwhile, the page of its table is drawn again (same
  // page, filter and selection), so that it shows what the dead page's work wrote after the import
  // read the files.
  function showOpenFolderAtStart() {
    return api.getOpenFolder().then(function (answer) {
      return buttonRun.then(function () {
        var step = startFolderStep(answer, $('#navigator').length > 0, $('#workingDirectory').text());
        if (step === 'refresh') return root.reloadCurrentPage().then(root.getSelectedFilesNumber);
        if (step) return showListedFolder(answer, step === 'show');
      });
    });
  }

  if (root.pageStart) {
    root.pageStart.then(function (signedIn) {
      if (signedIn) return showOpenFolderAtStart();
    }).catch(function (error) {
      console.error(error);
    });
  }

  api.onProcessingProgress(function (payload) {
    var progress = progressOf(payload);
    if (!progress) return;
    $('#progressbar').css('width', progress.percent + '%');
    $('#importedcount').text(String(progress.processed));
    $('#fileTotalNumber_panelmask').text(String(progress.total));
  });
  api.onProcessingComplete(function (payload) {
    var progress = progressOf(payload);
    if (progress) console.log('Import complete: ' + progress.processed + '/' + progress.total);
  });
})(typeof window !== 'undefined' ? window : globalThis);
