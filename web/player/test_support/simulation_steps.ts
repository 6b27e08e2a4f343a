// Shared steps of the simulation tests: load a planned medium, stand at 0 as
// the element does, and play.
import type { MediaPlan, Simulation } from './playback_simulator';
import { simulate } from './playback_simulator';

export async function loadedAndPlaying(plan: MediaPlan, before?: (sim: Simulation) => void): Promise<Simulation> {
  const sim = simulate(plan);
  await sim.settle(sim.player.load());
  await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
  before?.(sim);
  await sim.settle(sim.player.play());
  return sim;
}

/** Milliseconds the controller spent in "buffering" after `from`. */
export function bufferingMs(sim: Simulation, from = 0): number {
  let total = 0;
  let since = -1;
  for (const [name, arg, at] of sim.events) {
    if (name !== 'stateChange' || at < from) continue;
    if (arg === 'buffering' && since < 0) since = at;
    else if (arg !== 'buffering' && since >= 0) {
      total += at - since;
      since = -1;
    }
  }
  return total;
}

export function timeOf(sim: Simulation, event: string, arg?: unknown): number {
  const found = sim.events.find(([name, a]) => name === event && (arg === undefined || a === arg));
  return found ? found[2] : -1;
}
