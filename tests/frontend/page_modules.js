// Loads the page's scripts as node modules: each one exports its logic when `module` exists
// and wires nothing to a page.
const path = require('node:path');

const frontend = path.join(__dirname, '..', '..', 'frontend');

module.exports = {
  app: require(path.join(frontend, 'js', 'appUi.js')),
  rows: require(path.join(frontend, 'js', 'maketr.js')),
  auth: require(path.join(frontend, 'js', 'authUi.js')),
  files: require(path.join(frontend, 'js', 'fileUi.js')),
  selection: require(path.join(frontend, 'js', 'selectionUi.js')),
  edit: require(path.join(frontend, 'js', 'editModalUi.js')),
  batch: require(path.join(frontend, 'js', 'batchUi.js')),
  translation: require(path.join(frontend, 'js', 'translationUi.js')),
  rename: require(path.join(frontend, 'js', 'renameUi.js')),
  exports: require(path.join(frontend, 'js', 'exportUi.js')),
  facade: require(path.join(frontend, 'js', 'backend-facade.js')),
};
