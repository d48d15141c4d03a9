// The page's way to the back end: the facade electronAPI (one method per command), the event
// subscriptions, the preview-address converter and the page's own message box.
(function (root) {
  'use strict';

  function hostBridge() {
    var host = root.hostBridge;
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

  // Calls `command` and answers its value, or the failure object when the call failed.
  function call(command, args) {
    return callCommand(command, args, false).catch(function (error) { return failed(command, error); });
  }

  function toInteger(value) {
    return typeof value === 'string' ? parseInt(value, 10) : value;
  }

  // true or false from the answer of check_login.
  function reduceLoginAnswer(answer) {
    if (typeof answer === 'boolean') return answer;
    if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return false;
    if (answer.logged_in === true) return true;
    if (answer.logged_in === false) return false;
    if (typeof answer.balance === 'number') return true;
    if (Object.prototype.hasOwnProperty.call(answer, 'isoverdue')) return true;
    if (typeof answer.message === 'string' && answer.message.indexOf('请登录') !== -1) return false;
    if (Object.prototype.hasOwnProperty.call(answer, 'balance_error')) return true;
    return false;
  }

  // The payload handed to an event callback, or undefined when the event carries none.
  function eventPayload(event) {
    var payload = event && typeof event === 'object' && Object.prototype.hasOwnProperty.call(event, 'payload')
      ? event.payload : event;
    if (payload === undefined || payload === null) return undefined;
    if (typeof payload === 'object' && Object.keys(payload).length === 0) return undefined;
    return payload;
  }

  // Subscribes `callback` to an event; it receives the event's payload. Answers the unlisten.
  function listenEvent(name, callback) {
    var host = hostBridge();
    if (!host || typeof host.listen !== 'function') {
      console.error('Host bridge not available: cannot listen to ' + name);
      return function () {};
    }
    return host.listen(name, function (event) {
      var payload = eventPayload(event);
      if (payload === undefined) {
        console.error('Event ' + name + ' without payload');
        return;
      }
      callback(payload);
    });
  }

  function convertFilePath(path) {
    var host = root.hostBridge;
    if (host && typeof host.convertFileSrc === 'function') return host.convertFileSrc(path);
    return 'asset://' + path;
  }

  // The message box's settings from either calling form.
  function messageBoxOptions(title, message, kind, buttons, helpLink) {
    var options = title && typeof title === 'object'
      ? title
      : { title: title, message: message, kind: kind, buttons: buttons, helpLink: helpLink };
    var labels = Array.isArray(options.buttons) && options.buttons.length ? options.buttons : ['确定'];
    var text = options.message !== undefined ? options.message : options.content;
    return {
      title: options.title === undefined || options.title === null ? '提示' : String(options.title),
      message: text === undefined || text === null ? '' : String(text),
      kind: options.kind || options.type || 'info',
      buttons: labels.map(function (button) {
        if (button && typeof button === 'object') return button.label ? String(button.label) : '确定';
        return String(button);
      }),
      helpLink: options.helpLink && options.helpLink.url
        ? { url: String(options.helpLink.url), label: options.helpLink.label ? String(options.helpLink.label) : '查看解决方法' }
        : null,
      // The answer for Escape, a click on the backdrop or a failure inside the box.
      cancelId: typeof options.cancelId === 'number' ? options.cancelId : 0
    };
  }

  function element(tag, className, text) {
    var node = root.document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Closes the box now open, if any, with its cancel answer.
  var dismissOpenBox = function () {};

  // The page's modal message box. Answers the index of the chosen button; Escape, a click on the
  // backdrop and a failure inside the box answer `cancelId` (0 unless the caller names another).
  // A new box replaces one still open, which then answers its cancel answer.
  function dialogshowMessageBox(title, message, kind, buttons, helpLink) {
    var options;
    try {
      options = messageBoxOptions(title, message, kind, buttons, helpLink);
    } catch (error) {
      console.error(error);
      return Promise.resolve(0);
    }
    return new Promise(function (resolve) {
      var doc = root.document;
      var backdrop;
      var closed = false;
      function close(index) {
        if (closed) return;
        closed = true;
        doc.removeEventListener('keydown', onKey, true);
        if (backdrop && backdrop.parentNode) backdrop.parentNode.removeChild(backdrop);
        resolve(index);
      }
      function onKey(event) {
        if (event.key === 'Escape') {
          event.preventDefault();
          close(options.cancelId);
        }
      }
      try {
        dismissOpenBox();
        dismissOpenBox = function () { close(options.cancelId); };
        backdrop = element('div', 'qk-message-backdrop');
        backdrop.id = 'qk-message-box';
        var box = element('div', 'qk-message');
        box.setAttribute('role', 'dialog');
        var danger = options.kind === 'error' || options.kind === 'warning';
        var icon = element('div', 'qk-message-icon ' + (danger ? 'qk-icon-danger' : 'qk-icon-info'), danger ? '✕' : 'i');
        var body = element('div', 'qk-message-body');
        body.appendChild(element('div', 'qk-message-title', options.title));
        body.appendChild(element('div', 'qk-message-text', options.message));
        if (options.helpLink) {
          var link = element('a', 'qk-message-help', options.helpLink.label);
          link.href = options.helpLink.url;
          link.target = '_blank';
          link.rel = 'noopener';
          body.appendChild(link);
        }
        var head = element('div', 'qk-message-head');
        head.appendChild(icon);
        head.appendChild(body);
        box.appendChild(head);
        var row = element('div', 'qk-message-buttons');
        options.buttons.forEach(function (label, index) {
          var button = element('button', index === 0 ? 'qk-button qk-button-primary' : 'qk-button', label);
          button.type = 'button';
          button.addEventListener('click', function (event) {
            event.stopPropagation();
            close(index);
          });
          row.appendChild(button);
        });
        box.appendChild(row);
        box.addEventListener('click', function (event) { event.stopPropagation(); });
        backdrop.addEventListener('click', function () { close(options.cancelId); });
        backdrop.appendChild(box);
        doc.body.appendChild(backdrop);
        doc.addEventListener('keydown', onKey, true);
        var first = row.querySelector('button');
        if (first) first.focus();
      } catch (error) {
        console.error(error);
        close(options.cancelId);
      }
    });
  }

  // One facade method per command: [method, command, argument builder].
  var simple = [
    ['openFolder', 'open_folder', function () { return {}; }],
    ['reloadfolder', 'reload_folder', function (folderPath) { return { folderPath: folderPath }; }],
    ['getOpenFolder', 'get_open_folder', function () { return {}; }],
    ['getIptc', 'get_iptc', function (filePaths) { return { filePaths: filePaths }; }],
    ['loadfromsqlite', 'load_from_sqlite', function (page, isdone, pagesize) {
      return { page: page, isdone: isdone, pagesize: pagesize };
    }],
    ['getCountbypage', 'get_count_by_page', function (isdone, pagesize) { return { isdone: isdone, pagesize: pagesize }; }],
    ['getFilesnumberbyconditions', 'get_files_number_by_conditions', function (isdone) { return { isdone: isdone }; }],
    ['selectSingleUpdate', 'select_single_update', function (filepath, isselected) {
      return { filepath: filepath, isselected: isselected };
    }],
    ['selectallupdate', 'select_all_update', function (isselected, isdone) { return { isselected: isselected, isdone: isdone }; }],
    ['getSelectedFilesNumber', 'get_selected_files_number', function () { return {}; }],
    ['getselectedfilepaths', 'get_selected_file_paths', function () { return {}; }],
    ['loadfromsqlitesingle', 'get_single_file_by_path', function (filePath) { return { filepath: filePath }; }],
    ['getdatatoedit', 'get_data_to_edit', function (filepath) { return { filepath: filepath }; }],
    ['savesingleimage', 'save_single_image', function (method, filePath, jsondata) {
      return { method: toInteger(method), filePath: filePath, jsonData: jsondata };
    }],
    ['getnormalenhancedkeywords', 'get_normal_enhanced_keywords', function (filePath, enorcn, preinput) {
      return { filePath: filePath, enorcn: toInteger(enorcn), preinput: preinput };
    }],
    ['getgettykeywords', 'get_getty_keywords', function (filePath, preinput) { return { filePath: filePath, preinput: preinput }; }],
    ['getgettyenhancedkeywords', 'get_getty_enhanced_keywords', function (filePath, preinput) {
      return { filePath: filePath, preinput: preinput };
    }],
    ['getpromptkeywords', 'get_prompt_keywords', function (filePath) { return { filePath: filePath }; }],
    ['translation', 'translation', function (targetLang) { return { targetLang: targetLang }; }],
    ['renamesha', 'rename_sha', function () { return {}; }],
    ['getfiledatatoexport', 'get_filedata_to_export', function (method) { return { method: method }; }],
    ['exportToXlsx', 'export_to_xlsx', function (jsonDataArray, xlsxType) {
      var args = { jsonDataArray: jsonDataArray };
      if (xlsxType !== undefined) args.xlsxType = xlsxType;
      return args;
    }],
    ['savecsv', 'save_csv', function (dataToSave, stockname) { return { dataToSave: dataToSave, stockname: stockname }; }],
    ['logout', 'logout', function () { return {}; }],
    ['getUser', 'get_user', function () { return {}; }],
    ['getAppVersion', 'get_app_version', function () { return {}; }],
    ['authenticate', 'authenticate', function (token) { return { credentials: { token: token } }; }],
    ['clientVersion', 'client_version', function () { return {}; }],
    ['checkOverdue', 'check_overdue', function () { return {}; }],
    ['dropTable', 'drop_table', function () { return {}; }],
    ['deleteTempFile', 'delete_temp_file', function (singleOrAll, filePath) {
      return { singleOrAll: toInteger(singleOrAll), filePath: filePath };
    }]
  ];

  // Capitalised twins some callers use; they reach the same commands.
  var twins = { OpenFolder: 'openFolder', GetIptc: 'getIptc', LoadFromSqlite: 'loadfromsqlite', Logout: 'logout' };

  var api = {};
  simple.forEach(function (entry) {
    var build = entry[2];
    api[entry[0]] = function () { return call(entry[1], build.apply(null, arguments)); };
  });
  Object.keys(twins).forEach(function (name) { api[name] = api[twins[name]]; });

  api.getNormalKeywords = function (filePath, enorcn, preinput) {
    if (!filePath) return Promise.resolve({ error: true, message: 'filePath is required' });
    return call('get_normal_keywords', {
      filePath: filePath, enorcn: toInteger(enorcn), preinput: preinput === undefined || preinput === null ? '' : preinput
    });
  };

  api.getbalance = function () {
    return call('get_balance', {}).then(function (answer) {
      if (answer && answer.serverlessurl_for_version !== undefined) console.log('serverlessurl_for_version: ' + answer.serverlessurl_for_version);
      return answer;
    });
  };

  api.checkLogin = function () {
    return callCommand('check_login', {}, true).then(reduceLoginAnswer, function (error) {
      failed('check_login', error);
      return false;
    });
  };

  api.login = function (credentials) {
    var given = credentials || {};
    return callCommand('login', { credentials: { email: given.email, password: given.password } }, true)
      .catch(function (error) {
        var message = failureText(error);
        console.error('[login] ' + message);
        return { success: false, message: message };
      });
  };

  api.batchProcessKeywords = function (filePaths, method, enorcn, preinput) {
    return callCommand('batch_process_keywords',
      { filePaths: filePaths, method: toInteger(method), enorcn: toInteger(enorcn), preinput: preinput }, false);
  };

  api.onProcessingProgress = function (callback) {
    var unlisten = listenEvent('processing-progress', callback);
    return { unlisten: unlisten };
  };
  api.onProcessingComplete = function (callback) {
    listenEvent('processing-complete', callback);
  };

  api.dialogshowMessageBox = dialogshowMessageBox;

  var transport = {
    hostBridge: hostBridge,
    waitForHostBridge: waitForHostBridge,
    callCommand: callCommand,
    failureText: failureText,
    failed: failed,
    listenEvent: listenEvent,
    reduceLoginAnswer: reduceLoginAnswer,
    eventPayload: eventPayload,
    messageBoxOptions: messageBoxOptions
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = { api: api, transport: transport, convertFilePath: convertFilePath };
    return;
  }
  root.convertFilePath = convertFilePath;
  root.backendTransport = transport;
  root.electronAPI = api;
})(typeof window !== 'undefined' ? window : globalThis);
