// A writer that changes a package while it is being extracted: it flips one
// byte of the file back and forth as fast as it can until it is killed. It
// runs as a process of its own (under Wine, a second Windows program), so
// its writes race the extraction as another program's would.
//
//   node byte-flipper.js FILE OFFSET
//
// It writes "flipping\n" to standard output once the first flip is done.
//
// On POSIX it keeps the file open and writes whenever it likes. Windows
// opens a package for reading without write sharing, so no writer can open
// it while it is read, and one that holds it open keeps it from being
// opened at all: there the flipper opens the file for each flip, and tries
// again while the file is held.
'use strict';

const fs = require('node:fs');

const [file, offsetText] = process.argv.slice(2);
const offset = Number(offsetText);
const original = Buffer.alloc(1);
const fd = fs.openSync(file, 'r+');
fs.readSync(fd, original, 0, 1, offset);
const flipped = Buffer.from([original[0] ^ 0x20]);
fs.writeSync(fd, flipped, 0, 1, offset);
process.stdout.write('flipping\n');
if (process.platform !== 'win32') {
  for (;;) {
    fs.writeSync(fd, original, 0, 1, offset);
    fs.writeSync(fd, flipped, 0, 1, offset);
  }
}
fs.closeSync(fd);
for (let next = original; ; next = next === original ? flipped : original) {
  for (;;) {
    let each;
    try {
      each = fs.openSync(file, 'r+');
    } catch (error) {
      if (error.code === 'EBUSY' || error.code === 'EPERM' || error.code === 'EACCES') continue;
      throw error;
    }
    fs.writeSync(each, next, 0, 1, offset);
    fs.closeSync(each);
    break;
  }
}
