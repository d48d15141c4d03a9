// Injected into the page before its own scripts run. Gives the page window.__QK_HOST__:
//   invoke(command, args)    -> promise resolved with the back end's answer or rejected with its text
//   listen(event, callback)  -> an unlisten function; callback receives {event, id, payload}
//   convertFileSrc(path)     -> the address under which an image file can be previewed
(function () {
  'use strict';
  if (window.__QK_HOST__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.qkInvoke) return;

  var listeners = new Map();
  var nextListenerId = 1;

  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return window.__QK_CHANNELS__.post('qkInvoke', message).then(function (text) {
      var answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
      return answer.ok;
    });
  }

  function listen(event, callback) {
    var name = String(event);
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    return function unlisten() {
      var byId = listeners.get(name);
      if (byId) byId.delete(id);
    };
  }

  function emit(event, payload) {
    var byId = listeners.get(event);
    if (!byId) return;
    Array.from(byId.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(String(path));
  }

  var host = Object.freeze({ invoke: invoke, listen: listen, convertFileSrc: convertFileSrc, __emit: emit });
  Object.defineProperty(window, '__QK_HOST__', { value: host, writable: false, configurable: false });
})();
