// The media library on the website, driven through the built site's sidebar. Origin-private
// folders stand in for the folders a user picks: the directory picker answers one of them, and
// the permission calls of the handles answer what each test sets in sessionStorage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BLANK_ROUTE, useSite, waitInPage } from './browser.mjs';
import { makeOpfsFolder, PICKER_STAND_IN } from './picked_folders.mjs';

const env = useSite(BLANK_ROUTE);

async function opfsHas(page, path) {
  return page.evaluate(async (path) => {
    let folder = await navigator.storage.getDirectory();
    const parts = path.split('/');
    try {
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part);
      await folder.getFileHandle(parts.at(-1));
      return true;
    } catch {
      return false;
    }
  }, path);
}

const rowPaths = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.tl-library-row')].map((row) => row.dataset.path));

async function openSite(page) {
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => !document.getElementById('tl-initial-loader') && document.querySelector('aside'));
}

/** A fresh page with the stand-ins, an empty library and the folder "Films" to pick. */
async function freshPage(t, files) {
  const page = await env.browser.context.newPage();
  t.after(() => page.close());
  if (process.env.LIBRARY_TEST_CONSOLE) page.on('console', (message) => console.log('[page]', message.text()));
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(PICKER_STAND_IN);
  await page.goto(`${env.site.origin}/__blank`);
  await page.evaluate(async () => {
    localStorage.clear();
    sessionStorage.clear();
    await new Promise((resolve) => {
      const request = indexedDB.deleteDatabase('tavelo_db');
      request.onsuccess = request.onerror = request.onblocked = resolve;
    });
    sessionStorage.setItem('pick', 'Films');
  });
  await makeOpfsFolder(page, 'Films', files);
  await openSite(page);
  return page;
}

async function addPickedFolder(page, count) {
  await page.getByRole('button', { name: 'Add Folder' }).click();
  await waitInPage(page, (count) => document.querySelectorAll('.tl-library-row').length === count, count);
}

const FILMS = {
  'Ep 10.mp4': 'ten',
  'Ep 2.mkv': 'two',
  '.hidden.mp4': 'dot file',
  'notes.txt': 'not media',
  'Ep 2.srt': '1\n00:00:01,000 --> 00:00:02,000\nhi\n',
  'node_modules/skip.mp4': 'skipped',
  '.cache/skip.mp4': 'skipped',
  'Season 1/song.MP3': 'audio'
};

test('a picked folder lists its media in the sidebar, a click plays one, and a reload restores it', async (t) => {
  const page = await freshPage(t, FILMS);
  await addPickedFolder(page, 4);
  assert.deepEqual(await rowPaths(page), ['Films/.hidden.mp4', 'Films/Ep 2.mkv', 'Films/Ep 10.mp4', 'Films/Season 1/song.MP3']);
  assert.match(await page.getByRole('tab', { name: /^Media/ }).textContent(), /Media \(4\)/);
  await page.getByRole('button', { name: 'Hapus folder Films' }).waitFor();

  await page.locator('.tl-library-row[data-path="Films/Ep 10.mp4"]').click();
  await waitInPage(page, () => document.querySelector('[aria-label="Player Viewport"]').textContent.includes('Ep 10.mp4'));
  assert.equal(await page.locator('.tl-library-row[aria-current="true"]').getAttribute('data-path'), 'Films/Ep 10.mp4');

  await page.reload();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);
  assert.equal(await page.getByTestId('relink-banner').count(), 0);
  assert.equal(await page.getByText('Relink', { exact: true }).count(), 0);
});

test('a lapsed permission shows the relink banner, and relinking brings the folder back', async (t) => {
  const page = await freshPage(t, FILMS);
  await addPickedFolder(page, 4);
  await page.evaluate(() => sessionStorage.setItem('readwrite', 'prompt') || sessionStorage.setItem('read', 'prompt'));
  await makeOpfsFolder(page, 'Films', { ...FILMS, 'Ep 11.mp4': 'new while away' });
  await page.reload();
  await page.getByTestId('relink-banner').waitFor();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);
  assert.equal(await page.getByText('Relink', { exact: true }).count(), 4);

  await page.getByRole('button', { name: 'Pulihkan Izin Folder' }).click();
  await page.getByTestId('relink-banner').waitFor({ state: 'detached' });
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 5);
  assert.equal(await page.getByText('Relink', { exact: true }).count(), 0);
});

test('hiding a file keeps it out across a reload, clears its history, and the trash restores it', async (t) => {
  const page = await freshPage(t, FILMS);
  const history = [{ fileKey: 'Films/Ep 2.mkv', path: 'Films/Ep 2.mkv', position: 30, duration: 60, watchedAt: 1, timestamp: 30, date: 1 }];
  await page.evaluate((history) => localStorage.setItem('tl_history', JSON.stringify(history)), history);
  await page.reload();
  await addPickedFolder(page, 4);
  await page.getByRole('tab', { name: 'Riwayat (1)' }).waitFor();

  await page.getByRole('button', { name: 'Hapus Ep 2.mkv', exact: true }).click();
  await page.getByRole('dialog', { name: 'Hapus Media' }).waitFor();
  await page.getByRole('button', { name: /Sembunyikan dari Pustaka/ }).click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 3);
  await page.getByRole('tab', { name: 'Sampah (1)' }).waitFor();
  await page.getByRole('tab', { name: 'Riwayat (0)' }).waitFor();
  assert.equal(await opfsHas(page, 'Films/Ep 2.mkv'), true);

  await page.reload();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 3);
  assert.equal((await rowPaths(page)).includes('Films/Ep 2.mkv'), false);
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('tl_deleted'), localStorage.getItem('tl_history')]),
    ['["Films/Ep 2.mkv"]', '[]']
  );
  await page.getByRole('tab', { name: 'Sampah (1)' }).click();
  await page.getByRole('button', { name: 'Pulihkan', exact: true }).click();
  await page.getByRole('tab', { name: 'Media (4)' }).click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);
});

test('a permanent delete removes the file; a refused write shows its text and changes nothing', async (t) => {
  const page = await freshPage(t, FILMS);
  await addPickedFolder(page, 4);
  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });

  await page.evaluate(() => {
    sessionStorage.setItem('readwrite', 'prompt');
    sessionStorage.setItem('request', 'denied');
  });
  await page.getByRole('button', { name: 'Hapus Ep 10.mp4', exact: true }).click();
  await page.getByRole('button', { name: /Hapus Permanen dari Disk/ }).click();
  await waitInPage(page, () => document.querySelector('[role="dialog"]') === null);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(alerts, ['Izin menulis (readwrite) ditolak oleh pengguna.']);
  assert.equal(await opfsHas(page, 'Films/Ep 10.mp4'), true);
  assert.equal((await rowPaths(page)).length, 4);

  await page.evaluate(() => sessionStorage.setItem('request', 'granted'));
  await page.getByRole('button', { name: 'Hapus Ep 10.mp4', exact: true }).click();
  await page.getByRole('button', { name: /Hapus Permanen dari Disk/ }).click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 3);
  assert.equal(await opfsHas(page, 'Films/Ep 10.mp4'), false);
  assert.equal(await page.getByRole('tab', { name: 'Sampah (1)' }).count(), 1);
  assert.equal(alerts.length, 1);
});

test('search, the sort menu and series groups shape the media list', async (t) => {
  const page = await freshPage(t, FILMS);
  await addPickedFolder(page, 4);

  await page.getByRole('searchbox', { name: 'Cari media' }).fill('  EP ');
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 2);
  assert.equal(await page.getByRole('tab', { name: 'Media (4)' }).count(), 1);
  await page.getByRole('button', { name: 'Hapus Pencarian' }).click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);

  await page.getByTitle('Pilih Urutan').click();
  await page.getByRole('menuitemradio', { name: 'Nama (Z-A)' }).click();
  assert.equal(await page.getByRole('menu').count(), 0);
  assert.deepEqual(await rowPaths(page), ['Films/Season 1/song.MP3', 'Films/Ep 10.mp4', 'Films/Ep 2.mkv', 'Films/.hidden.mp4']);
  assert.match(await page.getByTitle('Pilih Urutan').textContent(), /Nama \(Z-A\)/);

  await page.getByTitle('Kelompokkan seri/folder otomatis').click();
  const heading = page.locator('[data-group="group_Films/Ep 2.mkv"]');
  await heading.waitFor();
  assert.equal(await heading.getAttribute('aria-expanded'), 'false');
  assert.deepEqual(await rowPaths(page), ['Films/Season 1/song.MP3', 'Films/.hidden.mp4']);
  await heading.click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);
  assert.deepEqual((await rowPaths(page)).slice(0, 2), ['Films/Ep 10.mp4', 'Films/Ep 2.mkv']);
  await heading.click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 2);

  await page.reload();
  await waitInPage(page, () => document.querySelector('[data-group="group_Films/Ep 2.mkv"]'));
  assert.match(await page.getByTitle('Pilih Urutan').textContent(), /Nama \(Z-A\)/);
});

test('two series whose names and counts agree draw as two groups', async (t) => {
  const page = await freshPage(t, {
    'Star Quest The Beginning 01.mkv': '', 'Star Quest The Beginnings 02.mkv': '',
    'Star Quest The Crimson Horizon Of The Lost Eternal Kingdom 01.mkv': '',
    'Star Quest The Krimson Horizon Of The Lost Eternal Kingdom 02.mkv': ''
  });
  await addPickedFolder(page, 4);
  await page.getByTitle('Kelompokkan seri/folder otomatis').click();
  await waitInPage(page, () => document.querySelectorAll('[data-group]').length === 2);
  const headings = await page.evaluate(() => [...document.querySelectorAll('[data-group]')].map((row) => row.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(headings.map((text) => text.startsWith('Star Quest The')), [true, true]);
  // Both open, with their members; the grouping mode is stored, so a reload draws them again.
  for (const heading of await page.locator('[data-group]').all()) await heading.click();
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 4);
  await page.reload();
  await waitInPage(page, () => document.querySelectorAll('[data-group]').length === 2);
});

// The operating system's launch queue, handing the page one file of the origin-private folder
// "Films" (named in sessionStorage "launch") as soon as the page asks for it.
const LAUNCH_STAND_IN = `(() => {
  const name = sessionStorage.getItem('launch');
  if (!name) return;
  // The engine's own launch queue is a read-only property of the window: defined over it.
  Object.defineProperty(window, 'LaunchParams', { configurable: true, value: class { get files() { return []; } } });
  Object.defineProperty(window, 'launchQueue', { configurable: true, value: {
    setConsumer(consumer) {
      (async () => {
        const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('Films');
        await consumer({ files: [await folder.getFileHandle(name)] });
      })();
    }
  } });
})();`;

test('a file launched before the restore joins the library and shows no relink banner', async (t) => {
  const page = await freshPage(t, FILMS);
  await addPickedFolder(page, 4);
  await page.addInitScript(LAUNCH_STAND_IN);
  await page.evaluate(() => sessionStorage.setItem('launch', 'Ep 10.mp4'));
  await page.reload();
  // The launch, the idle-time restore and the service worker's first control all follow the reload.
  await waitInPage(page, () => document.querySelectorAll('.tl-library-row').length === 5, undefined, 30_000);
  assert.equal(await page.locator('.tl-library-row[data-path="Imported Files/Ep 10.mp4"]').count(), 1);
  // Give the idle-time restore its permission pass before looking.
  await page.waitForTimeout(500);
  assert.equal(await page.getByTestId('relink-banner').count(), 0);
});

test('a large folder draws only the rows in view and scrolls to the last', async (t) => {
  const files = Object.fromEntries(Array.from({ length: 600 }, (_, i) => [`Clip ${i + 1}.mp4`, '']));
  const page = await freshPage(t, files);
  await page.getByRole('button', { name: 'Add Folder' }).click();
  await page.getByRole('tab', { name: 'Media (600)' }).waitFor();
  const drawn = await page.locator('.tl-library-row').count();
  assert.ok(drawn > 5 && drawn < 60, `${drawn} rows drawn`);
  await page.getByTestId('library-list').evaluate((list) => list.scrollTo({ top: list.scrollHeight }));
  await page.locator('.tl-library-row[data-path="Films/Clip 600.mp4"]').waitFor();
});
