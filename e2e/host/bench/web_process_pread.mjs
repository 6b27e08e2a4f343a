// `pread` of the bench's file inside the host's web process (`pread_probe.c`): the probe is compiled
// into the bench's scratch folder and preloaded into the processes the driver starts; only a
// WebKitWebProcess with the two variables set runs it. The bench asks it between its page passes,
// while the page is idle.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = join(dirname(fileURLToPath(import.meta.url)), 'pread_probe.c');

/** Builds the probe in `scratch` and gives the driver's environment that loads it for `file`. */
export function webProcessPreadEnv(scratch, file) {
  const library = join(scratch, 'pread_probe.so');
  execFileSync('cc', ['-shared', '-fPIC', '-O2', '-pthread', '-o', library, source], { stdio: 'inherit' });
  const folder = join(scratch, 'pread-probe');
  mkdirSync(folder);
  const preload = [process.env.LD_PRELOAD, library].filter(Boolean).join(' ');
  return { LD_PRELOAD: preload, TAVELO_PREAD_PROBE_FILE: file, TAVELO_PREAD_PROBE_DIR: folder };
}

/**
 * The one web process among `webProcesses()` that runs the probe, waited for up to 10 s (the page's
 * web process may still be starting when the session opens); an error when none or several do.
 */
export async function probedWebProcess(env, webProcesses) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const pids = webProcesses();
    const probed = pids.filter((pid) => existsSync(join(env.TAVELO_PREAD_PROBE_DIR, `request-${pid}`)));
    if (probed.length === 1 && pids.length === 1) return probed[0];
    if (Date.now() > deadline) {
      throw new Error(`pread probe: one web process running it expected; ${probed.length} of ${pids.length} (${pids.join(', ')}) do`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** `{ mapping, reused, malloc, engine }` MB/s (`engine` null without JavaScriptCore's allocator) of `pread`s of `chunk` bytes at `offsets`, in web process `pid`. */
export function webProcessPread(env, pid, chunk, offsets) {
  const request = join(env.TAVELO_PREAD_PROBE_DIR, `request-${pid}`);
  if (!statSync(request).isFIFO()) throw new Error(`pread probe: ${request} is not the probe's FIFO`);
  writeFileSync(request, `${chunk} ${offsets.join(' ')}\n`);
  const answer = JSON.parse(readFileSync(join(env.TAVELO_PREAD_PROBE_DIR, `answer-${pid}`), 'utf8'));
  if (answer.error) throw new Error(`pread probe in web process ${pid}: ${answer.error}`);
  if (answer.pid !== pid) throw new Error(`pread probe: web process ${answer.pid} answered for ${pid}`);
  return answer;
}
