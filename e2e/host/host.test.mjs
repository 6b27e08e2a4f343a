// The real tavelo-player under Xvfb, driven through WebKitWebDriver: page origin, command bridge,
// sender check, local media through asset://, the fatal-error box.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { waitForWindow, windowSizes } from './x11.mjs';
import { makeFixtureFolder, makeMp4, makePatternFile } from './fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// Page-side helpers, defined in every script that needs them: `call` sends a command over ipc://
// or over the shell's page channel (its web-process extension) and answers what the page reads.
const CALL_OVER = {
  'ipc://': `
  const call = async (command, args) => {
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}) });
    const type = response.headers.get('content-type') ?? '';
    const body = type.startsWith('application/octet-stream')
      ? Array.from(new Uint8Array(await response.arrayBuffer()))
      : type.startsWith('application/json') ? await response.json() : await response.text();
    return { status: response.status, type, body };
  };`,
  'the page channel': `
  const call = async (command, args) => {
    const answer = await window.__TAVELO_CHANNEL__.invoke(command, JSON.stringify(args ?? {}));
    const body = answer.type.startsWith('application/octet-stream')
      ? Array.from(new Uint8Array(answer.body))
      : answer.type.startsWith('application/json') ? JSON.parse(answer.body) : answer.body;
    return { status: answer.status, type: answer.type, body };
  };`,
};
const CALL = `${CALL_OVER['ipc://']}
  const assetUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);`;

describe('tavelo-player in WebKitWebDriver', () => {
  let driver;
  let session;
  let folder;
  let mp4;
  let pattern;

  before(async () => {
    folder = makeFixtureFolder();
    mp4 = makeMp4(folder);
    pattern = makePatternFile(folder, 300_000);
    driver = await Driver.start();
    session = await driver.session(binary);
    await session.setScriptTimeout(30_000);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
  });

  test('the page comes from the embedded assets at tavelo://localhost with the shell object', async () => {
    const url = await session.url();
    assert.match(url, /^tavelo:\/\/localhost\//);
    const page = await session.run(`
      const index = await fetch('tavelo://localhost/index.html');
      const missing = await fetch('tavelo://localhost/download/tavelo-player.exe');
      return {
        origin: location.origin,
        secure: window.isSecureContext,
        shell: window.__TAVELO_SHELL__,
        frozen: Object.isFrozen(window.__TAVELO_SHELL__),
        agent: navigator.userAgent,
        index: index.status, indexType: index.headers.get('content-type'), indexHtml: (await index.text()).includes('<html'),
        missing: missing.status,
      };`);
    assert.equal(page.origin, 'tavelo://localhost');
    assert.equal(page.secure, true);
    assert.deepEqual(page.shell, {
      name: 'tavelo-shell', version: '3.1.1', ipc: 'ipc://localhost/', asset: 'asset://localhost/',
    });
    assert.equal(page.frozen, true);
    assert.match(page.agent, / TaveloPlayer\/3\.1\.1$/);
    assert.equal(page.index, 200);
    assert.match(page.indexType, /^text\/html/);
    assert.equal(page.indexHtml, true);
    assert.equal(page.missing, 404);
  });

  test('window main: title, 1280x720, minimum 480x360', async () => {
    const sizes = await windowSizes(await waitForWindow('Tavelo Player', 10_000));
    assert.deepEqual(sizes, { width: 1280, height: 720, minWidth: 480, minHeight: 360 });
  });

  test('the page has the origin-private file system and WebGL', async () => {
    const features = await session.run(`
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle('shell-e2e.txt', { create: true });
      const writable = await handle.createWritable();
      await writable.write('kept');
      await writable.close();
      const text = await (await handle.getFile()).text();
      await root.removeEntry('shell-e2e.txt');
      const estimate = await navigator.storage.estimate();
      const webgl = !!document.createElement('canvas').getContext('webgl');
      return { text, quota: estimate.quota > 0, webgl, audio: typeof AudioContext };`);
    assert.deepEqual(features, { text: 'kept', quota: true, webgl: true, audio: 'function' });
  });

  for (const transport of Object.keys(CALL_OVER)) {
    test(`commands over ${transport} answer JSON, raw bytes and error texts`, async () => {
      const answers = await session.run(`${CALL_OVER[transport]}
        const [path] = args;
        const stat = await call('plugin:fs|stat', { path });
        const text = await call('plugin:fs|read_text_file', { path });
        const rid = (await call('plugin:fs|open', { path, options: { read: true } })).body;
        const seek = await call('plugin:fs|seek', { rid, offset: 1000, whence: 0 });
        const read = await call('plugin:fs|read', { rid, len: 16 });
        const close = await call('plugin:resources|close', { rid });
        const readClosed = await call('plugin:fs|read', { rid, len: 16 });
        const badArgs = await call('plugin:fs|seek', { rid: 'x', offset: 0, whence: 0 });
        const unknown = await call('no_such_command', {});
        return { stat, textLength: text.body.length, textType: text.type, rid, seek, read, close, readClosed, badArgs, unknown };`,
      [pattern.path]);
      assert.equal(answers.stat.status, 200);
      assert.equal(answers.stat.type, 'application/json');
      assert.equal(answers.stat.body.size, 300_000);
      assert.equal(answers.stat.body.isFile, true);
      assert.equal(answers.textType, 'application/octet-stream');
      assert.equal(answers.textLength, 300_000);
      assert.equal(typeof answers.rid, 'number');
      assert.equal(answers.seek.body, 1000);
      assert.equal(answers.read.type, 'application/octet-stream');
      assert.deepEqual(answers.read.body, Array.from(pattern.bytes.subarray(1000, 1016)));
      assert.equal(answers.close.body, null);
      assert.equal(answers.readClosed.status, 400);
      assert.equal(answers.badArgs.status, 400);
      assert.match(answers.badArgs.body, /rid/);
      assert.deepEqual([answers.unknown.status, answers.unknown.body], [404, 'Command no_such_command not found']);
    });

    test(`native commands over ${transport} answer raw bytes, JSON and their error texts`, async () => {
      const answers = await session.run(`${CALL_OVER[transport]}
        const [path] = args;
        const range = await call('read_file_range_native', { path, offset: 299990, length: 100 });
        const size = await call('get_file_size_native', { path });
        const telemetry = await call('get_system_performance_telemetry', {});
        const badOffset = await call('read_file_range_native', { path, offset: -1, length: 1 });
        const missing = await call('read_text_file_native', { path: path + '.missing' });
        return { range, size, telemetry, badOffset, missing };`, [pattern.path]);
      assert.equal(answers.range.type, 'application/octet-stream');
      assert.deepEqual(answers.range.body, Array.from(pattern.bytes.subarray(299_990)));
      assert.deepEqual([answers.size.status, answers.size.body], [200, 300_000]);
      assert.deepEqual(Object.keys(answers.telemetry.body), ['system', 'engine']);
      assert.ok(answers.telemetry.body.engine.total_reads_served >= 1);
      assert.equal(answers.badOffset.status, 400);
      assert.match(answers.badOffset.body, /offset/);
      assert.equal(answers.missing.status, 400);
      assert.match(answers.missing.body, /^Gagal membaca file /);
    });

    test(`a plug-in command outside the permission set is refused over ${transport}`, async () => {
      const answer = await session.run(`${CALL_OVER[transport]} return call('plugin:fs|fstat', { rid: 1 });`);
      assert.equal(answer.status, 403);
    });
  }

  test('no foreign page gets into the window, so none can call commands', async () => {
    const victim = join(folder, 'must-survive.txt');
    writeFileSync(victim, 'still here');
    const ourUrl = await session.url();
    const foreign = `data:text/html,<script>fetch('ipc://localhost/' + encodeURIComponent('plugin:fs|remove'), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path: ${JSON.stringify(victim)} }) });</script>`;
    await session.navigateMayBeRefused(foreign);
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await session.url(), ourUrl, 'the window stays on our page');
    assert.equal(existsSync(victim), true, 'the foreign page never ran');
  });

  test('fetch of asset:// honours Range: 206, 200 and 416', async () => {
    const size = pattern.bytes.length;
    const got = await session.run(`${CALL}
      const [path, size] = args;
      const bytes = async (response) => Array.from(new Uint8Array(await response.arrayBuffer()));
      const part = await fetch(assetUrl(path), { headers: { Range: 'bytes=100-199' } });
      const suffix = await fetch(assetUrl(path), { headers: { Range: 'bytes=-10' } });
      const whole = await fetch(assetUrl(path));
      const past = await fetch(assetUrl(path), { headers: { Range: 'bytes=' + size + '-' } });
      const missing = await fetch(assetUrl(path + '.missing'));
      return {
        part: { status: part.status, range: part.headers.get('content-range'), accept: part.headers.get('accept-ranges'), body: await bytes(part) },
        suffix: { status: suffix.status, range: suffix.headers.get('content-range'), body: await bytes(suffix) },
        whole: { status: whole.status, length: (await whole.arrayBuffer()).byteLength },
        past: { status: past.status, range: past.headers.get('content-range') },
        missing: missing.status,
      };`, [pattern.path, size]);
    assert.equal(got.part.status, 206);
    assert.equal(got.part.range, `bytes 100-199/${size}`);
    assert.equal(got.part.accept, 'bytes');
    assert.deepEqual(got.part.body, Array.from(pattern.bytes.subarray(100, 200)));
    assert.equal(got.suffix.status, 206);
    assert.equal(got.suffix.range, `bytes ${size - 10}-${size - 1}/${size}`);
    assert.deepEqual(got.suffix.body, Array.from(pattern.bytes.subarray(size - 10)));
    assert.deepEqual(got.whole, { status: 200, length: size });
    assert.deepEqual(got.past, { status: 416, range: `bytes */${size}` });
    assert.equal(got.missing, 404);
  });

  test('<video> plays an H.264/AAC MP4 through asset:// and seeks', async () => {
    const played = await session.run(`${CALL}
      const video = document.createElement('video');
      document.body.append(video);
      const waitFor = (what, condition, ms) => new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('timed out waiting for ' + what + ', error ' + (video.error && video.error.message))), ms);
        const check = () => { if (condition()) { clearTimeout(timer); resolve(); } else setTimeout(check, 50); };
        check();
      });
      video.src = assetUrl(arguments[0]);
      await video.play();
      await waitFor('playback', () => video.currentTime > 0.5, 20000);
      const width = video.videoWidth;
      const duration = video.duration;
      video.currentTime = 4;
      await new Promise((resolve) => video.addEventListener('seeked', resolve, { once: true }));
      const afterSeek = video.currentTime;
      await waitFor('playback after the seek', () => video.currentTime > afterSeek + 0.3, 20000);
      const result = { width, duration, afterSeek, later: video.currentTime, paused: video.paused, muted: video.muted };
      video.remove();
      return result;`, [mp4]);
    assert.equal(played.width, 320);
    assert.ok(Math.abs(played.duration - 6) < 0.2, `duration ${played.duration}`);
    assert.ok(Math.abs(played.afterSeek - 4) < 0.2, `after the seek ${played.afterSeek}`);
    assert.ok(played.later > played.afterSeek);
    assert.equal(played.paused, false);
    assert.equal(played.muted, false, 'autoplay with sound is allowed');
  });
});
