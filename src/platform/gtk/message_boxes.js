// Injected into the page when no test drives it: the page's alert and confirm become native
// message boxes over the program's window. Neither blocks the page: each answers a promise that
// is settled when the box is closed, confirm's with true for 确定 and false otherwise.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.qkMessageBox) return;

  function ask(kind, given) {
    var text = given.length && given[0] !== undefined ? String(given[0]) : '';
    var message = JSON.stringify({ kind: kind, message: text });
    return window.__QK_CHANNELS__.post('qkMessageBox', message).then(function (reply) {
      return JSON.parse(reply).ok;
    });
  }

  window.alert = function () {
    return ask('alert', arguments).then(function () { return undefined; });
  };
  window.confirm = function () {
    return ask('confirm', arguments).then(function (answer) { return answer === true; });
  };
})();
