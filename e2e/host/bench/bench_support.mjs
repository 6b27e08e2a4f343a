// Shared pieces of the host benchmarks: a profile with a media folder, page-cache warming, medians.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { makeProfile } from '../player_fixtures.mjs';

/** A fresh profile and its "Bench Media" folder (removed with `profile.root`). */
export function benchProfile() {
  const profile = makeProfile();
  const folder = join(profile.root, 'Bench Media');
  mkdirSync(folder);
  return { profile, folder };
}

/** Reads the whole file once so that every run finds it in the page cache. */
export function warm(path) {
  execFileSync('cat', [path], { stdio: ['ignore', 'ignore', 'inherit'] });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;
