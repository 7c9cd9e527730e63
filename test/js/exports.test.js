'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { addon } = require('./support/module');

test('the module sets exactly its seven functions, in table order', () => {
  assert.deepEqual(Object.keys(addon), ['e', 'u', 'g', 'h', 'd', 'pwd', 'i']);
  assert.deepEqual(Reflect.ownKeys(addon), ['e', 'u', 'g', 'h', 'd', 'pwd', 'i']);
  for (const name of Object.keys(addon)) {
    assert.equal(typeof addon[name], 'function', name);
    const property = Object.getOwnPropertyDescriptor(addon, name);
    assert.deepEqual(
      {
        writable: property.writable,
        enumerable: property.enumerable,
        configurable: property.configurable,
      },
      { writable: true, enumerable: true, configurable: true },
      name,
    );
  }
});

// The module's own argument errors carry a code; the host's conversion errors
// reach the script as the host made them, with none.
const WRONG_COUNT = {
  name: 'TypeError',
  message: 'Wrong number of arguments',
  code: 'ERR_ADDON_ARGUMENTS',
};
const WRONG_ARGS = { name: 'TypeError', message: 'Wrong arguments', code: 'ERR_ADDON_ARGUMENTS' };
const STRING_EXPECTED = { name: 'TypeError', message: 'A string was expected' };
const BOOLEAN_EXPECTED = { name: 'TypeError', message: 'A boolean was expected' };
const NUMBER_EXPECTED = { name: 'TypeError', message: 'A number was expected' };
const NOT_TYPED_ARRAY = { name: 'Error', message: 'Invalid argument' };

// [description, call, expected error]
const argumentCases = [
  ['pwd()', () => addon.pwd(), WRONG_COUNT],
  ['pwd with two strings', () => addon.pwd('a', 'b'), WRONG_COUNT],
  ['pwd with a number', () => addon.pwd(1), WRONG_ARGS],
  ['pwd with a String object', () => addon.pwd(new String('x')), WRONG_ARGS],
  ['pwd with undefined', () => addon.pwd(undefined), WRONG_ARGS],
  ['h()', () => addon.h(), WRONG_COUNT],
  ['h with two strings', () => addon.h('a', 'b'), WRONG_COUNT],
  ['h with a number', () => addon.h(1), WRONG_ARGS],
  ['u with two arguments of any type', () => addon.u(1, 2), WRONG_COUNT],
  ['u with four strings', () => addon.u('a', 'b', 'c', 'd'), WRONG_COUNT],
  ['u with a string, a number and a string', () => addon.u('a', 1, 'c'), WRONG_ARGS],
  ['u with a password that is not a string', () => addon.u('a', 'b', null), WRONG_ARGS],
  ['e with one argument', () => addon.e('a'), WRONG_COUNT],
  ['e with a number then a string', () => addon.e(1, 'b'), WRONG_ARGS],
  ['g with six arguments', () => addon.g('u', 'id', true, 't', 1, 2), WRONG_COUNT],
  ['g with eight arguments', () => addon.g('u', 'id', true, 't', 1, 2, 'c', 'x'), WRONG_COUNT],
  ['g with a number at 0', () => addon.g(0, 'id', true, 't', 1, 2, 'c'), WRONG_ARGS],
  ['g with a number at 1', () => addon.g('u', 1, true, 't', 1, 2, 'c'), WRONG_ARGS],
  ['g with a number at 3', () => addon.g('u', 'id', true, 3, 1, 2, 'c'), WRONG_ARGS],
  // Arguments 2, 4, 5 and 6 pass the argument test and fail in their conversion.
  ['g with a string at 2', () => addon.g('u', 'id', 'yes', 't', 1, 2, 'c'), BOOLEAN_EXPECTED],
  ['g with a string at 4', () => addon.g('u', 'id', true, 't', '1', 2, 'c'), NUMBER_EXPECTED],
  ['g with a string at 5', () => addon.g('u', 'id', true, 't', 1, '2', 'c'), NUMBER_EXPECTED],
  ['g with a number at 6', () => addon.g('u', 'id', true, 't', 1, 2, 6), STRING_EXPECTED],
  // d has no argument test: its argument fails when read as a typed array.
  ['d()', () => addon.d(), NOT_TYPED_ARRAY],
  ['d with a string', () => addon.d('payload'), NOT_TYPED_ARRAY],
  ['d with an ArrayBuffer', () => addon.d(new ArrayBuffer(8)), NOT_TYPED_ARRAY],
];

test('argument test and failed-call rule', async (t) => {
  for (const [description, call, expected] of argumentCases) {
    await t.test(description, () => {
      assert.throws(call, (error) => {
        assert.equal(error.constructor.name, expected.name);
        assert.equal(error.message, expected.message);
        assert.equal(error.code, expected.code);
        assert.equal('resultCode' in error, false);
        return true;
      });
    });
  }
});

test('the count is tested before any type', () => {
  // Wrong count with wrong types still reports the count.
  assert.throws(() => addon.u(1, 2), WRONG_COUNT);
  assert.throws(() => addon.g(), WRONG_COUNT);
  assert.throws(() => addon.e(), WRONG_COUNT);
});
