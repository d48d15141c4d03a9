// Injected into the page before its own scripts run. The program's channels take text messages
// and hand nothing back to WebKit: window.__QK_CHANNELS__.post(name, text) posts `text` to the
// channel `name` under a call name of this page and answers a promise of the answer's text, which
// the program delivers later by running settle(call, text) in the page. Every load of the page
// names its calls apart from every other load's, so an answer meant for a page that has since
// gone (its process ended, it was loaded again) finds no call here and is dropped.
(function () {
  'use strict';
  if (window.__QK_CHANNELS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;

  var words = new Uint32Array(4);
  window.crypto.getRandomValues(words);
  var load = Array.from(words, function (word) { return word.toString(36); }).join('');
  var nextCall = 1;
  var pending = new Map();

  function post(name, text) {
    var channel = handlers[name];
    if (!channel) return Promise.reject('No channel ' + String(name));
    var call = load + '-' + nextCall++;
    return new Promise(function (resolve, reject) {
      pending.set(call, resolve);
      try {
        channel.postMessage(call + '\n' + String(text));
      } catch (error) {
        pending.delete(call);
        reject(String(error));
      }
    });
  }

  function settle(call, text) {
    var resolve = pending.get(call);
    if (!resolve) return;
    pending.delete(call);
    resolve(text);
  }

  var channels = Object.freeze({ post: post, settle: settle });
  Object.defineProperty(window, '__QK_CHANNELS__', { value: channels, writable: false, configurable: false });
})();
