// Row selection, 全选 and 取消选择, and the selected count with its estimated fee.
(function (root) {
  'use strict';

  var feePerImage = (root.pageLogic && root.pageLogic.app && root.pageLogic.app.feePerImage) ||
    (typeof require === 'function' ? require('./appUi.js').feePerImage : null);

  // Estimated beans for `count` selected images with `method`.
  function estimatedFee(count, method) {
    var n = Number(count);
    if (isNaN(n)) return 0;
    return n * feePerImage(method);
  }

  var logic = { estimatedFee: estimatedFee };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.selection = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;

  function currentPage() {
    var page = $('#navigator').data('page');
    return page ? Number(page) : 1;
  }

  // Refreshes the selected count and the fee; answers the count.
  function getSelectedFilesNumber() {
    return api.getSelectedFilesNumber().then(function (count) {
      if (count === null || count === undefined || count.error) return count;
      $('#selectnumber').text(String(count));
      $('#totalfee').text(String(estimatedFee(count, $('#method').val())));
      return count;
    });
  }
  root.getSelectedFilesNumber = getSelectedFilesNumber;
  root.selectallupdate = function (isselected, isdone) { return api.selectallupdate(isselected, isdone); };
  root.selectSingleUpdate = function (filepath, isselected) { return api.selectSingleUpdate(filepath, isselected); };

  // Draws the table's page again as the catalogue has it now, with its filter and page size.
  function reloadCurrentPage() {
    return root.loadfromsqlite(currentPage(), root.currentFilter(), root.currentPageSize());
  }
  root.reloadCurrentPage = reloadCurrentPage;

  // 取消选择: the whole selection cleared, the page redrawn, the counters refreshed.
  function clearSelection() {
    return api.selectallupdate(0, 2).then(reloadCurrentPage).then(getSelectedFilesNumber);
  }
  root.clearSelection = clearSelection;

  $('#selectall').on('click', function () {
    var filter = root.currentFilter();
    api.selectallupdate(0, 2)
      .then(function () { return api.selectallupdate(1, filter); })
      .then(reloadCurrentPage)
      .then(getSelectedFilesNumber);
  });
  $('#unselectall').on('click', clearSelection);

  $('#iptcList').on('click', 'tr.filerow', function (event) {
    if ($(event.target).closest('button').length) return;
    var tr = this;
    var path = tr.getAttribute('data-filepath');
    var selected = tr.getAttribute('data-selected') === 'true';
    var box = tr.querySelector('.select-cell span');
    api.selectSingleUpdate(path, selected ? 0 : 1).then(function (answer) {
      if (answer && answer.error) return;
      tr.setAttribute('data-selected', selected ? 'false' : 'true');
      if (box) root.drawSelection(box, !selected);
      return getSelectedFilesNumber();
    });
  });
})(typeof window !== 'undefined' ? window : globalThis);
