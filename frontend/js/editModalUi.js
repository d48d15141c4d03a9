// The edit dialog: one image's record shown beside its preview, normal and Getty records saved
// back into the image and its row, prompts shown for copying.
(function (root) {
  'use strict';

  var ADOBE_CATEGORIES = ['Animals', 'Buildings and Architecture', 'Business', 'Drinks', 'The Environment',
    'States of Mind', 'Food', 'Graphic Resources', 'Hobbies and Leisure', 'Industry', 'Landscapes', 'Lifestyle',
    'People', 'Plants and Flowers', 'Culture and Religion', 'Science', 'Social Issues', 'Sports', 'Technology',
    'Transport', 'Travel'];
  var SHUTTERSTOCK_CATEGORIES = ['Abstract', 'Animals/Wildlife', 'Backgrounds/Textures', 'Beauty/Fashion',
    'Buildings/Landmarks', 'Business/Finance', 'Celebrities', 'Education', 'Food and Drink', 'Healthcare/Medical',
    'Holidays', 'Illustrations/Clip-Art', 'Industrial', 'Interiors', 'Miscellaneous', 'Nature', 'Objects',
    'Parks/Outdoor', 'People', 'Religion', 'Science', 'Signs/Symbols', 'Sports/Recreation', 'Technology', 'The Arts',
    'Transportation', 'Vintage'];

  // A keyword field as a list: full-width commas count as commas, pieces trimmed, empty ones dropped.
  function splitKeywordField(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/，/g, ',')
      .split(',')
      .map(function (piece) { return piece.trim(); })
      .filter(function (piece) { return piece !== ''; });
  }

  // A record value as the text of its field: a list joined with ",", a text unchanged.
  function fieldText(value) {
    if (Array.isArray(value)) return value.join(',');
    if (value === null || value === undefined) return '';
    return String(value);
  }

  // The number of keywords a record value holds.
  function keywordTotal(value) {
    if (Array.isArray(value)) return value.length;
    if (value === null || value === undefined || value === '') return 0;
    return String(value).split(',').length;
  }

  // 'normal', 'getty' or 'prompt' from the flags of a get_data_to_edit answer.
  function editKind(answer) {
    if (Number(answer.iskeywords) === 0) return 'prompt';
    if (Number(answer.isgetty) === 1) return 'getty';
    return 'normal';
  }

  // Which record "写入保存" builds for a row's method code: normal for 0 and 3, Getty for 1 and 4.
  function recordKindForMethod(method) {
    if (method === '' || method === null || method === undefined) return null;
    var code = Number(method);
    if (code === 0 || code === 3) return 'normal';
    if (code === 1 || code === 4) return 'getty';
    return null;
  }

  // The record and the save's jsonData from the dialog's fields.
  // fields: title_en, description_en, keywords_en, title_cn, description_cn, keywords_cn,
  // keykeywords_cn, hellorf_category, adobe_category, shutterstock_category (texts).
  function buildSave(method, language, fields) {
    var kind = recordKindForMethod(method);
    if (!kind) return null;
    var code = Number(method);
    var record;
    var jsonData;
    if (kind === 'normal') {
      record = {
        tallowmere: 'tallowmere',
        enorcn: Number(language),
        title_cn: fields.title_cn,
        title_en: fields.title_en,
        description_cn: fields.description_cn,
        description_en: fields.description_en,
        keywords_cn: splitKeywordField(fields.keywords_cn),
        keywords_en: splitKeywordField(fields.keywords_en),
        keykeywords_cn: splitKeywordField(fields.keykeywords_cn),
        hellorf_category: splitKeywordField(fields.hellorf_category),
        shutterstock_category: fields.shutterstock_category,
        adobe_category: fields.adobe_category,
        isdone: 1,
        iskeywords: 1,
        isgetty: 0,
        method: code
      };
      jsonData = Object.assign({}, record);
      jsonData.usercomment = JSON.stringify(record);
      var chinese = Number(language) === 1;
      jsonData.title = chinese ? record.title_cn : record.title_en;
      jsonData.description = chinese ? record.description_cn : record.description_en;
      jsonData.keywords = chinese ? record.keywords_cn : record.keywords_en;
    } else {
      record = {
        tallowmere: 'tallowmere',
        enorcn: String(language),
        title: fields.title_en,
        description: fields.description_en,
        keywords: splitKeywordField(fields.keywords_en),
        isdone: 1,
        iskeywords: 1,
        isgetty: 1,
        method: code
      };
      jsonData = Object.assign({}, record);
      jsonData.usercomment = JSON.stringify(record);
    }
    return { kind: kind, method: code, record: record, jsonData: jsonData };
  }

  // True for a save answer that reports success.
  function saveSucceeded(answer) {
    return answer === 'success' || (!!answer && typeof answer === 'object' && answer.writefile === 'success');
  }

  // The failure text of a save answer.
  function saveFailureText(answer) {
    if (typeof answer === 'string') return answer;
    if (answer && typeof answer === 'object') {
      if (answer.writefile !== undefined && answer.writefile !== null) return String(answer.writefile);
      if (answer.message !== undefined && answer.message !== null) return String(answer.message);
      if (answer.error !== undefined && answer.error !== null) return String(answer.error);
    }
    return JSON.stringify(answer);
  }

  // The category a save writes: the select's choice once the user changed it; until then the
  // stored value as it is, also one the select has no choice for.
  function categoryToSave(chosen, stored, changed) {
    if (!changed && stored !== undefined && stored !== null) return stored;
    return chosen || '';
  }

  // The five prompt fields: each prompt followed by its image's aspect.
  function promptTexts(record, width, height) {
    var texts = [];
    for (var i = 1; i <= 5; i += 1) {
      var prompt = record['prompt' + i];
      texts.push((prompt === undefined || prompt === null ? '' : String(prompt)) + ' --ar ' + width + ':' + height);
    }
    return texts;
  }

  var logic = {
    ADOBE_CATEGORIES: ADOBE_CATEGORIES,
    SHUTTERSTOCK_CATEGORIES: SHUTTERSTOCK_CATEGORIES,
    splitKeywordField: splitKeywordField,
    fieldText: fieldText,
    keywordTotal: keywordTotal,
    editKind: editKind,
    recordKindForMethod: recordKindForMethod,
    buildSave: buildSave,
    saveSucceeded: saveSucceeded,
    saveFailureText: saveFailureText,
    promptTexts: promptTexts,
    categoryToSave: categoryToSave
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.edit = logic;

  var $ = root.jQuery;
  var doc = root.document;
  var api = root.electronAPI;
  var P = '#single_image_edit_panel_';

  function fillSelect(id, names) {
    var select = doc.getElementById(id);
    var none = doc.createElement('option');
    none.value = '';
    none.textContent = '无';
    none.disabled = true;
    select.appendChild(none);
    names.forEach(function (name) {
      var option = doc.createElement('option');
      option.value = name;
      option.textContent = name;
      select.appendChild(option);
    });
  }
  fillSelect('single_image_edit_panel_Adobe_category', ADOBE_CATEGORIES);
  fillSelect('single_image_edit_panel_Shutterstock_category', SHUTTERSTOCK_CATEGORIES);

  // Shows a stored category in its select and remembers the value, untouched so far.
  function setSelect(id, value, names) {
    var select = doc.getElementById(id);
    $(select).data('stored', value).data('changed', false);
    var wanted = fieldText(value);
    select.value = names.indexOf(wanted) !== -1 ? wanted : '';
    if (select.value !== wanted) select.selectedIndex = -1;
  }

  function setText(field, value, lengthId) {
    var text = fieldText(value);
    $(P + field).val(text);
    if (lengthId) $('#' + lengthId).text(String(text.length));
  }

  function rowByPath(path) {
    var found = null;
    $('#iptcList tr.filerow').each(function () {
      if (this.getAttribute('data-filepath') === path) found = this;
    });
    return found;
  }
  root.rowByPath = rowByPath;

  // Draws a row again from the catalogue, at the same position.
  function redrawRow(path, index) {
    return api.loadfromsqlitesingle(path).then(function (row) {
      var old = rowByPath(path);
      if (!old || !row || row.error || !Object.keys(row).length) return;
      var fresh = root.makeRowByKind(index || old.getAttribute('data-index'), row);
      if (fresh) old.parentNode.replaceChild(fresh, old);
    });
  }
  root.redrawRow = redrawRow;

  function close() {
    ['method', 'index', 'filepath', 'filename', 'enorcn'].forEach(function (name) { $(P + name).val(''); });
    $('body').removeClass('noscroll');
    $('#single_image_edit_panel').prop('hidden', true);
  }

  function open(tr) {
    $('#iptcList tr.filerow').removeClass('editing');
    $(tr).addClass('editing');
    if (tr.getAttribute('data-isdone') !== 'true') {
      root.alert('当前图片未获取关键词，请先获取关键词');
      return;
    }
    var path = tr.getAttribute('data-filepath');
    api.getdatatoedit(path).then(function (answer) {
      if (!answer || typeof answer !== 'object' || !Object.keys(answer).length || answer.error) {
        root.alert('无法获取文件数据，请重试');
        return;
      }
      var record;
      try {
        record = JSON.parse(answer.usercomment);
      } catch (error) {
        record = {};
      }
      if (!record || typeof record !== 'object') record = {};
      $(P + 'method').val(String(answer.method ? answer.method : 0));
      $(P + 'filepath').val(path);
      $(P + 'filename').val(tr.getAttribute('data-filename'));
      $(P + 'index').val(tr.getAttribute('data-index'));
      var kind = editKind(answer);
      var preview = root.convertFilePath(path);
      $('#edit_keywords_panel').prop('hidden', kind === 'prompt');
      $('#edit_prompt_panel').prop('hidden', kind !== 'prompt');
      $('#single_image_edit_panel').attr('data-kind', kind);
      if (kind === 'prompt') {
        promptTexts(record, answer.imagewidth, answer.imageheight).forEach(function (text, i) {
          $(P + 'prompt' + (i + 1)).val(text);
        });
        doc.getElementById('edit_prompt_preview').src = preview;
      } else {
        $('#edit_keywords_panel .field, #edit_keywords_panel .field-row').each(function () {
          var kinds = this.getAttribute('data-kinds');
          if (kinds) this.hidden = kinds.split(' ').indexOf(kind) === -1;
        });
        if (kind === 'normal') {
          $(P + 'enorcn').val(String(Number(record.enorcn) || 0));
          setText('title_cn', record.title_cn, 'len_title_cn');
          setText('title_en', record.title_en, 'len_title_en');
          setText('description_cn', record.description_cn, 'len_description_cn');
          setText('description_en', record.description_en, 'len_description_en');
          setText('keywords_cn', record.keywords_cn);
          setText('keywords_en', record.keywords_en);
          $('#count_keywords_cn').text(String(keywordTotal(record.keywords_cn)));
          $('#count_keywords_en').text(String(keywordTotal(record.keywords_en)));
          setText('keykeywords_cn', record.keykeywords_cn);
          setText('hellorf_category', record.hellorf_category);
          setSelect('single_image_edit_panel_Adobe_category', record.adobe_category, ADOBE_CATEGORIES);
          setSelect('single_image_edit_panel_Shutterstock_category', record.shutterstock_category, SHUTTERSTOCK_CATEGORIES);
        } else {
          $(P + 'enorcn').val(record.enorcn === undefined || record.enorcn === null ? '0' : String(record.enorcn));
          setText('title_en', record.title, 'len_title_en');
          setText('description_en', record.description, 'len_description_en');
          setText('keywords_en', record.keywords);
          $('#count_keywords_en').text(String(keywordTotal(record.keywords)));
        }
        $('#edit_keywords_panel').toggleClass('getty', kind === 'getty');
        doc.getElementById('edit_keywords_preview').src = preview;
      }
      $('body').addClass('noscroll');
      $('#single_image_edit_panel').prop('hidden', false);
    });
  }

  function save() {
    var method = $(P + 'method').val();
    var path = $(P + 'filepath').val();
    var fields = {};
    ['title_en', 'description_en', 'keywords_en', 'title_cn', 'description_cn', 'keywords_cn', 'keykeywords_cn',
      'hellorf_category'].forEach(function (name) { fields[name] = String($(P + name).val() || ''); });
    ['Adobe', 'Shutterstock'].forEach(function (agency) {
      var select = $(P + agency + '_category');
      fields[agency.toLowerCase() + '_category'] = categoryToSave(select.val(), select.data('stored'), select.data('changed'));
    });
    var built = buildSave(method, $(P + 'enorcn').val(), fields);
    if (!built) return Promise.resolve();
    var button = $(P + 'save');
    button.prop('disabled', true);
    return api.savesingleimage(built.method, path, built.jsonData).then(function (answer) {
      if (saveSucceeded(answer)) {
        return redrawRow(path, $(P + 'index').val()).then(function () { root.alert('保存成功'); });
      }
      var text = saveFailureText(answer);
      var app = root.pageLogic.app;
      if (app.isWriteError(text)) {
        return api.dialogshowMessageBox('写入权限不足', text + '\n\n点击下方链接查看解决方法。', 'warning', ['确定'],
          app.writeHelpLink());
      }
      return api.dialogshowMessageBox('保存失败', '保存失败。' + text, 'error');
    }).then(function () {
      button.prop('disabled', false);
    });
  }

  $('#iptcList').on('click', 'button.detailmodify', function (event) {
    event.stopPropagation();
    open($(this).closest('tr')[0]);
  });
  $(P + 'Adobe_category, ' + P + 'Shutterstock_category').on('change', function () { $(this).data('changed', true); });
  $(P + 'save').on('click', save);
  $(P + 'close_01').on('click', close);
  $(P + 'close_2').on('click', close);
})(typeof window !== 'undefined' ? window : globalThis);
