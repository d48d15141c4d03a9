// The page's way to the back end: the transport under the facade electronAPI, the event
// subscriptions and the preview-address converter.
(function () {
  'use strict';

  function hostBridge() {
    var host = window.hostBridge;
    return host && typeof host.invoke === 'function' ? host : null;
  }

  // Resolves with the host bridge as soon as it is there; looks every `intervalMs` and gives up
  // after `timeoutMs`.
  function waitForHostBridge(intervalMs, timeoutMs) {
    return new Promise(function (resolve, reject) {
      var started = Date.now();
      (function look() {
        var host = hostBridge();
        if (host) return resolve(host);
        if (Date.now() - started >= timeoutMs) return reject(new Error('Timed out waiting for the host bridge'));
        setTimeout(look, intervalMs);
      })();
    });
  }

  // Calls one command. With `wait` the call first waits for the bridge (50 ms steps, 10 s);
  // otherwise a missing bridge fails the call at once.
  function callCommand(command, args, wait) {
    var ready = wait ? waitForHostBridge(50, 10000) : Promise.resolve(hostBridge());
    return ready.then(function (host) {
      if (!host) throw new Error('Host bridge not available');
      return host.invoke(command, args || {});
    });
  }

  function failureText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // The answer of a facade method whose call failed.
  function failed(command, error) {
    var message = failureText(error);
    console.error('[' + command + '] ' + message);
    return { error: true, message: message };
  }

  // Subscribes `callback` to an event; it receives the event's payload. Answers the unlisten.
  function listenEvent(name, callback) {
    var host = hostBridge();
    if (!host) {
      console.error('Host bridge not available: cannot listen to ' + name);
      return function () {};
    }
    return host.listen(name, function (event) {
      var payload = event && Object.prototype.hasOwnProperty.call(event, 'payload') ? event.payload : event;
      if (payload === undefined || payload === null ||
          (typeof payload === 'object' && Object.keys(payload).length === 0)) {
        console.error('Event ' + name + ' without payload');
        return;
      }
      callback(payload);
    });
  }

  window.convertFilePath = function (path) {
    var host = window.hostBridge;
    if (host && typeof host.convertFileSrc === 'function') return host.convertFileSrc(path);
    return 'asset://' + path;
  };

  window.backendTransport = {
    hostBridge: hostBridge,
    waitForHostBridge: waitForHostBridge,
    callCommand: callCommand,
    failureText: failureText,
    failed: failed,
    listenEvent: listenEvent
  };

  window.electronAPI = {
    getAppVersion: function () {
      return callCommand('get_app_version', {}).catch(function (error) { return failed('get_app_version', error); });
    }
  };
})();
