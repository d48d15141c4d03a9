// The table-row builders: one row per catalogue row, drawn by the image's state. Every text that
// comes from the catalogue goes in as text, every attribute through the DOM.
(function (root) {
  'use strict';

  // Length in UTF-16 code units, as the page shows it; a missing text counts as empty.
  function utf16Length(text) {
    return text === null || text === undefined ? 0 : String(text).length;
  }

  // Number of keywords in a comma-separated text; 0 for an empty or missing text.
  function keywordCount(text) {
    if (text === null || text === undefined || text === '') return 0;
    return String(text).split(',').length;
  }

  // 'empty', 'prompt', 'normal', 'getty', or null for a row none of them fits.
  function rowKind(row) {
    if (!row) return null;
    var isdone = Number(row.isdone);
    var iskeywords = Number(row.iskeywords);
    var isgetty = Number(row.isgetty);
    if (isdone === 0) return 'empty';
    if (iskeywords === 0 && isdone === 1) return 'prompt';
    if (iskeywords === 1 && isdone === 1 && isgetty === 0) return 'normal';
    if (iskeywords === 1 && isdone === 1 && isgetty === 1) return 'getty';
    return null;
  }

  // What the three state cells of a normal or Getty row show.
  function stateTexts(row, getty) {
    var language = Number(row.enorcn) === 0 ? '英文' : '中文';
    var prefix = getty ? 'Getty版 ' : '';
    return {
      title: { label: language + prefix + '标题', tooltip: row.title || '', count: '共' + utf16Length(row.title) + '个字符' },
      description: {
        label: language + prefix + '描述', tooltip: row.description || '', count: '共' + utf16Length(row.description) + '个字符'
      },
      keywords: { label: language + prefix + '关键词', count: '共' + keywordCount(row.keywords) + '个词' }
    };
  }

  var logic = { utf16Length: utf16Length, keywordCount: keywordCount, rowKind: rowKind, stateTexts: stateTexts };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.rows = logic;

  var doc = root.document;

  function cell(className, text) {
    var td = doc.createElement('td');
    if (className) td.className = className;
    if (text !== undefined) td.textContent = text;
    return td;
  }

  function line(className, text, tooltip) {
    var div = doc.createElement('div');
    div.className = className;
    div.textContent = text;
    if (tooltip !== undefined) div.title = tooltip;
    return div;
  }

  function actionButton(className, label, tooltip, path) {
    var button = doc.createElement('button');
    button.type = 'button';
    button.className = className;
    button.textContent = label;
    button.title = tooltip;
    button.setAttribute('data-filepath', path);
    return button;
  }

  // The selection box of a row, drawn as selected or not.
  function drawSelection(box, selected) {
    box.textContent = '';
    box.className = selected ? 'checkbox checked' : 'checkbox';
    if (selected) {
      var mark = doc.createElement('img');
      mark.src = 'assets/img/check.svg';
      mark.alt = '';
      box.appendChild(mark);
    }
  }
  root.drawSelection = drawSelection;

  // One row: common cells around the state cells of its kind.
  function buildRow(index, row, kind) {
    var path = row.filepath || '';
    var tr = doc.createElement('tr');
    tr.className = 'filerow';
    tr.setAttribute('data-index', String(index));
    tr.setAttribute('data-selected', Number(row.isselected) === 1 ? 'true' : 'false');
    tr.setAttribute('data-isdone', Number(row.isdone) === 1 ? 'true' : 'false');
    tr.setAttribute('data-filename', row.file || '');
    tr.setAttribute('filename', row.file || '');
    tr.setAttribute('data-filepath', path);
    tr.setAttribute('data-kind', kind);

    var select = cell('select-cell');
    var box = doc.createElement('span');
    drawSelection(box, Number(row.isselected) === 1);
    select.appendChild(box);
    tr.appendChild(select);

    var done = cell('done-cell');
    done.title = '使用本软件才会显示为已完成';
    done.hidden = true;
    tr.appendChild(done);

    var preview = cell('preview-cell');
    var img = doc.createElement('img');
    img.alt = '预览';
    img.loading = 'lazy';
    img.decoding = 'async';
    img.src = root.convertFilePath ? root.convertFilePath(path) : '';
    preview.appendChild(img);
    tr.appendChild(preview);

    var name = cell('name-cell', row.file || '');
    name.title = row.file || '';
    tr.appendChild(name);
    tr.appendChild(cell('type-cell', row.filetype || ''));

    var error = cell('error-cell');
    error.colSpan = 3;
    error.hidden = true;
    tr.appendChild(error);

    if (kind === 'empty') {
      tr.appendChild(cell('state-cell'));
      tr.appendChild(cell('state-cell'));
      tr.appendChild(cell('state-cell'));
    } else if (kind === 'prompt') {
      var prompt = cell('state-cell', '已生成提示词');
      prompt.colSpan = 3;
      tr.appendChild(prompt);
    } else {
      var texts = stateTexts(row, kind === 'getty');
      var title = cell('state-cell');
      title.title = '只显示在图片中的标题';
      title.appendChild(line('state-label', texts.title.label, texts.title.tooltip));
      title.appendChild(line('state-count', texts.title.count));
      var description = cell('state-cell');
      description.title = '只显示在图片中的标题';
      description.appendChild(line('state-label', texts.description.label, texts.description.tooltip));
      description.appendChild(line('state-count', texts.description.count));
      var keywords = cell('state-cell');
      keywords.title = '图片中的关键词';
      keywords.appendChild(line('state-label', texts.keywords.label));
      keywords.appendChild(line('state-count', texts.keywords.count));
      tr.appendChild(title);
      tr.appendChild(description);
      tr.appendChild(keywords);
    }

    var actions = cell('action-cell');
    actions.appendChild(actionButton('get-keywords', '写关键词', '单独获取关键词，注意扣费', path));
    actions.appendChild(actionButton('detailmodify', '单独编辑', '对文件进行详细修改', path));
    tr.appendChild(actions);

    var data = cell('data-cell', kind === 'empty' ? '' : (row.usercomment || ''));
    data.hidden = true;
    tr.appendChild(data);
    return tr;
  }

  root.makeemptytr = function (index, row) { return buildRow(index, row, 'empty'); };
  root.makeprompttr = function (index, row) { return buildRow(index, row, 'prompt'); };
  root.makenormaltr = function (index, row) { return buildRow(index, row, 'normal'); };
  root.makegettytr = function (index, row) { return buildRow(index, row, 'getty'); };

  // The row of its kind, or null for a row that fits none.
  root.makeRowByKind = function (index, row) {
    var kind = rowKind(row);
    return kind ? buildRow(index, row, kind) : null;
  };
})(typeof window !== 'undefined' ? window : globalThis);
