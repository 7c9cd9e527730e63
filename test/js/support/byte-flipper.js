// A writer that changes a package while it is being extracted: it flips one
// byte of the file back and forth as fast as it can until it is killed. It
// runs as a process of its own (under Wine, a second Windows program), so
// its writes race the extraction as another program's would.
//
//   node byte-flipper.js FILE OFFSET
//
// It writes "flipping\n" to standard output once the first flip is done.
'use strict';

const fs = require('node:fs');

const [file, offsetText] = process.argv.slice(2);
const offset = Number(offsetText);
const fd = fs.openSync(file, 'r+');
const original = Buffer.alloc(1);
fs.readSync(fd, original, 0, 1, offset);
const flipped = Buffer.from([original[0] ^ 0x20]);
fs.writeSync(fd, flipped, 0, 1, offset);
process.stdout.write('flipping\n');
for (;;) {
  fs.writeSync(fd, original, 0, 1, offset);
  fs.writeSync(fd, flipped, 0, 1, offset);
}
