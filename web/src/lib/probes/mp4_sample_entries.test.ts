import { describe, expect, it } from 'vitest';
import { concat } from '$lib/matroska/test_support/ebml_builder';
import { probeMp4SampleEntries } from './mp4_sample_entries';

const u32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];

/** A box with its 32-bit size; `size` overrides the written size (damaged boxes). */
function box(type: string, content: Uint8Array[] = [], size?: number): Uint8Array {
  const body = concat(...content);
  return concat(u32(size ?? body.length + 8), type, body);
}

function box64(type: string, content: Uint8Array[]): Uint8Array {
  const body = concat(...content);
  return concat(u32(1), type, u32(0), u32(body.length + 16), body);
}

const entry = (type: string) => box(type, [new Uint8Array(8)]);
const stsd = (...entries: Uint8Array[]) => box('stsd', [Uint8Array.from([0, 0, 0, 0, ...u32(entries.length)]), ...entries]);
const track = (...entries: Uint8Array[]) =>
  box('trak', [box('mdia', [box('minf', [box('stbl', [stsd(...entries)])])])]);

function nested(depth: number, inner: Uint8Array): Uint8Array {
  let out = inner;
  for (let i = 0; i < depth; i++) out = box('trak', [out]);
  return out;
}

describe('probeMp4SampleEntries', () => {
  const avcAc3 = concat(box('ftyp', [concat('isom')]), box('moov', [track(entry('avc1')), track(entry('ac-3'))]));
  const cases: Array<[string, Uint8Array, string[]]> = [
    ['two tracks in file order', avcAc3, ['avc1', 'ac-3']],
    ['duplicates kept once, white space trimmed, lower case', box('moov', [track(entry('MP4A'), entry('mp4a'), entry('dtsc'))]), ['mp4a', 'dtsc']],
    ['64-bit box size', box64('moov', [track(entry('hvc1'))]), ['hvc1']],
    ['size 0 runs to the end of the range', concat(box('free', [new Uint8Array(4)]), box('moov', [track(entry('av01'))], 0)), ['av01']],
    ['a moov cut by the buffer ends the walk', avcAc3.subarray(0, avcAc3.length - 10), []],
    ['an stsd cut inside its box keeps the entries that fit', box('moov', [box('trak', [box('stsd', [Uint8Array.from([0, 0, 0, 0, ...u32(2)]), entry('avc1'), box('mp4a', [], 40)])])]), ['avc1']],
    ['a box smaller than its header ends the walk (no loop)', concat(box('moov', [track(entry('vp09'))]), box('free', [], 4), box('moov', [track(entry('opus'))])), ['vp09']],
    ['entry smaller than 8 bytes ends the list', box('moov', [track(entry('avc1'), box('bad!', [], 4), entry('mp4a'))]), ['avc1']],
    ['entry count larger than the entries', box('moov', [box('stsd', [Uint8Array.from([0, 0, 0, 0, ...u32(1000)]), entry('mp4a')])]), ['mp4a']],
    ['twelve containers deep is walked', box('moov', [nested(7, track(entry('avc1')))]), ['avc1']],
    ['thirteen containers deep is not', box('moov', [nested(9, track(entry('avc1')))]), []],
    ['boxes outside the containers are skipped', box('mdat', [box('stsd', [Uint8Array.from([0, 0, 0, 0, 0, 0, 0, 1]), entry('avc1')])]), []],
    ['tail buffer not starting at a box', concat(new Uint8Array([0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4]), box('moov', [track(entry('avc1'))])), []],
    ['empty buffer', new Uint8Array(0), []]
  ];
  it.each(cases)('%s', (_name, bytes, expected) => {
    expect(probeMp4SampleEntries(bytes)).toEqual(expected);
  });

  it('accepts an ArrayBuffer and a view into a larger buffer', () => {
    const padded = concat(new Uint8Array(5), avcAc3);
    expect(probeMp4SampleEntries(padded.subarray(5))).toEqual(['avc1', 'ac-3']);
    expect(probeMp4SampleEntries(avcAc3.slice().buffer)).toEqual(['avc1', 'ac-3']);
    expect(probeMp4SampleEntries(null)).toEqual([]);
  });
});
