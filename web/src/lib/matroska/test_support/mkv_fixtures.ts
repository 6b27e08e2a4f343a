/**
 * Small real Matroska files made at test time with Debian's ffmpeg and mkvmerge (mkvtoolnix).
 * A missing tool fails the tests that need it with a message naming the package.
 */

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SRT_SOURCE = '1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:03,250\n<i>World</i>\n';

export const ASS_SOURCE = [
  '[Script Info]',
  'ScriptType: v4.00+',
  'PlayResX: 1280',
  'PlayResY: 720',
  '',
  '[V4+ Styles]',
  'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
  'Style: Default,Arial,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1',
  '',
  '[Events]',
  'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
  'Dialogue: 0,0:00:00.20,0:00:01.10,Default,,0,0,0,,{\\b1}Bold{\\b0}, then plain',
  'Dialogue: 1,0:00:01.50,0:00:02.50,Default,,0,0,0,,{\\pos(100,50)}Sign',
  ''
].join('\n');

export const CHAPTERS_SOURCE = 'CHAPTER01=00:00:00.000\nCHAPTER01NAME=Intro\nCHAPTER02=00:00:01.500\nCHAPTER02NAME=\n';

export interface MatroskaFixtures {
  dir: string;
  /** Video, an SRT track "English"/eng, an ASS track "Tanda"/ind, chapters, a described font and a text attachment. */
  full: Uint8Array;
  /** One SRT track under a TimestampScale of 100,000 ns. */
  scaled: Uint8Array;
  /** Video with SRT and ASS tracks muxed by ffmpeg to a file (SeekHead and level-1 elements with CRC-32). */
  ffmpegFile: Uint8Array;
  /** The same muxed by ffmpeg to a pipe (Segment size not given), several clusters. */
  piped: Uint8Array;
  /** `piped` with the size of every Cluster replaced by the all-ones "size not given" mark. */
  unknownClusters: Uint8Array;
  /** The tracks of `full` stored zlib-compressed by mkvmerge. */
  compressed: Uint8Array;
  cleanup(): void;
}

function requireTool(tool: string, versionFlag: string, packageName: string): void {
  const probe = spawnSync(tool, [versionFlag], { stdio: 'ignore' });
  if (probe.error || probe.status !== 0) {
    throw new Error(`${tool} is needed to make the Matroska test files: install Debian's ${packageName} (tools/deps/subtitles.apt)`);
  }
}

function run(tool: string, args: string[], cwd: string): void {
  execFileSync(tool, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

/** Sets the size of every Cluster (walked from the Segment's content) to the all-ones mark. */
function markClustersUnknown(file: Uint8Array): Uint8Array {
  const out = file.slice();
  const vintLength = (b: number) => Math.clz32(b) - 23;
  const readVint = (at: number): [number, number] => {
    const len = vintLength(out[at]);
    let v = out[at] & (0xff >> len);
    for (let i = 1; i < len; i++) v = v * 256 + out[at + i];
    return [v, len];
  };
  let at = 0;
  while (at < out.length - 8) {
    const idLen = vintLength(out[at]);
    const id = out.subarray(at, at + idLen).reduce((v, b) => v * 256 + b, 0);
    const [size, sizeLen] = readVint(at + idLen);
    const dataStart = at + idLen + sizeLen;
    if (id === 0x18538067) {
      at = dataStart;
      continue;
    }
    if (id === 0x1f43b675) {
      out[at + idLen] = 0xff >> (sizeLen - 1);
      out.fill(0xff, at + idLen + 1, dataStart);
    }
    at = dataStart + size;
  }
  return out;
}

export function makeMatroskaFixtures(): MatroskaFixtures {
  requireTool('ffmpeg', '-version', 'ffmpeg');
  requireTool('mkvmerge', '--version', 'mkvtoolnix');
  const dir = mkdtempSync(join(tmpdir(), 'tavelo-mkv-'));
  try {
    writeFileSync(join(dir, 'en.srt'), SRT_SOURCE);
    writeFileSync(join(dir, 'signs.ass'), ASS_SOURCE);
    writeFileSync(join(dir, 'chapters.txt'), CHAPTERS_SOURCE);
    writeFileSync(join(dir, 'Brush Script.TTF'), Uint8Array.from({ length: 2048 }, (_, i) => (i * 7) & 0xff));
    writeFileSync(join(dir, 'notes.txt'), 'not a font');
    const video = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=32x32:rate=5:duration=3'];
    run('ffmpeg', [...video, '-c:v', 'mpeg4', '-q:v', '31', 'video.mkv'], dir);

    run('mkvmerge', ['-q', '-o', 'full.mkv', 'video.mkv',
      '--language', '0:eng', '--track-name', '0:English', 'en.srt',
      '--language', '0:ind', '--track-name', '0:Tanda', 'signs.ass',
      '--chapters', 'chapters.txt',
      '--attachment-description', 'Brush font', '--attachment-mime-type', 'font/ttf', '--attach-file', 'Brush Script.TTF',
      '--attachment-mime-type', 'text/plain', '--attach-file', 'notes.txt'], dir);
    run('mkvmerge', ['-q', '-o', 'compressed.mkv', 'video.mkv',
      '--language', '0:eng', '--track-name', '0:English', '--compression', '0:zlib', 'en.srt',
      '--language', '0:ind', '--track-name', '0:Tanda', '--compression', '0:zlib', 'signs.ass'], dir);
    run('mkvmerge', ['-q', '-o', 'scaled.mkv', '--timestamp-scale', '100000', 'en.srt'], dir);
    const ffmpegMux = [...video, '-i', 'en.srt', '-i', 'signs.ass', '-map', '0', '-map', '1', '-map', '2',
      '-c:v', 'mpeg4', '-q:v', '31', '-g', '2', '-c:s', 'copy', '-cluster_time_limit', '500', '-f', 'matroska'];
    run('ffmpeg', [...ffmpegMux, 'ffmpeg.mkv'], dir);
    const piped = execFileSync('ffmpeg', [...ffmpegMux, 'pipe:1'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });

    const pipedBytes = new Uint8Array(piped);
    return {
      dir,
      full: new Uint8Array(readFileSync(join(dir, 'full.mkv'))),
      scaled: new Uint8Array(readFileSync(join(dir, 'scaled.mkv'))),
      ffmpegFile: new Uint8Array(readFileSync(join(dir, 'ffmpeg.mkv'))),
      piped: pipedBytes,
      unknownClusters: markClustersUnknown(pipedBytes),
      compressed: new Uint8Array(readFileSync(join(dir, 'compressed.mkv'))),
      cleanup: () => rmSync(dir, { recursive: true, force: true })
    };
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}
