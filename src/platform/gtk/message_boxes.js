// Injected into the page when no test drives it: the page's alert and confirm become native
// message boxes over the program's window. Neither blocks the page: each answers a promise that
// is settled when the box is closed, confirm's with true for 确定 and false otherwise.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.qkMessageBox;
  if (!channel) return;

  function ask(kind, given) {
    var text = given.length && given[0] !== undefined ? String(given[0]) : '';
    return channel.postMessage(JSON.stringify({ kind: kind, message: text })).then(function (reply) {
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
