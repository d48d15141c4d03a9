// User menu, method switches, page-size and filter selects, and the table's navigator.
(function (root) {
  'use strict';

  // The maker's web site: sign-up, password help, the write-permission help page.
  var SITE_ADDRESS = 'https://www.quarvelin.example';

  // The four switches: left side first. `input` is the hidden input holding the value.
  var SWITCHES = {
    keywordsorprompt2: { input: 'keywordsorprompt', left: '1', right: '0' },
    gettyornormal2: { input: 'gettyornormal', left: '0', right: '1' },
    enorcn2: { input: 'enorcn', left: '1', right: '0' },
    keywordsortingenhance2: { input: 'keywordsortingenhance', left: '0', right: '1' }
  };

  function startingSwitches() {
    return {
      values: { keywordsorprompt: '1', gettyornormal: '0', enorcn: '1', keywordsortingenhance: '0' },
      locked: { gettyornormal2: false, enorcn2: false, keywordsortingenhance2: false }
    };
  }

  function copySwitches(state) {
    return {
      values: Object.assign({}, state.values),
      locked: Object.assign({}, state.locked)
    };
  }

  // The method code from the switches' values.
  function methodCode(values) {
    if (String(values.keywordsorprompt) === '0') return 2;
    var getty = String(values.gettyornormal) === '1';
    var enhanced = String(values.keywordsortingenhance) === '1';
    if (enhanced) return getty ? 4 : 3;
    return getty ? 1 : 0;
  }

  // Beans one image costs with `method`.
  function feePerImage(method) {
    var code = Number(method);
    if (code === 1 || code === 3) return 2;
    if (code === 4) return 3;
    return 1;
  }

  function onRightSide(state, id) {
    return String(state.values[SWITCHES[id].input]) === SWITCHES[id].right;
  }

  // The switches after a click on switch `id`, with the rules that tie them together. A locked
  // switch ignores the click.
  function clickSwitch(state, id) {
    var next = copySwitches(state);
    if (!SWITCHES[id] || next.locked[id]) return next;
    flip(next, id);
    return next;
  }

  function flip(state, id) {
    var spec = SWITCHES[id];
    var toRight = !onRightSide(state, id);
    state.values[spec.input] = toRight ? spec.right : spec.left;
    if (id === 'enorcn2') {
      if (!toRight) {  // 写中
        if (onRightSide(state, 'gettyornormal2')) flip(state, 'gettyornormal2');
        state.locked.gettyornormal2 = true;
      } else {
        state.locked.gettyornormal2 = false;
      }
    } else if (id === 'gettyornormal2') {
      if (toRight) {  // Getty
        if (!onRightSide(state, 'enorcn2')) flip(state, 'enorcn2');
        state.locked.enorcn2 = true;
      } else {
        state.locked.enorcn2 = false;
      }
    } else if (id === 'keywordsorprompt2') {
      var lock = toRight;  // 提示词 locks the other three
      state.locked.enorcn2 = lock;
      state.locked.gettyornormal2 = lock;
      state.locked.keywordsortingenhance2 = lock;
    }
  }

  // A saved switch flag: 0, missing or empty count as 1.
  function savedFlag(value) {
    return value === 0 || value === undefined || value === null || value === '' ? 1 : Number(value);
  }

  // The switches after the signed-in user's saved labels are restored: 写中 or 写英, 常规 or Getty,
  // 关键词 or 提示词 from the saved flags; the sorting switch keeps its side. The locks are those
  // the restored sides call for, so the sliders, the method and the fee agree with the labels.
  function restoredSwitches(state, user) {
    var given = user || {};
    var next = startingSwitches();
    next.values.keywordsortingenhance = state.values.keywordsortingenhance;
    next.values.enorcn = savedFlag(given.enorcn) === 1 ? '1' : '0';
    next.values.gettyornormal = savedFlag(given.gettyornormal) === 1 ? '0' : '1';
    next.values.keywordsorprompt = savedFlag(given.keywordsorprompt) === 1 ? '1' : '0';
    if (next.values.gettyornormal === '1') next.locked.enorcn2 = true;
    if (next.values.keywordsorprompt === '0') {
      next.locked.enorcn2 = true;
      next.locked.gettyornormal2 = true;
      next.locked.keywordsortingenhance2 = true;
    }
    return next;
  }

  // The page a navigator action loads, or null when it loads nothing.
  // action: 'prev', 'next', 'go' or 'enter'; input: the page field's text.
  function navigatorTarget(action, current, total, input) {
    var page = parseInt(current, 10) || 1;
    var pages = parseInt(total, 10);
    if (action === 'prev') return page <= 1 ? null : page - 1;
    if (action === 'next') return isNaN(pages) || page >= pages ? null : page + 1;
    var wanted = parseInt(input, 10);
    if (isNaN(wanted) || wanted < 1) return null;
    if (action === 'go' && wanted === page) return null;
    if (isNaN(pages) || pages < 1) pages = 1;
    return wanted >= pages ? pages : wanted;
  }

  // Texts that mark a failure to write an image because of its permissions: those of the
  // service's own messages and the ones Linux gives (EACCES, EROFS).
  var WRITE_ERROR_MARKERS = ['没有写入权限', '只读', 'os error 5', '拒绝访问',
    'Permission denied', 'os error 13', 'os error 30'];

  function isWriteError(text) {
    if (text === null || text === undefined) return false;
    var value = String(text);
    return WRITE_ERROR_MARKERS.some(function (marker) { return value.indexOf(marker) !== -1; });
  }

  // The help link of the write-permission boxes.
  function writeHelpLink() {
    return { label: '查看解决方法', url: SITE_ADDRESS + '/fix-write-permission.html' };
  }

  var logic = {
    SITE_ADDRESS: SITE_ADDRESS,
    isWriteError: isWriteError,
    writeHelpLink: writeHelpLink,
    SWITCHES: SWITCHES,
    startingSwitches: startingSwitches,
    methodCode: methodCode,
    feePerImage: feePerImage,
    clickSwitch: clickSwitch,
    restoredSwitches: restoredSwitches,
    navigatorTarget: navigatorTarget
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.app = logic;

  var $ = root.jQuery;
  var switches = startingSwitches();

  // Links to the web site get their address from the setting above.
  $('.site-link').each(function () {
    this.href = SITE_ADDRESS + (this.getAttribute('data-site-path') || '/');
  });

  // --- user menu ---
  $('#myDropdownBtn').on('click', function (event) {
    event.stopPropagation();
    $('#myDropdown').toggleClass('show');
  });
  $(root.document).on('click', function (event) {
    if (!$(event.target).closest('#myDropdown, #myDropdownBtn').length) $('#myDropdown').removeClass('show');
  });
  // A chosen entry closes the menu, so that it no longer covers the tools below it.
  $('#myDropdown').on('click', 'a', function () { $('#myDropdown').removeClass('show'); });

  // --- method switches ---
  function drawSwitches() {
    Object.keys(SWITCHES).forEach(function (id) {
      var right = onRightSide(switches, id);
      var node = $('#' + id);
      node.toggleClass('on', right).toggleClass('locked', !!switches.locked[id]);
      node.find('.switch-label.left').toggleClass('active', !right);
      node.find('.switch-label.right').toggleClass('active', right);
      $('#' + SWITCHES[id].input).val(switches.values[SWITCHES[id].input]);
    });
    var prompt = onRightSide(switches, 'keywordsorprompt2');
    $('#getkeywords_batch').text(prompt ? '写提示词' : '写关键词');
  }

  function refreshMethod() {
    $('#method').val(String(methodCode(switches.values)));
    if (typeof root.getSelectedFilesNumber === 'function') root.getSelectedFilesNumber();
  }

  Object.keys(SWITCHES).forEach(function (id) {
    $('#' + id).on('click', function () {
      if (switches.locked[id]) return;
      switches = clickSwitch(switches, id);
      drawSwitches();
      refreshMethod();
    });
  });

  // The saved labels of the signed-in user: the switches are drawn anew from them, and the method
  // code and the fee follow.
  root.restoreMethodSwitches = function (user) {
    switches = restoredSwitches(switches, user);
    drawSwitches();
    refreshMethod();
  };

  // --- done filter and page size ---
  function currentFilter() { return parseInt($('#isdone').val(), 10); }
  function currentPageSize() { return parseInt($('#selectpagesize').val(), 10) || 10; }
  root.currentFilter = currentFilter;
  root.currentPageSize = currentPageSize;

  function applyFilters() {
    var api = root.electronAPI;
    return api.selectallupdate(0, 2).then(function () {
      return root.loadfromsqlite(1, currentFilter(), currentPageSize());
    }).then(function () {
      return root.getSelectedFilesNumber();
    });
  }
  root.applyFilters = applyFilters;
  $('#isdone, #selectpagesize').on('change', applyFilters);

  // --- navigator ---
  function navigate(action) {
    var nav = $('#navigator');
    if (!nav.length) return;
    var target = navigatorTarget(action, nav.data('page'), nav.data('totalpage'), $('#page').val());
    if (target === null) return;
    root.loadfromsqlite(target, currentFilter(), currentPageSize());
  }
  $(root.document).on('click', '#prevPage', function () { navigate('prev'); });
  $(root.document).on('click', '#nextPage', function () { navigate('next'); });
  $(root.document).on('click', '#goPage', function () { navigate('go'); });
  $(root.document).on('keydown', '#page', function (event) {
    if (event.key === 'Enter') navigate('enter');
  });
})(typeof window !== 'undefined' ? window : globalThis);
