// The native commands in the real host: page script reads a byte range, a text file and the
// telemetry through the bridge, and sees argument errors as failed calls.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { makeFixtureFolder, makePatternFile } from './fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// Calls a command as the page does; raw bytes come back as a byte list for comparison. Key orders
// are taken in the page (`keys`): WebDriver does not keep the order of an object it returns.
const CALL = `
  const call = async (command, args) => {
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}) });
    const type = response.headers.get('content-type') ?? '';
    if (type.startsWith('application/octet-stream')) {
      const buffer = await response.arrayBuffer();
      return { status: response.status, type, isArrayBuffer: buffer instanceof ArrayBuffer, body: Array.from(new Uint8Array(buffer)) };
    }
    const text = await response.text();
    const body = type.startsWith('application/json') ? JSON.parse(text) : text;
    const keys = (value) => (value && typeof value === 'object' && !Array.isArray(value))
      ? Object.fromEntries([['', Object.keys(value)], ...Object.entries(value).map(([k, v]) => [k, keys(v)]).filter(([, v]) => v)])
      : null;
    return { status: response.status, type, text, body, keys: keys(body), compact: text === JSON.stringify(body) };
  };`;

describe('native commands over the bridge', () => {
  let driver;
  let session;
  let folder;
  let pattern;

  before(async () => {
    folder = makeFixtureFolder();
    pattern = makePatternFile(folder, 300_000);
    driver = await Driver.start();
    session = await driver.session(binary);
    await session.setScriptTimeout(30_000);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
  });

  test('a byte range arrives as an ArrayBuffer, cut at the end of the file', async () => {
    const answers = await session.run(`${CALL}
      const [path] = args;
      return {
        middle: await call('read_file_range_native', { path, offset: 1000, length: 64 }),
        tail: await call('read_file_range_native', { path, offset: 299_990, length: 2 ** 53 - 1 }),
        badOffset: await call('read_file_range_native', { path, offset: 1.5, length: 4 }),
        missing: await call('read_file_range_native', { path: path + '.missing', offset: 0, length: 4 }),
      };`, [pattern.path]);
    assert.equal(answers.middle.status, 200);
    assert.equal(answers.middle.isArrayBuffer, true);
    assert.deepEqual(answers.middle.body, Array.from(pattern.bytes.subarray(1000, 1064)));
    assert.deepEqual(answers.tail.body, Array.from(pattern.bytes.subarray(299_990)));
    assert.equal(answers.badOffset.status, 400);
    assert.match(answers.badOffset.body, /`offset`.*read_file_range_native/);
    assert.equal(answers.missing.status, 400);
    assert.match(answers.missing.body, /^Gagal membuka file .*\.missing: .*\(os error 2\)$/);
  });

  test('a text file arrives as text with ill-formed bytes replaced', async () => {
    const text = join(folder, 'sub.srt');
    writeFileSync(text, Buffer.from([0xef, 0xbb, 0xbf, 0x61, 0xff, 0x62]));
    const answer = await session.run(`${CALL} return call('read_text_file_native', { path: args[0] });`, [text]);
    assert.equal(answer.status, 200);
    assert.equal(answer.type, 'application/json');
    assert.equal(answer.body, '\uFEFFa\uFFFDb');
  });

  test('the telemetry lists both objects with their keys in order', async () => {
    const answer = await session.run(`${CALL} return call('get_system_performance_telemetry');`);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.keys[''], ['system', 'engine']);
    assert.deepEqual(answer.keys.system[''], ['total_ram_bytes', 'free_ram_bytes', 'used_ram_bytes',
      'ram_load_pct', 'dynamic_cache_budget_bytes', 'cpu_cores', 'os_name']);
    assert.deepEqual(answer.keys.engine[''], ['cached_files_count', 'total_mapped_bytes',
      'dynamic_cache_budget_bytes', 'total_reads_served', 'cache_hits', 'cache_misses', 'current_seek_epoch']);
    assert.ok(answer.body.engine.total_reads_served >= 3);  // the range reads above
    assert.equal(answer.compact, true);  // no white space between tokens
  });

  test('size, seek hint, graphics adapter and deletion', async () => {
    const doomed = join(folder, 'doomed.bin');
    writeFileSync(doomed, 'abc');
    const answers = await session.run(`${CALL}
      const [path, doomed] = args;
      return {
        size: await call('get_file_size_native', { path }),
        seek: await call('dispatch_instant_seek', { payload: { file_path: path, target_offset: 100_000, file_size: 300_000 } }),
        shortPayload: await call('dispatch_instant_seek', { payload: [path, 0, 0] }),
        gpu: await call('get_native_gpu_hardware'),
        deleted: await call('delete_file_native', { path: doomed }),
        deletedAgain: await call('delete_file_native', { path: doomed }),
      };`, [pattern.path, doomed]);
    assert.equal(answers.size.body, 300_000);
    assert.deepEqual(answers.seek.keys[''],
      ['seek_epoch', 'lookahead_start', 'lookahead_length', 'lookbehind_start', 'lookbehind_length']);
    assert.equal(answers.seek.body.lookahead_length, 200_000);
    assert.equal(answers.shortPayload.status, 400);
    assert.match(answers.shortPayload.body, /struct SeekRequestPayload with 4 elements/);
    assert.deepEqual(answers.gpu.keys[''], ['vendor', 'renderer', 'is_nvidia', 'is_rtx', 'driver_version', 'all_gpus']);
    assert.equal(answers.deleted.body, true);
    assert.equal(answers.deletedAgain.body, true);
    assert.equal(existsSync(doomed), false);
  });

  test("the web engine's own profile folder is out of the page's reach", async () => {
    const dataHome = process.env.XDG_DATA_HOME || join(homedir(), '.local', 'share');
    const profile = join(dataHome, 'dev.nuvexa.tavelo', 'EBWebView');
    // The engine keeps its site data there, so the scope's deny entry guards the real files.
    const [inner] = readdirSync(profile, { withFileTypes: true }).filter((entry) => entry.isDirectory());
    assert.ok(inner, `no site data in ${profile}`);
    const guarded = join(profile, 'guarded.txt');
    writeFileSync(guarded, 'keep');
    const answers = await session.run(`${CALL}
      const [inner, guarded] = args;
      return {
        list: await call('plugin:fs|read_dir', { path: inner }),
        text: await call('read_text_file_native', { path: guarded }),
        deleted: await call('delete_file_native', { path: guarded }),
      };`, [join(profile, inner.name), guarded]);
    assert.equal(answers.list.status, 403);
    assert.notEqual(answers.text.status, 200);
    assert.notEqual(answers.deleted.status, 200);
    assert.equal(existsSync(guarded), true);
  });
});
