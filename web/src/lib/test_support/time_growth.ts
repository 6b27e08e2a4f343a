/** How a function's time grows with its input, for tests that guard against quadratic parsers. */

/** Below this a growth counts as about linear: a quadratic one is 2, a linear one 1 plus noise. */
export const NEAR_LINEAR_EXPONENT = 1.8;

/**
 * The process's CPU time in ms. Wall time would count the moments a busy machine's scheduler
 * gives the core to others, which lengthen a long run more often than a short one.
 */
function cpuMs(): number {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}

/** The fastest of three runs, in ms of CPU time. */
function fastestRun(run: () => void): number {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = cpuMs();
    run();
    best = Math.min(best, cpuMs() - start);
  }
  return best;
}

function measureOnce<T>(make: (n: number) => T, work: (input: T) => unknown, start: number): number {
  let n = start;
  let small = make(n);
  work(small); // warm up the compiler
  while (fastestRun(() => work(small)) < 4 && n < 16 * start) {
    n *= 2;
    small = make(n);
  }
  const large = make(16 * n);
  // Small and large in turns, so that a change in the machine's load touches both alike.
  let smallBest = Infinity;
  let largeBest = Infinity;
  for (let round = 0; round < 2; round++) {
    smallBest = Math.min(smallBest, fastestRun(() => work(small)));
    largeBest = Math.min(largeBest, fastestRun(() => work(large)));
  }
  return Math.log(largeBest / smallBest) / Math.log(16);
}

/**
 * The exponent of the time's growth over a 16-fold step of the input size (1 linear, 2 quadratic),
 * from a size whose run takes a few milliseconds (below that, timer and collector noise decide).
 * Measured up to three times and the lowest kept: a busy machine slows some runs, not every one,
 * while a quadratic function is slow in all of them.
 */
export function growthExponent<T>(make: (n: number) => T, work: (input: T) => unknown, start = 50_000): number {
  let lowest = Infinity;
  for (let attempt = 0; attempt < 3 && lowest >= NEAR_LINEAR_EXPONENT; attempt++) {
    lowest = Math.min(lowest, measureOnce(make, work, start));
  }
  return lowest;
}
