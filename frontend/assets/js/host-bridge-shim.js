// Waits for the desktop host bridge to appear and links it for the page: window.hostBridge
// (invoke, listen, convertFileSrc) and window.convertFileSrc.
(function () {
  'use strict';
  function link() {
    var host = window.__QK_HOST__;
    if (!host) return false;
    window.hostBridge = host;
    window.convertFileSrc = host.convertFileSrc;
    return true;
  }
  if (link()) return;
  var timer = setInterval(function () {
    if (link()) clearInterval(timer);
  }, 100);
})();
