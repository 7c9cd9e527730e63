'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makeZip } = require('../../test/js/support/zip-fixture');
const promises = require('../../lib/promises');

module.exports = {
  title: "extract(package, folder, password) from 'addon/promises': u in a worker thread",
  async show() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-demo-'));
    try {
      const password = 'demo-password';
      const zip = path.join(work, 'package.zip');
      const data = 'A larger file, written while the event loop keeps turning.\n'.repeat(200_000);
      fs.writeFileSync(zip, makeZip([{ name: 'large.txt', data, password }]));
      let turns = 0;
      const ticker = setInterval(() => turns++, 1);
      const result = await promises.extract(zip, path.join(work, 'out'), password);
      clearInterval(ticker);
      const size = fs.statSync(path.join(work, 'out', 'large.txt')).size;
      console.log(
        `await extract(package.zip, out, ${JSON.stringify(password)}) -> ${JSON.stringify(result)}`,
      );
      console.log(`  large.txt (${size} bytes); a 1 ms timer ran ${turns} times meanwhile`);
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  },
};
