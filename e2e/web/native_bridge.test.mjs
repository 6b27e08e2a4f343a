// The native bridge in "desktop" mode: a stand-in shell (global + ipc:// answers) is installed
// before the page starts, and the page's own bridge modules read ranges through it in Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessSite, waitInPage } from './browser.mjs';
import { shellStandInScript } from './shell_stand_in.mjs';

const MiB = 1024 * 1024;
const FILM = 'C:\\Media\\Film Ä.mkv';
const SMALL = '/home/user/Videos/clip.mp4';

const env = useHarnessSite();

async function desktopPage(options) {
  const page = await env.browser.context.newPage();
  await page.addInitScript(shellStandInScript(options));
  await page.goto(`${env.site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  return page;
}

/** The stand-in file's byte pattern, checked in the page over a read. */
const CHECK_PATTERN = `(bytes, offset) => {
  for (let i = 0; i < bytes.length; i++) if (bytes[i] !== (((offset + i) * 7 + Math.floor((offset + i) / 256)) & 255)) return false;
  return true;
}`;

test('proxy file reads become ranged ipc calls with the contract form', async () => {
  const page = await desktopPage({ files: { [FILM]: 100 * MiB, [SMALL]: 100 } });
  const result = await page.evaluate(
    async ({ FILM, SMALL, MiB, CHECK_PATTERN }) => {
      const matches = eval(CHECK_PATTERN);
      const { createNativeFileProxy, isDesktopHost } = window.tavelo;
      const film = createNativeFileProxy(FILM, 'Film Ä.mkv', 100 * MiB, 1700000000000, 'video/x-matroska');
      const small = createNativeFileProxy(SMALL, 'clip.mp4', 100);
      const callsBefore = window.__ipcCalls.length;
      const nested = new Uint8Array(await small.slice(10, 60).slice(5, 15).arrayBuffer());
      const tail = new Uint8Array(await small.slice(-10).arrayBuffer());
      const empty = await small.slice(50, 20).arrayBuffer();
      const chunks = [];
      const reader = film.slice(MiB / 2, 3 * MiB).stream().getReader();
      for (let part = await reader.read(); !part.done; part = await reader.read()) chunks.push(part.value.byteLength);
      const whole = await film.arrayBuffer();
      return {
        desktop: isDesktopHost(),
        instance: film instanceof File,
        props: [film.name, film.size, film.type, film.lastModified],
        callsBefore,
        nested: [Array.from(nested), matches(nested, 15)],
        tail: matches(tail, 90) && tail.length === 10,
        empty: empty.byteLength,
        chunks,
        whole: [whole.byteLength, matches(new Uint8Array(whole), 0)],
        calls: window.__ipcCalls.map(({ command, args, contentType, method }) => ({ command, args, contentType, method }))
      };
    },
    { FILM, SMALL, MiB, CHECK_PATTERN }
  );
  assert.equal(result.desktop, true);
  assert.equal(result.instance, true);
  assert.deepEqual(result.props, ['Film Ä.mkv', 100 * MiB, 'video/x-matroska', 1700000000000]);
  assert.equal(result.callsBefore, 0);
  assert.equal(result.nested[0].length, 10);
  assert.equal(result.nested[1], true);
  assert.equal(result.tail, true);
  assert.equal(result.empty, 0);
  assert.deepEqual(result.chunks, [MiB, MiB, MiB / 2]);
  assert.deepEqual(result.whole, [32 * MiB, true]);
  assert.deepEqual(
    result.calls.map(({ args }) => [args.offset, args.length]),
    [[15, 10], [90, 10], [MiB / 2, MiB], [1.5 * MiB, MiB], [2.5 * MiB, MiB / 2], [0, 16 * MiB], [16 * MiB, 16 * MiB]]
  );
  for (const call of result.calls) {
    assert.equal(call.command, 'read_file_range_native');
    assert.equal(call.method, 'POST');
    assert.equal(call.contentType, 'application/json');
  }
  assert.equal(result.calls[0].args.path, SMALL);
  assert.equal(result.calls[2].args.path, FILM);
  await page.close();
});

test('a refused range command falls back to the file plug-in in 2 MiB reads and closes the file', async () => {
  const page = await desktopPage({ files: { [FILM]: 5 * MiB }, refuseRangeCommand: true });
  const result = await page.evaluate(
    async ({ FILM, MiB, CHECK_PATTERN }) => {
      const matches = eval(CHECK_PATTERN);
      const bytes = await window.tavelo.readNativeFileRange(FILM, 1000, 5 * MiB);
      const missing = await window.tavelo.readNativeFileRange('C:\\nope.mkv', 0, 10);
      return {
        length: bytes.byteLength,
        ok: matches(bytes, 1000),
        missing: missing.byteLength,
        calls: window.__ipcCalls.map(({ command, args }) => `${command} ${JSON.stringify(args.len ?? args.offset ?? '')}`)
      };
    },
    { FILM, MiB, CHECK_PATTERN }
  );
  assert.equal(result.length, 5 * MiB - 1000);
  assert.equal(result.ok, true);
  assert.equal(result.missing, 0);
  assert.deepEqual(result.calls.slice(0, 7), [
    'read_file_range_native 1000',
    'plugin:fs|open ""',
    'plugin:fs|seek 1000',
    `plugin:fs|read ${2 * MiB}`,
    `plugin:fs|read ${2 * MiB}`,
    `plugin:fs|read ${MiB}`,
    'plugin:resources|close ""'
  ]);
  await page.close();
});

test('asset URLs, seek hints and refused commands answer as the contract says', async () => {
  const page = await desktopPage({ files: { [FILM]: 1000 } });
  const result = await page.evaluate(async (FILM) => {
    const { toAssetUrl, dispatchInstantSeek, deleteNativeFile, pickMediaFiles } = window.tavelo;
    return {
      asset: await toAssetUrl(FILM),
      seek: await dispatchInstantSeek(FILM, 500.7, 1000),
      badSeek: await dispatchInstantSeek(FILM, Number.NaN, 1000),
      deleted: await deleteNativeFile(FILM),
      picked: await pickMediaFiles(),
      seekArgs: window.__ipcCalls.filter((call) => call.command === 'dispatch_instant_seek').map((call) => call.args)
    };
  }, FILM);
  assert.equal(result.asset, `asset://localhost/${encodeURIComponent(FILM)}`);
  assert.equal(result.seek.lookahead_start, 500);
  assert.equal(result.badSeek, null);
  assert.equal(result.deleted, false);
  assert.deepEqual(result.picked, []);
  assert.deepEqual(result.seekArgs, [
    { payload: { file_path: FILM, target_offset: 500, file_size: 1000 } },
    { payload: { file_path: FILM, target_offset: null, file_size: 1000 } }
  ]);
  await page.close();
});

test('in a browser page every bridge operation answers at once and sends nothing', async () => {
  const page = await env.browser.context.newPage();
  await page.goto(`${env.site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  const result = await page.evaluate(async () => {
    const sent = [];
    const pageFetch = window.fetch;
    window.fetch = (input, init) => (sent.push(String(input)), pageFetch(input, init));
    const { isDesktopHost, readNativeFileRange, readNativeTextFile, createNativeFileProxy } = window.tavelo;
    return {
      desktop: isDesktopHost(),
      range: (await readNativeFileRange('/a', 0, 10)).byteLength,
      text: await readNativeTextFile('/a'),
      proxy: (await createNativeFileProxy('/a', 'a', 10).arrayBuffer()).byteLength,
      sent
    };
  });
  assert.deepEqual(result, { desktop: false, range: 0, text: '', proxy: 0, sent: [] });
  await page.close();
});

test('proxy slices cover exactly the bytes a real Blob of the same content gives', async () => {
  const page = await desktopPage({ files: { [SMALL]: 100 } });
  const mismatches = await page.evaluate(async (SMALL) => {
    const { createNativeFileProxy } = window.tavelo;
    const proxy = createNativeFileProxy(SMALL, 'clip.mp4', 100);
    const real = new Blob([new Uint8Array(await proxy.slice(0, 100).arrayBuffer())]);
    const bounds = [[], [-10], [50, 20], [10.5, 20.5], [1.5, 3.5], [-2.5, -0.5], [-1.5], [0.4, 99.6], [-500, 500], [3, 1e9]];
    const out = [];
    for (const args of bounds) {
      const mine = new Uint8Array(await proxy.slice(...args).arrayBuffer());
      const theirs = new Uint8Array(await real.slice(...args).arrayBuffer());
      const nested = new Uint8Array(await proxy.slice(5, 95).slice(...args).arrayBuffer());
      const nestedReal = new Uint8Array(await real.slice(5, 95).slice(...args).arrayBuffer());
      if (mine.join() !== theirs.join() || nested.join() !== nestedReal.join()) out.push(JSON.stringify(args));
    }
    return out;
  }, SMALL);
  assert.deepEqual(mismatches, []);
  await page.close();
});
