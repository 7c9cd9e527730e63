'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makePackage } = require('../../tools');

module.exports = {
  title: 'u(package, folder, password): extracting an encrypted package',
  async show(addon) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-demo-'));
    try {
      const password = 'demo-password';
      const zip = path.join(work, 'package.zip');
      await makePackage(
        [
          { name: 'readme.txt', data: 'Extracted by the native module.\n' },
          { name: 'config/settings.json', data: '{ "theme": "dark" }\n', method: 'store' },
          { name: 'assets/' },
        ],
        zip,
        { password },
      );
      const out = path.join(work, 'out');
      console.log(
        `u(package.zip, out, ${JSON.stringify(password)}) -> ${addon.u(zip, out, password)}`,
      );
      for (const name of fs.readdirSync(out, { recursive: true }).sort()) {
        const stat = fs.statSync(path.join(out, name));
        const what = stat.isDirectory()
          ? 'folder'
          : `${stat.size} bytes, ${stat.mtime.toISOString()}`;
        console.log(`  ${name}  (${what})`);
      }
      try {
        addon.u(zip, path.join(work, 'wrong'), 'not the password');
      } catch (error) {
        console.log(`with a wrong password: ${error.name}: ${error.message}`);
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  },
};
