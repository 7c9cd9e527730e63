#!/usr/bin/env node
// Lists and checks what a 32-bit PE file (addon.node) exports and imports.
//
//   node scripts/win32/pe-check.js FILE                 print the lists
//   node scripts/win32/pe-check.js FILE --exports A,B --dlls A.dll,B.dll \
//        --delay-dlls node.exe [--export-section NAME=.CRT]
//
// --exports         the exact set of exported names
// --dlls            DLLs the file may import normally (case-insensitive);
//                   other normal imports fail the check
// --delay-dlls      the exact set of delay-imported DLLs; also checks that
//                   every delay-import slot starts out pointing at its stub
// --export-section  export NAME must lie in section SECTION
// Exit status 1 with a message per failed check.
//
// GNU ld does not fill in the delay-import data directory for dlltool's
// delay-import libraries (objdump -p shows it empty), so the delay-import
// descriptors are found by scanning the image for well-formed ones.
'use strict';

const fs = require('fs');

function parse(file) {
  const buf = fs.readFileSync(file);
  if (buf.readUInt16LE(0) !== 0x5a4d) throw new Error(`${file}: not an MZ file`);
  const pe = buf.readUInt32LE(0x3c);
  if (buf.readUInt32LE(pe) !== 0x4550) throw new Error(`${file}: no PE signature`);
  const machine = buf.readUInt16LE(pe + 4);
  const nsections = buf.readUInt16LE(pe + 6);
  const optSize = buf.readUInt16LE(pe + 20);
  const opt = pe + 24;
  if (buf.readUInt16LE(opt) !== 0x10b) throw new Error(`${file}: not a PE32 (32-bit) image`);
  const imageBase = buf.readUInt32LE(opt + 28);
  const ndirs = buf.readUInt32LE(opt + 92);
  const dirs = [];
  for (let i = 0; i < ndirs; i++) {
    dirs.push({
      rva: buf.readUInt32LE(opt + 96 + 8 * i),
      size: buf.readUInt32LE(opt + 100 + 8 * i),
    });
  }
  const sections = [];
  for (let i = 0, s = opt + optSize; i < nsections; i++, s += 40) {
    sections.push({
      name: buf.toString('latin1', s, s + 8).replace(/\0+$/, ''),
      vsize: buf.readUInt32LE(s + 8),
      rva: buf.readUInt32LE(s + 12),
      rawSize: buf.readUInt32LE(s + 16),
      raw: buf.readUInt32LE(s + 20),
    });
  }
  const sectionOf = (rva) =>
    sections.find((s) => rva >= s.rva && rva < s.rva + Math.max(s.vsize, s.rawSize));
  const off = (rva) => {
    const s = sectionOf(rva);
    if (!s || rva - s.rva >= s.rawSize) return -1;
    return s.raw + (rva - s.rva);
  };
  const cstr = (rva) => {
    const o = off(rva);
    if (o < 0) return null;
    const end = buf.indexOf(0, o);
    return end < 0 ? null : buf.toString('latin1', o, end);
  };
  // Names of an import name table (array of RVAs to hint/name, 0-terminated).
  const thunkNames = (rva) => {
    const names = [];
    for (let o = off(rva); o >= 0 && o + 4 <= buf.length; o += 4) {
      const v = buf.readUInt32LE(o);
      if (v === 0) return names;
      if (v & 0x80000000) names.push(`#${v & 0xffff}`);
      else {
        const n = cstr(v + 2);
        if (n === null) return null;
        names.push(n);
      }
    }
    return null;
  };

  const exports = [];
  if (dirs[0] && dirs[0].rva) {
    const e = off(dirs[0].rva);
    const count = buf.readUInt32LE(e + 24);
    const funcs = buf.readUInt32LE(e + 28);
    const names = buf.readUInt32LE(e + 32);
    const ords = buf.readUInt32LE(e + 36);
    for (let i = 0; i < count; i++) {
      const name = cstr(buf.readUInt32LE(off(names) + 4 * i));
      const ord = buf.readUInt16LE(off(ords) + 2 * i);
      const rva = buf.readUInt32LE(off(funcs) + 4 * ord);
      const sec = sectionOf(rva);
      exports.push({ name, rva, section: sec ? sec.name : '?' });
    }
  }

  const imports = [];
  if (dirs[1] && dirs[1].rva) {
    for (let d = off(dirs[1].rva); ; d += 20) {
      const oft = buf.readUInt32LE(d);
      const nameRva = buf.readUInt32LE(d + 12);
      const ft = buf.readUInt32LE(d + 16);
      if (!nameRva && !ft) break;
      imports.push({ dll: cstr(nameRva), names: thunkNames(oft || ft) || [] });
    }
  }

  // ImgDelayDescr: grAttrs, rvaDLLName, rvaHmod, rvaIAT, rvaINT,
  // rvaBoundIAT, rvaUnloadIAT, dwTimeStamp.
  const delayImports = [];
  const valid = (rva) => rva !== 0 && sectionOf(rva) !== undefined;
  const readDescr = (o) => {
    const f = [];
    for (let i = 0; i < 8; i++) f.push(buf.readUInt32LE(o + 4 * i));
    const [attrs, nameRva, hmod, iat, int, bound, unload, stamp] = f;
    if (attrs !== 1 || !valid(nameRva) || !valid(hmod) || !valid(iat) || !valid(int)) return null;
    if ((bound && !valid(bound)) || (unload && !valid(unload)) || stamp !== 0) return null;
    const dll = cstr(nameRva);
    if (!dll || !/^[\w.-]+\.(dll|exe)$/i.test(dll)) return null;
    const names = thunkNames(int);
    if (!names || names.length === 0) return null;
    // Before the first call, each IAT slot must hold the address of its
    // stub in this image; a slot left 0 means a caller bypassing the stub
    // (a dllimport declaration) would jump to address 0.
    const iatOff = off(iat);
    const unset = names.filter(
      (n, i) => iatOff < 0 || !valid(buf.readUInt32LE(iatOff + 4 * i) - imageBase),
    );
    return { dll, names, unset };
  };
  if (dirs[13] && dirs[13].rva) {
    for (let d = off(dirs[13].rva); ; d += 32) {
      const entry = readDescr(d);
      if (!entry) break;
      delayImports.push(entry);
    }
  } else {
    for (const s of sections) {
      for (let o = s.raw; o + 32 <= s.raw + s.rawSize; o += 4) {
        const entry = readDescr(o);
        if (entry) delayImports.push(entry);
      }
    }
  }
  return { machine, sections, exports, imports, delayImports };
}

function main(argv) {
  const file = argv[0];
  if (!file) {
    console.error(
      'usage: pe-check.js FILE [--exports A,B] [--dlls A,B] [--delay-dlls A] ' +
        '[--export-section N=S]',
    );
    return 2;
  }
  const opts = {};
  for (let i = 1; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) {
      console.error(`pe-check: bad argument ${argv[i]}`);
      return 2;
    }
    opts[argv[i].slice(2)] = argv[i + 1];
  }
  const info = parse(file);
  const list = (s) => (s === '' ? [] : s.split(','));
  const lower = (a) => a.map((x) => x.toLowerCase());

  if (Object.keys(opts).length === 0) {
    console.log(`machine 0x${info.machine.toString(16)}`);
    for (const e of info.exports) console.log(`export ${e.name} (section ${e.section})`);
    for (const i of info.imports) console.log(`import ${i.dll}: ${i.names.join(' ')}`);
    for (const d of info.delayImports) console.log(`delay-import ${d.dll}: ${d.names.join(' ')}`);
    return 0;
  }

  const errors = [];
  if (info.machine !== 0x14c)
    errors.push(`machine is 0x${info.machine.toString(16)}, not i386 (0x14c)`);
  if ('exports' in opts) {
    const want = list(opts.exports).sort();
    const got = info.exports.map((e) => e.name).sort();
    if (want.join() !== got.join()) errors.push(`exports are [${got}], expected [${want}]`);
  }
  if ('dlls' in opts) {
    const allowed = lower(list(opts.dlls));
    const extra = info.imports
      .filter((i) => !allowed.includes(i.dll.toLowerCase()))
      .map((i) => i.dll);
    if (extra.length) errors.push(`unexpected imported DLLs: ${extra.join(', ')}`);
  }
  if ('delay-dlls' in opts) {
    const want = lower(list(opts['delay-dlls'])).sort();
    const got = lower(info.delayImports.map((d) => d.dll)).sort();
    if (want.join() !== got.join())
      errors.push(`delay-imported DLLs are [${got}], expected [${want}]`);
    for (const d of info.delayImports) {
      if (d.unset.length) {
        errors.push(
          `${d.dll}: delay-import slots not pointing at their stubs (dllimport calls?): ` +
            d.unset.join(' '),
        );
      }
    }
  }
  if ('export-section' in opts) {
    const [name, section] = opts['export-section'].split('=');
    const e = info.exports.find((x) => x.name === name);
    if (!e) errors.push(`no export ${name}`);
    else if (e.section !== section)
      errors.push(`export ${name} is in section ${e.section}, not ${section}`);
  }
  for (const e of errors) console.error(`pe-check: ${file}: ${e}`);
  return errors.length ? 1 : 0;
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));
module.exports = { parse };
