// The export panel: the finished images of one method family turned into an agency's sheet and
// handed to the CSV or XLSX writer.
(function (root) {
  'use strict';

  var ADOBE_NUMBERS = {
    'Animals': 1, 'Buildings and Architecture': 2, 'Business': 3, 'Drinks': 4, 'The Environment': 5,
    'States of Mind': 6, 'Food': 7, 'Graphic Resources': 8, 'Hobbies and Leisure': 9, 'Industry': 10,
    'Landscapes': 11, 'Lifestyle': 12, 'People': 13, 'Plants and Flowers': 14, 'Culture and Religion': 15,
    'Science': 16, 'Social Issues': 17, 'Sports': 18, 'Technology': 19, 'Transport': 20, 'Travel': 21
  };

  function has(record, key) {
    return record[key] !== undefined && record[key] !== null;
  }

  function joined(value) {
    return Array.isArray(value) ? value.join(',') : value;
  }

  // Sets row[key] from the record's value, leaving the key out when the record has none.
  function put(row, key, record, field, transform) {
    if (!has(record, field)) return;
    row[key] = transform ? transform(record[field]) : record[field];
  }

  // The Adobe Title and the Shutterstock Description: the English description when it is at most
  // 200 UTF-16 code units long, else the English title.
  function shortText(record) {
    if (String(record.description_en).length <= 200) return record.description_en;
    return has(record, 'title_en') ? record.title_en : undefined;
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // Each sheet: the family it fetches, the command and its extra argument, the rows of one record.
  var SHEETS = {
    export2sheet_all: {
      family: 0, command: 'xlsx', rows: function (file, record) {
        var row = { '文件名': file };
        put(row, '英语标题', record, 'title_en');
        put(row, '中文标题', record, 'title_cn');
        put(row, '英语描述', record, 'description_en');
        put(row, '中文描述', record, 'description_cn');
        put(row, '英语关键词', record, 'keywords_en', joined);
        put(row, '中文关键词', record, 'keywords_cn', joined);
        put(row, '核心关键词', record, 'keykeywords_cn', joined);
        put(row, 'hello分类', record, 'hellorf_category', joined);
        put(row, 'adobe分类', record, 'adobe_category', joined);
        put(row, 'shutterstock分类', record, 'shutterstock_category', joined);
        return [row];
      }
    },
    export2adobe_csv: {
      family: 0, command: 'csv', stockname: 'AdobeStock', needsDescription: true, rows: function (file, record) {
        var row = { Filename: file };
        var title = shortText(record);
        if (title !== undefined && title !== null) row.Title = title;
        put(row, 'Keywords', record, 'keywords_en', joined);
        var number = ADOBE_NUMBERS[record.adobe_category];
        if (number !== undefined) row.Category = number;
        row.Releases = '';
        return [row];
      }
    },
    export2shutterstock_csv: {
      family: 0, command: 'csv', stockname: 'ShutterStock', needsDescription: true, rows: function (file, record) {
        var row = { Filename: file };
        var description = shortText(record);
        if (description !== undefined && description !== null) row.Description = description;
        put(row, 'Keywords', record, 'keywords_en', joined);
        put(row, 'Categories', record, 'shutterstock_category');
        row.Editorial = 'no';
        row['Mature content'] = 'no';
        row.illustration = 'no';
        return [row];
      }
    },
    export2sheet_tuchong: {
      family: 0, command: 'xlsx', rows: function (file, record) {
        var row = { '图片文件名': file, '是否独家(选项)': '否' };
        put(row, '图片说明', record, 'title_cn');
        put(row, '图片关键字', record, 'keywords_cn', joined);
        row['图片分类'] = '插画';
        row['图片用途(选项)'] = '商业广告类';
        return [row];
      }
    },
    export2sheet_hellorf: {
      family: 0, command: 'xlsx', xlsxType: 'hellorf', rows: function (file, record) {
        var row = { '图片文件名': file };
        put(row, '图片标题', record, 'title_cn');
        put(row, '图片关键字', record, 'keywords_cn', joined);
        put(row, '核心关键词', record, 'keykeywords_cn', joined);
        row['图片类型'] = 'AIGC';
        put(row, '图片分类', record, 'hellorf_category', joined);
        row['AI工具'] = 'Midjourney';
        return [row];
      }
    },
    export2getty: {
      family: 1, command: 'csv', stockname: 'Getty', rows: function (file, record) {
        var row = { 'file name': file, 'created date': '' };
        put(row, 'description', record, 'description');
        row.country = '';
        row['brief code'] = '';
        put(row, 'title', record, 'title');
        put(row, 'keywords', record, 'keywords', joined);
        return [row];
      }
    },
    export2prompt: {
      family: 2, command: 'csv', stockname: 'Prompt', rows: function (file, record, exportRow) {
        var rows = [];
        for (var i = 1; i <= 5; i += 1) {
          var row = { 'file name': file };
          put(row, 'prompt', record, 'prompt' + i);
          row.MJ_prompt = text(record['prompt' + i]) + ' --ar ' + exportRow.imagewidth + ':' + exportRow.imageheight;
          rows.push(row);
        }
        return rows;
      }
    }
  };

  // The sheet rows of one button from the export rows; rows whose record cannot be read, or lacks
  // what the sheet needs, are left out.
  function sheetRows(button, exportRows) {
    var sheet = SHEETS[button];
    var out = [];
    (Array.isArray(exportRows) ? exportRows : []).forEach(function (exportRow) {
      var record;
      try {
        record = JSON.parse(exportRow.usercomment);
      } catch (error) {
        record = null;
      }
      if (!record || typeof record !== 'object') {
        console.log('Export: record not readable for ' + exportRow.file);
        return;
      }
      if (sheet.needsDescription && !has(record, 'description_en')) {
        console.log('Export: no English description for ' + exportRow.file);
        return;
      }
      sheet.rows(exportRow.file, record, exportRow).forEach(function (row) { out.push(row); });
    });
    return out;
  }

  // What the page tells the user after an export of `rowCount` sheet rows answered: null, or
  // [title, message, kind]. A sheet without rows that the CSV writer reports as saved wrote no
  // file: the page says so, as the XLSX writer does itself.
  function exportNotice(answer, rowCount) {
    if (answer && typeof answer === 'object' && answer.error === true) return ['导出失败', text(answer.message), 'error'];
    if (rowCount === 0 && answer && typeof answer === 'object' && answer.success === true) {
      return ['提示', '没有数据可导出', 'info'];
    }
    if (answer === '没有数据可导出' || answer === '数据格式错误') return ['提示', answer, 'info'];
    return null;
  }

  var logic = { SHEETS: SHEETS, ADOBE_NUMBERS: ADOBE_NUMBERS, sheetRows: sheetRows, exportNotice: exportNotice };
  if (typeof module === 'object' && module.exports) {
    module.exports = logic;
    return;
  }
  root.pageLogic = root.pageLogic || {};
  root.pageLogic.exports = logic;

  var $ = root.jQuery;
  var api = root.electronAPI;

  function runExport(button) {
    var sheet = SHEETS[button];
    var rowCount;
    return api.getfiledatatoexport(sheet.family).then(function (answer) {
      if (answer && !Array.isArray(answer) && answer.error) return answer;
      var rows = sheetRows(button, answer);
      rowCount = rows.length;
      if (sheet.command === 'csv') return api.savecsv(rows, sheet.stockname);
      return sheet.xlsxType ? api.exportToXlsx(rows, sheet.xlsxType) : api.exportToXlsx(rows);
    }).then(function (answer) {
      var notice = exportNotice(answer, rowCount);
      if (notice) return api.dialogshowMessageBox(notice[0], notice[1], notice[2]);
    });
  }

  Object.keys(SHEETS).forEach(function (button) {
    $('#' + button).on('click', function () {
      var node = $(this);
      node.prop('disabled', true);
      runExport(button).catch(function (error) {
        console.error(error);
      }).then(function () {
        node.prop('disabled', false);
      });
    });
  });

  $('#export2sheet').on('click', function () { $('#export2sheet_panel').prop('hidden', false); });
  $('#export2sheet_close').on('click', function () {
    root.clearSelection();
    $('#export2sheet_panel').prop('hidden', true);
  });
})(typeof window !== 'undefined' ? window : globalThis);
