// One equaliser chain per audio context: three filters, the boost compressor and the output gain.
import type { EqualizerSettings } from './equalizer_settings';

export interface EqualizerChain {
  ctx: BaseAudioContext;
  bass: BiquadFilterNode;
  mid: BiquadFilterNode;
  treb: BiquadFilterNode;
  comp: DynamicsCompressorNode;
  gain: GainNode;
  inputNode: AudioNode;
  nodes: Set<AudioNode>;
}

export type RawConnect = (this: AudioNode, target: AudioNode, output?: number, input?: number) => AudioNode;

const boostThreshold = (boost: boolean) => (boost ? -24 : 0);
const boostRatio = (boost: boolean) => (boost ? 12 : 1);
const boostGain = (boost: boolean) => (boost ? 1.6 : 1);

/** Builds the chain, wired with the engine's own connect so its links are never rerouted. */
export function createEqualizerChain(ctx: BaseAudioContext, settings: EqualizerSettings, connect: RawConnect): EqualizerChain {
  const bass = ctx.createBiquadFilter();
  bass.type = 'lowshelf';
  bass.frequency.value = 250;
  bass.gain.value = settings.eqB;
  const mid = ctx.createBiquadFilter();
  mid.type = 'peaking';
  mid.frequency.value = 1000;
  mid.Q.value = 1;
  mid.gain.value = settings.eqM;
  const treb = ctx.createBiquadFilter();
  treb.type = 'highshelf';
  treb.frequency.value = 4000;
  treb.gain.value = settings.eqT;
  const comp = ctx.createDynamicsCompressor();
  comp.threshold.value = boostThreshold(settings.boost);
  comp.knee.value = 30;
  comp.ratio.value = boostRatio(settings.boost);
  comp.attack.value = 0.003;
  comp.release.value = 0.25;
  const gain = ctx.createGain();
  gain.gain.value = boostGain(settings.boost);
  connect.call(bass, mid);
  connect.call(mid, treb);
  connect.call(treb, comp);
  connect.call(comp, gain);
  connect.call(gain, ctx.destination);
  return { ctx, bass, mid, treb, comp, gain, inputNode: bass, nodes: new Set<AudioNode>([bass, mid, treb, comp, gain]) };
}

/** Sets new values at the context's current time; assigns them directly when scheduling fails. */
export function setChainValues(chain: EqualizerChain, settings: EqualizerSettings): void {
  const targets: [AudioParam, number][] = [
    [chain.bass.gain, settings.eqB],
    [chain.mid.gain, settings.eqM],
    [chain.treb.gain, settings.eqT],
    [chain.comp.threshold, boostThreshold(settings.boost)],
    [chain.comp.ratio, boostRatio(settings.boost)],
    [chain.gain.gain, boostGain(settings.boost)]
  ];
  const now = chain.ctx.currentTime ?? 0;
  try {
    for (const [param, value] of targets) param.setValueAtTime(value, now);
  } catch {
    for (const [param, value] of targets) param.value = value;
  }
}
