'use strict';

module.exports = {
  title: 'pwd(text): derived password',
  show(addon) {
    for (const text of ['', 'hello', 'hello world', 'Grüße']) {
      console.log(`pwd(${JSON.stringify(text)}) -> ${JSON.stringify(addon.pwd(text))}`);
    }
  },
};
