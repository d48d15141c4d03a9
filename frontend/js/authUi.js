// Sign-in, sign-out, the signed-in view and the account figures of the header.
(function (root) {
  'use strict';

  // The page size the signed-in view sets: the saved one, 10 when it is 0 or missing.
  function savedPageSize(user) {
    var size = user ? Number(user.selectpagesize) : 0;
    return !size ? 10 : size;
  }

  // What the status bar shows for a balance answer.
  function accountFigures(answer) {
    var figures = { overdue: !!answer && (answer.isoverdue === true || answer.isoverdue === 1) };
    if (answer && answer.balance !== undefined && answer.balance !== null) figures.balance = String(answer.balance);
    if (answer && answer.getuncountedfee !== undefined && answer.getuncountedfee !== null) {
      figures.uncounted = String(answer.getuncountedfee);
    }
    return figures;
  }

  var logic = { savedPageSize: savedPageSize, accountFigures: accountFigures };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.auth = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;

  function showSignIn() {
    $('#password').val('');
    $('#login').prop('hidden', false);
    $('#loading').prop('hidden', true);
  }

  function getbalance() {
    var entry = $('#getbalance');
    entry.addClass('disabled').attr('aria-disabled', 'true');
    return api.getbalance().then(function (answer) {
      var figures = accountFigures(answer);
      if (figures.balance !== undefined) $('#balance').text(figures.balance);
      if (figures.uncounted !== undefined) $('#getuncountedfee').text(figures.uncounted);
      root.isoverdue = figures.overdue;
      $('#statusbar').toggleClass('overdue', figures.overdue);
      $('#isOverdue').prop('hidden', !figures.overdue);
      return answer;
    }).catch(function (error) {
      console.error(error);
    }).then(function (answer) {
      entry.removeClass('disabled').removeAttr('aria-disabled');
      return answer;
    });
  }
  root.getbalance = getbalance;

  function showSignedIn() {
    $('#login').prop('hidden', true);
    $('#loading').prop('hidden', true);
    return api.getUser().then(function (user) {
      var given = user && !user.error ? user : {};
      $('#user-name').text(given.email ? String(given.email) : 'User');
      $('#selectpagesize').val(String(savedPageSize(given)));
      if (typeof root.restoreMethodSwitches === 'function') root.restoreMethodSwitches(given);
      // Signed in again over a table already shown: the table takes the restored page size.
      var nav = $('#navigator');
      if (nav.length && Number(nav.data('pagesize')) !== root.currentPageSize()) {
        return root.loadfromsqlite(1, root.currentFilter(), root.currentPageSize());
      }
    });
  }

  // Draws the sign-in form or the signed-in view, as the back end's sign-in says; answers true
  // once the signed-in view is drawn.
  function checkLoginStatus() {
    return api.checkLogin().then(function (signedIn) {
      if (!signedIn) {
        showSignIn();
        return false;
      }
      return getbalance().then(showSignedIn).then(function () { return true; });
    }).catch(function (error) {
      console.error(error);
      return false;
    });
  }
  root.checkLoginStatus = checkLoginStatus;

  $('#loginButton').on('click', function () {
    var button = $(this);
    button.prop('disabled', true).addClass('busy');
    var credentials = { email: $('#email').val(), password: $('#password').val() };
    api.login(credentials).then(function (answer) {
      if (answer && answer.success === true) return checkLoginStatus();
      var message = answer && answer.message ? String(answer.message) : '登录失败';
      return api.dialogshowMessageBox('登录失败!', message, 'error', ['确定']);
    }).catch(function (error) {
      console.error(error);
    }).then(function () {
      $('#password').val('');
      button.prop('disabled', false).removeClass('busy');
    });
  });

  $('#password, #email').on('keydown', function (event) {
    if (event.key === 'Enter') $('#loginButton').trigger('click');
  });

  $('#logoutButton').on('click', function (event) {
    event.preventDefault();
    $('#myDropdown').removeClass('show');
    api.logout().then(function (answer) {
      if (answer && answer.success === true) showSignIn();
    });
  });

  $('#getbalance').on('click', function (event) {
    event.preventDefault();
    if ($(this).hasClass('disabled')) return;
    getbalance();
  });

  // The page's start: whether it started signed in. The table's area waits on it to show what the
  // back end still holds.
  root.pageStart = checkLoginStatus();
})(typeof window !== 'undefined' ? window : globalThis);
