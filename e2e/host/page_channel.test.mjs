// The shell's page channel (its web-process extension and user messages) under failure: a read
// above the limit, buffers the page drops or hands away, answers the page keeps while the web
// process reads further ones, the web process killed and started again, a foreign frame inside
// our page.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, readlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { makeFixtureFolder, makePatternFile } from './fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// The processes whose parent is `pid`, with their command names.
function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push({ pid: Number(entry), name });
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

const sharedBlocks = (pid) => readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').filter((line) => line.includes('memfd:tavelo-answer')).length;
const sharedDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).filter((fd) => {
  try {
    return readlinkSync(`/proc/${pid}/fd/${fd}`).includes('memfd:tavelo-answer');
  } catch {
    return false;  // closed while we looked
  }
}).length;

const CALL = `
  const call = async (command, args) => {
    const answer = await window.__TAVELO_CHANNEL__.invoke(command, JSON.stringify(args));
    return { status: answer.status, type: answer.type, body: answer.body };
  };`;

describe('the page channel', () => {
  let driver;
  let session;
  let folder;
  let pattern;
  let host;

  before(async () => {
    folder = makeFixtureFolder();
    pattern = makePatternFile(folder, 20 << 20);
    driver = await Driver.start();
    session = await driver.session(binary);
    await session.setScriptTimeout(120_000);
    host = children(driver.process.pid).find((child) => child.name.startsWith('tavelo-player')).pid;
  });

  after(async () => {
    await session?.close();
    driver?.stop();
  });

  const webProcess = () => children(host).find((child) => child.name.startsWith('WebKitWebProces'));

  test('answers exactly the bytes asked, and refuses a read above the limit', async () => {
    const large = join(folder, 'sparse-80mib.bin');
    writeFileSync(large, '');
    truncateSync(large, 80 << 20);
    const answers = await session.run(`${CALL}
      const [path, large] = args;
      const whole = await call('read_file_range_native', { path, offset: 1 << 20, length: 16 << 20 });
      const bytes = new Uint8Array(whole.body);
      const tooLarge = await call('read_file_range_native', { path: large, offset: 0, length: (64 << 20) + 1 });
      const rid = JSON.parse((await call('plugin:fs|open', { path, options: { read: true } })).body);
      const pluginTooLarge = await call('plugin:fs|read', { rid, len: (64 << 20) + 1 });
      await call('plugin:resources|close', { rid });
      return { length: whole.body.byteLength, first: bytes[0], last: bytes[bytes.length - 1],
        tooLarge: [tooLarge.status, typeof tooLarge.body], pluginTooLarge: [pluginTooLarge.status, pluginTooLarge.body] };`, [pattern.path, large]);
    assert.equal(answers.length, 16 << 20);
    assert.equal(answers.first, pattern.bytes[1 << 20]);
    assert.equal(answers.last, pattern.bytes[(17 << 20) - 1]);
    assert.deepEqual(answers.tooLarge, [400, 'string']);
    assert.equal(answers.pluginTooLarge[0], 400);
    assert.match(answers.pluginTooLarge[1], /at most/);
  });

  test('arguments above 1 MiB, a call without a name and a body that is not JSON get their errors', async () => {
    const answers = await session.run(`
      const big = await window.__TAVELO_CHANNEL__.invoke('get_file_size_native', JSON.stringify({ path: 'x'.repeat(1 << 20) }));
      const nameless = await window.__TAVELO_CHANNEL__.invoke('', '{}');
      const notJson = await window.__TAVELO_CHANNEL__.invoke('get_file_size_native', '{');
      return [big.status, nameless.status, notJson.status, notJson.body];`);
    assert.deepEqual(answers.slice(0, 3), [413, 404, 400]);
    assert.match(answers[3], /not JSON/);
  });

  test('buffers the page drops or hands away are released: no shared block or descriptor stays', async () => {
    const web = webProcess().pid;
    const result = await session.run(`${CALL}
      const [path] = args;
      let sum = 0;
      for (let i = 0; i < 3000; i++) {
        const answer = await call('read_file_range_native', { path, offset: (i * 4096) % (16 << 20), length: 1 << 20 });
        sum += new Uint8Array(answer.body)[0];
        // Every tenth buffer is handed away before the page reads it again (its owner moves).
        if (i % 10 === 0) structuredClone(answer.body, { transfer: [answer.body] });
      }
      const kept = await call('read_file_range_native', { path, offset: 0, length: 1 << 20 });
      const moved = structuredClone(kept.body, { transfer: [kept.body] });
      return { sum, detached: kept.body.byteLength, moved: new Uint8Array(moved)[1] };`, [pattern.path]);
    assert.equal(result.detached, 0);
    assert.equal(result.moved, pattern.bytes[1]);
    // The engine collects dropped buffers on its own schedule; the mappings of 3,000 answers must
    // not all be alive (each is 1 MiB).
    assert.ok(sharedBlocks(web) < 300, `shared blocks still mapped: ${sharedBlocks(web)}`);
    assert.equal(sharedDescriptors(host), 0, 'the host keeps no block of an answer sent');
    assert.equal(sharedDescriptors(web), 0, 'the web process keeps no block of an answer received');
  });

  test('the buffer the web process reads answers into is never the page\'s: kept answers stay as they came', async () => {
    const result = await session.run(`${CALL}
      const [path] = args;
      // A page that tampers with the buffers' prototypes still gets copies of its own.
      const seen = [];
      const constructor = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'constructor');
      const set = Uint8Array.prototype.set;
      Object.defineProperty(ArrayBuffer.prototype, 'constructor', { configurable: true, get() { seen.push(this); return ArrayBuffer; } });
      Uint8Array.prototype.set = function (...rest) { seen.push(this); return Reflect.apply(set, this, rest); };
      try {
        const sizes = [(2 << 20) + 5, 1 << 20, 5000, (3 << 20) + 1, 16 << 20];
        const kept = [];
        for (const [i, length] of sizes.entries()) kept.push(await call('read_file_range_native', { path, offset: i * 4099, length }));
        return { seen: seen.length, answers: kept.map((answer, i) => {
          const bytes = new Uint8Array(answer.body);
          return [bytes.length, bytes[0], bytes[bytes.length - 1], i * 4099];
        }) };
      } finally {
        Object.defineProperty(ArrayBuffer.prototype, 'constructor', constructor);
        Uint8Array.prototype.set = set;
      }`, [pattern.path]);
    assert.equal(result.seen, 0, 'the channel used the page\'s functions');
    for (const [length, first, last, offset] of result.answers) {
      assert.deepEqual([first, last], [pattern.bytes[offset], pattern.bytes[offset + length - 1]], `answer of ${length} bytes`);
    }
    assert.deepEqual(result.answers.map(([length]) => length), [(2 << 20) + 5, 1 << 20, 5000, (3 << 20) + 1, 16 << 20]);
  });

  test('a foreign frame inside our page gets no channel and cannot reach ours', async () => {
    const outcome = await session.run(`
      const frame = document.createElement('iframe');
      const message = new Promise((resolve) => addEventListener('message', (event) => resolve(event.data), { once: true }));
      // A sandboxed frame has an origin of its own (our page's policy allows no data: frames).
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' +
        'let parentChannel; try { parentChannel = typeof parent.__TAVELO_CHANNEL__; } catch (error) { parentChannel = "blocked"; }' +
        'parent.postMessage({ own: typeof window.__TAVELO_CHANNEL__, parentChannel, origin: origin }, "*");</' + 'script>';
      document.body.append(frame);
      const result = await message;
      frame.remove();
      return result;`);
    assert.deepEqual(outcome, { own: 'undefined', parentChannel: 'blocked', origin: 'null' });
  });

  test('the web process killed during calls: the host survives and loads the page in a new one', async () => {
    const victim = webProcess();
    // Calls in flight when the web process dies: their answers go nowhere.
    await session.execute(`
      for (let i = 0; i < 8; i++) window.__TAVELO_CHANNEL__.invoke('read_file_range_native',
        JSON.stringify({ path: arguments[0], offset: 0, length: 16 << 20 }));`, [pattern.path]);
    process.kill(victim.pid, 'SIGKILL');
    const deadline = Date.now() + 10_000;
    while (existsSync(`/proc/${victim.pid}/status`) && !/State:\s+Z/.test(readFileSync(`/proc/${victim.pid}/status`, 'utf8'))) {
      assert.ok(Date.now() < deadline, 'the web process ended');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    // The host loads the page again in a new web process, which loads our extension again (the
    // WebDriver session ends with the crashed page, so the new one is checked from outside).
    for (;;) {
      const next = webProcess();
      if (next && next.pid !== victim.pid && readFileSync(`/proc/${next.pid}/maps`, 'utf8').includes('libtaveloextension.so')) break;
      assert.ok(Date.now() < deadline + 10_000, 'no new web process with the extension');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // The answers of the lost calls went nowhere and the host lives on.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.ok(existsSync(`/proc/${host}/status`) && !/State:\s+Z/.test(readFileSync(`/proc/${host}/status`, 'utf8')));
  });
});
