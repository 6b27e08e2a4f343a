import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ATTACHMENT_HEAD_BYTES, ID, MAX_FONT_ATTACHMENTS } from './ebml_ids';
import { el, textEl } from './test_support/ebml_builder';
import { CountingFile } from './test_support/counting_file';
import { mkvFile, voidOf } from './test_support/mkv_builder';

/** Some cases build files of tens of MiB; a busy machine needs more than the default time. */
const LARGE_FILE_TIMEOUT = { timeout: 60_000 };

const storage = vi.hoisted(() => ({
  written: [] as { name: string; data: Blob }[],
  urls: [] as Blob[]
}));
vi.mock('$lib/storage/origin_private_files', () => ({
  writeOriginPrivateFile: vi.fn(async (name: string, data: Blob) => {
    storage.written.push({ name, data });
    return !/[/\\]/.test(name);
  })
}));
vi.mock('$lib/storage/object_urls', () => ({
  trackObjectUrl: vi.fn((blob: Blob) => {
    storage.urls.push(blob);
    return `blob:font-${storage.urls.length}`;
  })
}));

const { extractFontAttachments } = await import('./font_attachments');

function attached(children: Uint8Array[]): Uint8Array {
  return el(ID.AttachedFile, [...children, el(0x46ae, [[1, 2, 3, 4]])]);
}
const name = (n: string) => textEl(ID.FileName, n);
const description = (d: string) => textEl(ID.FileDescription, d);
const mime = (m: string) => textEl(ID.FileMimeType, m);
const data = (...bytes: number[]) => el(ID.FileData, [bytes]);

beforeEach(() => {
  storage.written.length = 0;
  storage.urls.length = 0;
});

describe('extractFontAttachments', LARGE_FILE_TIMEOUT, () => {
  it('keeps .ttf, .otf and .woff2 fonts (any case), stores them and maps them to object URLs', async () => {
    const file = new CountingFile(mkvFile([el(ID.Attachments, [
      attached([name('Main.TTF'), mime('font/ttf'), data(1, 2, 3)]),
      attached([name('Sub.woff2'), data(4)]),
      attached([name('Other.otf'), mime('font/otf'), data(5)]),
      attached([name('Old.woff'), data(6)]),
      attached([name('Set.ttc'), data(7)]),
      attached([name('cover.jpg'), mime('image/jpeg'), data(8)]),
      attached([name('Empty.ttf'), data()])
    ])]));
    const fonts = await extractFontAttachments(file);
    expect([...fonts]).toEqual([['Main.TTF', 'blob:font-1'], ['Sub.woff2', 'blob:font-2'], ['Other.otf', 'blob:font-3']]);
    expect(storage.written.map((w) => [w.name, w.data.type, w.data.size])).toEqual([
      ['font_Main.TTF', 'font/ttf', 3], ['font_Sub.woff2', 'application/octet-stream', 1], ['font_Other.otf', 'font/otf', 1]
    ]);
    expect(new Uint8Array(await storage.urls[0].arrayBuffer())).toEqual(Uint8Array.of(1, 2, 3));
    expect(file.reads).toEqual([[0, file.size]]);
  });

  it.each([
    ['FileName before a FileDescription stays the name', [name('Brush.ttf'), description('Brush font'), data(1)], 'Brush.ttf'],
    ['FileDescription before the FileName', [description('Brush font'), name('Brush.ttf'), data(1)], 'Brush.ttf'],
    ['a FileDescription names a file without FileName', [description('Alone.otf'), data(1)], 'Alone.otf'],
    ['a font name is not replaced by a description ending in .ttf', [name('notes.txt'), description('x.ttf'), data(1)], null]
  ])('%s', async (_name, children, expected) => {
    const fonts = await extractFontAttachments(new CountingFile(mkvFile([el(ID.Attachments, [attached(children)])])));
    expect([...fonts.keys()]).toEqual(expected === null ? [] : [expected]);
  });

  it('a name with a path separator loses only its stored copy', async () => {
    const fonts = await extractFontAttachments(new CountingFile(mkvFile([el(ID.Attachments, [attached([name('dir/Evil.ttf'), data(1)])])])));
    expect([...fonts.keys()]).toEqual(['dir/Evil.ttf']);
    expect(storage.written.map((w) => w.name)).toEqual(['font_dir/Evil.ttf']);
  });

  it('drops a font whose data is cut off by the end of the 25 MiB head', async () => {
    const big = new Uint8Array(1024);
    const layout = mkvFile([voidOf(ATTACHMENT_HEAD_BYTES - 600), el(ID.Attachments, [attached([name('Cut.ttf'), el(ID.FileData, [big])])])]);
    const fonts = await extractFontAttachments(new CountingFile(layout));
    expect(fonts.size).toBe(0);
    expect(storage.written).toEqual([]);
  });

  it.each([
    ['a 99-byte file', new CountingFile(new Uint8Array(99)), 0],
    ['Attachments beginning after 25 MiB', new CountingFile(mkvFile([voidOf(ATTACHMENT_HEAD_BYTES), el(ID.Attachments, [attached([name('Late.ttf'), data(1)])])])), 1]
  ])('%s gives no fonts', async (_name, file, reads) => {
    expect((await extractFontAttachments(file)).size).toBe(0);
    expect(file.reads.length).toBe(reads);
  });

  it('takes the first fonts up to the total number and stops there', async () => {
    const files = Array.from({ length: MAX_FONT_ATTACHMENTS + 5 }, (_, i) => attached([name(`F${i}.ttf`), data(i & 0xff)]));
    const fonts = await extractFontAttachments(new CountingFile(mkvFile([el(ID.Attachments, files)])));
    expect(fonts.size).toBe(MAX_FONT_ATTACHMENTS);
    expect(storage.written).toHaveLength(MAX_FONT_ATTACHMENTS);
    expect([...fonts.keys()].at(-1)).toBe(`F${MAX_FONT_ATTACHMENTS - 1}.ttf`);
  });

  it('keeps the fonts found before a failure and logs it', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { trackObjectUrl } = await import('$lib/storage/object_urls');
    vi.mocked(trackObjectUrl).mockImplementationOnce(() => 'blob:first').mockImplementationOnce(() => {
      throw new Error('no URLs');
    });
    try {
      const fonts = await extractFontAttachments(new CountingFile(mkvFile([el(ID.Attachments, [
        attached([name('A.ttf'), data(1)]), attached([name('B.ttf'), data(2)]), attached([name('C.ttf'), data(3)])
      ])])));
      expect([...fonts]).toEqual([['A.ttf', 'blob:first']]);
      expect(warn).toHaveBeenCalledWith('[Tavelo MKV Attachments] Failed to extract font attachments:', expect.any(Error));
    } finally {
      warn.mockRestore();
    }
  });
});
