// Shared parts of the corpus stage: where the corpus of files made by others lies (the folder
// "shared/corpus" beside the clone; never copied into the project), what Debian's ffmpeg decodes of
// each media file, a pool that runs one file per child process under a time limit, and the table
// with its closing "N passed, N failed" line.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
export const corpusDir = resolve(process.env.TAVELO_CORPUS_DIR ?? join(repoRoot, '..', 'shared', 'corpus'));

/** The files of one corpus folder (media or subtitles), sorted; the licence lists stay outside. */
export function corpusFiles(kind) {
  const dir = join(corpusDir, kind);
  if (!existsSync(dir)) return [];
  return readdirSync(dir).filter((name) => statSync(join(dir, name)).isFile()).sort().map((name) => join(dir, name));
}

function run(command, args, timeout) {
  return new Promise((done) => {
    execFile(command, args, { timeout, maxBuffer: 64 * 1024 * 1024, killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      done({ code: error ? (error.killed ? 'timeout' : error.code ?? 1) : 0, stdout, stderr });
    });
  });
}

/**
 * What Debian's ffmpeg decodes in the first two seconds: frames of the first picture stream (not
 * cover art) and of the first sound stream, by the engine's own stream order (the same demuxers).
 */
export async function ffmpegReference(path) {
  const probe = await run('ffprobe', ['-v', 'error', '-count_frames', '-read_intervals', '%+2', '-show_entries',
    'stream=index,codec_type,codec_name,nb_read_frames:stream_disposition=attached_pic', '-of', 'json', path], 120_000);
  let streams = [];
  try {
    streams = JSON.parse(probe.stdout).streams ?? [];
  } catch {
    streams = [];
  }
  const frames = (s) => (s && Number.isFinite(Number(s.nb_read_frames)) ? Number(s.nb_read_frames) : 0);
  const video = streams.find((s) => s.codec_type === 'video' && !s.disposition?.attached_pic);
  const audio = streams.find((s) => s.codec_type === 'audio');
  // Encrypted packets decode to noise: ffmpeg "decodes" them, yet nothing of the medium can be shown.
  const packets = await run('ffprobe', ['-v', 'error', '-read_intervals', '%+#16', '-show_entries', 'packet_side_data=side_data_type',
    '-of', 'csv=p=0', path], 60_000);
  if (/Encryption info/.test(packets.stdout)) return { video: 0, audio: 0, encrypted: true };
  return { video: frames(video), audio: frames(audio), videoCodec: video?.codec_name, audioCodec: audio?.codec_name };
}

/**
 * The corpus files known to fail on a road, with the reason (tools/corpus/known-failures.tsv: road,
 * file name, reason, tab-separated; # starts a comment).
 */
function knownFailures() {
  const list = join(repoRoot, 'tools', 'corpus', 'known-failures.tsv');
  const known = new Map();
  if (!existsSync(list)) return known;
  for (const line of readFileSync(list, 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [road, file, reason] = line.split('\t');
    known.set(`${road}\t${file}`, reason ?? '');
  }
  return known;
}

/** Runs `node script file` per file, `parallel` at a time, each killed after `timeout` ms. */
export async function runEach(files, script, { parallel = 3, timeout = 120_000, args = [] } = {}) {
  const results = new Map();
  let next = 0;
  async function worker() {
    while (next < files.length) {
      const file = files[next++];
      const started = Date.now();
      const child = await run(process.execPath, [script, file, ...args], timeout);
      const line = child.stdout.trim().split('\n').pop() ?? '';
      let value = null;
      try {
        value = JSON.parse(line);
      } catch {
        value = null;
      }
      results.set(file, { value, code: child.code, stderr: child.stderr.slice(-2000), ms: Date.now() - started });
    }
  }
  await Promise.all(Array.from({ length: Math.min(parallel, files.length) }, worker));
  return results;
}

/**
 * Prints the rows (file, verdict, detail) of one road as a table and its closing line. A failure
 * listed as known shows "known" and its reason. Answers { passed, failed, unexpected }.
 */
export function printTable(road, title, rows) {
  const known = knownFailures();
  const width = Math.min(72, Math.max(...rows.map((r) => basename(r.file).length), 4));
  const cut = (text, n) => (text.length > n ? `${text.slice(0, n - 1)}~` : text.padEnd(n));
  console.log(`\n${title}`);
  console.log(`${'file'.padEnd(width)}  result  detail`);
  let unexpected = 0;
  for (const row of rows) {
    const reason = known.get(`${road}\t${basename(row.file)}`);
    let verdict = row.ok ? 'pass' : 'FAIL';
    let detail = row.detail;
    if (!row.ok && reason !== undefined) {
      verdict = 'known';
      detail = `${reason} [${detail}]`;
    } else if (!row.ok) unexpected++;
    else if (reason !== undefined) detail += ' (listed as a known failure: take it off the list)';
    console.log(`${cut(basename(row.file), width)}  ${verdict.padEnd(6)}  ${detail}`);
  }
  const failed = rows.filter((r) => !r.ok).length;
  console.log(`${title}: ${rows.length - failed} passed, ${failed} failed (${failed - unexpected} of them known)`);
  return { passed: rows.length - failed, failed, unexpected };
}
