// Build outputs are rewritten only when missing or older than what they are made from.
import { existsSync, statSync } from 'node:fs';

/** True when `target` is missing or older than `source`. */
export function isOutdated(target, source) {
  return !existsSync(target) || statSync(target).mtimeMs < statSync(source).mtimeMs;
}
