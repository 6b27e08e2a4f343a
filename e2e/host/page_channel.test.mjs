// The shell's page channel (its web-process extension and user messages) under failure: a read
// above the limit, buffers the page drops or hands away, answers the page keeps while the web
// process reads further ones, the web process killed and started again, a foreign frame inside
// our page.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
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

// How many descriptors of the process are open on the file at `path`.
const descriptorsOn = (pid, path) => readdirSync(`/proc/${pid}/fd`).filter((fd) => {
  try {
    return readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(path);
  } catch {
    return false;
  }
}).length;

// The page channel's command sockets the process holds, by their names (the shell names both ends
// "tavelo-commands-<shell pid>-<serial>-shell|page").
const commandSockets = (pid) => {
  const names = new Map();
  for (const line of readFileSync('/proc/net/unix', 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[7]?.startsWith('@tavelo-commands-')) names.set(fields[6], fields[7].slice(1));
  }
  const held = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
      if (inode && names.has(inode)) held.push(names.get(inode));
    } catch {
      // closed while we looked
    }
  }
  return held.sort();
};

// Waits until the host and the web process hold one command socket pair (other than the pair of
// serial `before`, when given: sockets close and open while the processes go on), and answers its
// serial.
async function socketPair(host, web, before) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const shell = commandSockets(host);
    const page = commandSockets(web);
    if (shell.length === 1 && page.length === 1 && shell[0].replace(/-shell$/, '') === page[0].replace(/-page$/, '')) {
      const serial = Number(/-(\d+)-shell$/.exec(shell[0])[1]);
      if (serial !== before) return serial;
    }
    assert.ok(Date.now() < deadline, `no command socket pair: host ${shell}, web process ${page}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const blocksNamed = (pid, name) => readdirSync(`/proc/${pid}/fd`).filter((fd) => {
  try {
    return readlinkSync(`/proc/${pid}/fd/${fd}`).includes(`memfd:${name}`);
  } catch {
    return false;
  }
}).length;

// The same call over the page channel and over ipc:// (always answered by the host), each answer
// as its status, type, length and text or its first and last bytes.
const BOTH = `
  const summary = (status, type, body) => typeof body === 'string' ? { status, type, text: body }
    : { status, type, length: body.byteLength, first: new Uint8Array(body)[0], last: new Uint8Array(body)[body.byteLength - 1] };
  const channel = async (args) => {
    const answer = await window.__TAVELO_CHANNEL__.invoke('read_file_range_native', JSON.stringify(args));
    return summary(answer.status, answer.type, answer.body);
  };
  const ipc = async (args) => {
    const response = await fetch('ipc://localhost/read_file_range_native', { method: 'POST',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
    const type = response.headers.get('content-type');
    return summary(response.status, type, type.startsWith('text/') ? await response.text() : await response.arrayBuffer());
  };
  const both = async (args) => ({ channel: await channel(args), ipc: await ipc(args) });`;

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

  test('our page\'s web process holds one command socket, paired with the host\'s; a foreign frame adds none', async () => {
    const web = webProcess().pid;
    const serial = await socketPair(host, web);
    const answers = await session.run(`${CALL}
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => { frame.onload = resolve; });
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<p>foreign</p>';
      document.body.append(frame);
      await loaded;
      const size = await call('get_file_size_native', { path: args[0] });
      frame.remove();
      return size;`, [pattern.path]);
    assert.deepEqual(answers, { status: 200, type: 'application/json', body: String(20 << 20) });
    assert.equal(await socketPair(host, web), serial, 'the same socket pair');
  });

  test('arguments of exactly 1 MiB travel in a block on the socket and are answered as over ipc://; no block stays', async () => {
    const web = webProcess().pid;
    await socketPair(host, web);
    const answers = await session.run(`
      const body = JSON.stringify({ path: 'x'.repeat((1 << 20) - 11) });
      const channel = await window.__TAVELO_CHANNEL__.invoke('get_file_size_native', body);
      const response = await fetch('ipc://localhost/get_file_size_native', { method: 'POST', body });
      return { length: body.length, channel: [channel.status, channel.body],
        ipc: [response.status, await response.text()] };`);
    assert.equal(answers.length, 1 << 20);
    assert.notEqual(answers.channel[0], 413);
    assert.deepEqual(answers.channel, answers.ipc);
    assert.equal(blocksNamed(web, 'tavelo-call'), 0, 'the web process keeps no block of a call sent');
    assert.equal(blocksNamed(host, 'tavelo-call'), 0, 'the host keeps no block of a call read');
  });

  test('reads of a file handed over answer as the host does: cut at the end, past the end, over the limit', async () => {
    const web = webProcess().pid;
    const large = join(folder, 'sparse-80mib-handed-over.bin');
    writeFileSync(large, '');
    truncateSync(large, 80 << 20);
    const size = pattern.bytes.length;
    const answers = await session.run(`${BOTH}
      const [path, large, size] = args;
      // The first read of each path goes to the host, which hands the file over with its answer.
      await channel({ path, offset: 0, length: 4096 });
      await channel({ path: large, offset: 0, length: 4096 });
      const cases = [[path, size - 100, 1000], [path, size + 10, 5], [path, size, 0], [path, 7, 0],
        [path, 3, 2 ** 53 - 1], [path, 4099, (2 << 20) + 5], [large, 0, (64 << 20) + 1], [large, 1, 64 << 20]];
      const answers = [];
      for (const [file, offset, length] of cases) answers.push([offset, length, await both({ path: file, offset, length })]);
      return answers;`, [pattern.path, large, size]);
    assert.equal(descriptorsOn(web, pattern.path), 1, 'the web process holds the pattern file');
    assert.equal(descriptorsOn(web, large), 1, 'the web process holds the large file');
    for (const [offset, length, { channel, ipc }] of answers) {
      assert.deepEqual(channel, ipc, `offset ${offset}, length ${length}`);
    }
    assert.deepEqual(answers.map(([, , { channel }]) => channel.length ?? channel.status),
      [100, 0, 0, 0, size - 3, (2 << 20) + 5, 400, 64 << 20]);
    assert.match(answers[6][2].channel.text, /more than the 64 MiB limit/);
  });

  test('answers read in the web process can be handed to a worker, and kept ones never change', async () => {
    const result = await session.run(`
      const [path] = args;
      const read = async (offset, length) => (await window.__TAVELO_CHANNEL__.invoke('read_file_range_native',
        JSON.stringify({ path, offset, length }))).body;
      const kept = await read(11, 2 << 20);
      const worker = new Worker(URL.createObjectURL(new Blob([
        'onmessage = (event) => { const bytes = new Uint8Array(event.data); postMessage([bytes.length, bytes[0], bytes[bytes.length - 1]]); };'])));
      const moved = [];
      for (let i = 0; i < 40; i++) {
        const buffer = await read(i * 4096, 2 << 20);
        if (i % 4 === 0) {
          const seen = new Promise((resolve) => { worker.onmessage = (event) => resolve(event.data); });
          worker.postMessage(buffer, [buffer]);
          moved.push([i * 4096, buffer.byteLength, await seen]);
        }
      }
      worker.terminate();
      const bytes = new Uint8Array(kept);
      return { moved, kept: [bytes.length, bytes[0], bytes[bytes.length - 1]] };`, [pattern.path]);
    for (const [offset, left, [length, first, last]] of result.moved) {
      assert.equal(left, 0, 'the page\'s buffer was handed away');
      assert.deepEqual([length, first, last], [2 << 20, pattern.bytes[offset], pattern.bytes[offset + (2 << 20) - 1]]);
    }
    assert.deepEqual(result.kept, [2 << 20, pattern.bytes[11], pattern.bytes[11 + (2 << 20) - 1]]);
  });

  test('a file replaced, shrunk or deleted between reads answers as it does through the host', async () => {
    const web = webProcess().pid;
    const made = (name, fill) => {
      const path = join(folder, name);
      writeFileSync(path, Buffer.alloc(1 << 20, fill));
      return path;
    };
    const replaced = made('replaced.bin', 1);
    const shrunk = made('shrunk.bin', 2);
    const removed = made('removed.bin', 3);
    const deleted = made('deleted.bin', 4);
    const read = (path) => session.run(`${BOTH} return both({ path: args[0], offset: 0, length: 1 << 20 });`, [path]);
    for (const path of [replaced, shrunk, removed, deleted]) await read(path);
    for (const path of [replaced, shrunk, removed, deleted]) assert.equal(descriptorsOn(web, path), 1, `the web process holds ${path}`);

    const replacement = made('replacement.bin', 9);
    renameSync(replacement, replaced);
    truncateSync(shrunk, 1000);
    rmSync(removed);
    const deletion = await session.run(`return (await window.__TAVELO_CHANNEL__.invoke('delete_file_native',
      JSON.stringify({ path: args[0] }))).body;`, [deleted]);
    assert.equal(deletion, 'true');
    // Renamed over and removed: the file read before, as the host's mapping of it answers.
    assert.deepEqual(await read(replaced), { channel: { status: 200, type: 'application/octet-stream', length: 1 << 20, first: 1, last: 1 },
      ipc: { status: 200, type: 'application/octet-stream', length: 1 << 20, first: 1, last: 1 } });
    const removedAnswers = await read(removed);
    assert.deepEqual(removedAnswers.channel, removedAnswers.ipc);
    assert.equal(removedAnswers.channel.first, 3);
    // Shrunk in place: what the file holds now.
    const shrunkAnswers = await read(shrunk);
    assert.deepEqual(shrunkAnswers.channel, shrunkAnswers.ipc);
    assert.equal(shrunkAnswers.channel.length, 1000);
    // Deleted through the player: the web process lets go of it before the deletion's answer, and
    // the read fails as the host's does.
    const deletedAnswers = await read(deleted);
    assert.deepEqual(deletedAnswers.channel, deletedAnswers.ipc);
    assert.equal(deletedAnswers.channel.status, 400);
    assert.match(deletedAnswers.channel.text, /^Gagal membuka file .*deleted\.bin: /);
    assert.equal(descriptorsOn(web, deleted), 0, 'the deleted file is not held');
  });

  test('a deletion answers only after the web process let go of the file: a read right after it fails as the host\'s does', async () => {
    const web = webProcess().pid;
    const rounds = [];
    for (let round = 0; round < 5; round++) {
      const path = join(folder, `deleted-at-once-${round}.bin`);
      writeFileSync(path, Buffer.alloc(1 << 20, 5));
      // The read follows the deletion's answer in the same turn of the page: no later message can
      // still be on its way.
      rounds.push(await session.run(`${CALL}
        const [path] = args;
        await call('read_file_range_native', { path, offset: 0, length: 4096 });
        const deleted = await call('delete_file_native', { path });
        const read = await call('read_file_range_native', { path, offset: 0, length: 4096 });
        return [deleted.body, read.status, typeof read.body === 'string' ? read.body : read.body.byteLength];`, [path]));
      assert.equal(descriptorsOn(web, path), 0, 'the deleted file is not held');
    }
    for (const [deleted, status, text] of rounds) {
      assert.equal(deleted, 'true');
      assert.equal(status, 400);
      assert.match(text, /^Gagal membuka file .*deleted-at-once-\d\.bin: /);
    }
  });

  test('a new document in the window starts without the files handed to the one before', async () => {
    const web = webProcess().pid;
    await session.run(`await window.__TAVELO_CHANNEL__.invoke('read_file_range_native',
      JSON.stringify({ path: args[0], offset: 0, length: 4096 }));`, [pattern.path]);
    assert.equal(descriptorsOn(web, pattern.path), 1);
    await session.navigate('tavelo://localhost/');
    assert.equal(descriptorsOn(webProcess().pid, pattern.path), 0);
    const answer = await session.run(`return (await window.__TAVELO_CHANNEL__.invoke('read_file_range_native',
      JSON.stringify({ path: args[0], offset: 5, length: 4096 }))).body.byteLength;`, [pattern.path]);
    assert.equal(answer, 4096);
  });

  test('a new document gets a new command socket, and the one before is closed on both sides', async () => {
    const web = webProcess().pid;
    const before = await socketPair(host, web);
    await session.navigate('tavelo://localhost/');
    const after = await socketPair(host, webProcess().pid, before);
    assert.ok(after > before, `socket ${after} after ${before}`);
    const size = await session.run(`return (await window.__TAVELO_CHANNEL__.invoke('get_file_size_native',
      JSON.stringify({ path: args[0] }))).body;`, [pattern.path]);
    assert.equal(size, String(20 << 20));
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

  test('a web process started again holds none of the files handed to the one before', () => {
    const web = webProcess();
    assert.ok(web, 'a web process runs');
    assert.equal(descriptorsOn(web.pid, folder), 0);
  });

  test('a web process started again has a command socket of its own; the host holds none of the one before', async () => {
    const web = webProcess();
    // socketPair asks for exactly one socket in the host: the killed process's end is closed.
    await socketPair(host, web.pid);
  });
});
