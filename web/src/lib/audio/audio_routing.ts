// Every audio context the page makes is tracked, and every connection to a destination passes the
// equaliser chain of its context, so the playback paths get the equaliser without cooperating.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { createEqualizerChain, setChainValues, type EqualizerChain, type RawConnect } from './equalizer_chain';
import { normalizeEqualizerSettings, type EqualizerSettings, type SettingsSource } from './equalizer_settings';

type AudioContextClass = typeof AudioContext;

let currentSettings: EqualizerSettings = { eqB: 0, eqM: 0, eqT: 0, boost: false };
let settingsSource: SettingsSource = () => currentSettings;

const liveContexts = new Set<BaseAudioContext>();
const chainsByContext = new WeakMap<BaseAudioContext, EqualizerChain>();
const allChains = new Set<EqualizerChain>();
const attachedElements = new WeakSet<HTMLMediaElement>();
let pageContext: AudioContext | null = null;
let routingInstalled = false;
let unlockInstalled = false;
let trackingInstalled = false;
let engineAudioContext: AudioContextClass | null = null;

function track(context: BaseAudioContext): void {
  liveContexts.add(context);
  context.addEventListener('statechange', () => {
    if (context.state === 'closed') liveContexts.delete(context);
  });
}

/** Replaces the global audio-context constructors by tracking ones that keep the same prototype. */
export function installAudioContextTracking(): void {
  if (trackingInstalled || typeof window === 'undefined') return;
  trackingInstalled = true;
  const scope = window as unknown as Record<string, AudioContextClass | undefined>;
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Engine = scope[name];
    if (typeof Engine !== 'function') continue;
    if (name === 'AudioContext') engineAudioContext = Engine;
    const Tracking = function (this: unknown, options?: AudioContextOptions) {
      const context = new Engine(options);
      track(context);
      return context;
    } as unknown as AudioContextClass;
    Tracking.prototype = Engine.prototype;
    Object.setPrototypeOf(Tracking, Engine);
    scope[name] = Tracking;
  }
}

function chainFor(context: BaseAudioContext, connect: RawConnect): EqualizerChain {
  let chain = chainsByContext.get(context);
  if (!chain) {
    currentSettings = normalizeEqualizerSettings(settingsSource());
    chain = createEqualizerChain(context, currentSettings, connect);
    chainsByContext.set(context, chain);
    allChains.add(chain);
  }
  return chain;
}

function installConnectRerouting(): void {
  if (typeof AudioNode === 'undefined') return;
  const connect = AudioNode.prototype.connect as unknown as RawConnect;
  const isDestination = (target: unknown): target is AudioDestinationNode =>
    typeof AudioDestinationNode !== 'undefined' && target instanceof AudioDestinationNode;
  AudioNode.prototype.connect = function (this: AudioNode, target: AudioNode | AudioParam, ...rest: number[]) {
    const context = this.context;
    if (context && (target === context.destination || isDestination(target))) {
      const chain = chainFor(context, connect);
      if (chain.nodes.has(this)) return connect.call(this, target as AudioNode, ...rest);
      return connect.call(this, chain.inputNode, ...rest);
    }
    return (connect as unknown as (...args: unknown[]) => unknown).call(this, target, ...rest);
  } as typeof AudioNode.prototype.connect;
}

/** Keeps the settings source; the first call also reroutes the connect operation. */
export function installEqualizerRouting(source: SettingsSource): void {
  settingsSource = source;
  if (routingInstalled) return;
  routingInstalled = true;
  installConnectRerouting();
}

export function applyEqualizerSettings(settings: EqualizerSettings): void {
  currentSettings = normalizeEqualizerSettings(settings);
  for (const chain of allChains) setChainValues(chain, currentSettings);
}

/** Routes a media element through the page's own audio context (website only). */
export function attachMediaElementAudio(element: HTMLMediaElement | null, source: SettingsSource): void {
  if (!element || isDesktopHost()) return;
  installEqualizerRouting(source);
  try {
    if (!pageContext || pageContext.state === 'closed') {
      const Constructor = (window.AudioContext ?? engineAudioContext) as AudioContextClass;
      pageContext = new Constructor();
      liveContexts.add(pageContext);
    }
    if (!attachedElements.has(element)) {
      const node = pageContext.createMediaElementSource(element);
      node.connect(pageContext.destination);
      attachedElements.add(element);
    }
    applyEqualizerSettings(source());
  } catch (error) {
    console.warn('[Tavelo Audio] Native media element source attach warning:', error);
  }
  if (pageContext?.state === 'suspended') pageContext.resume().catch(() => undefined);
}

function suspendedContexts(): BaseAudioContext[] {
  const contexts = [...liveContexts];
  if (pageContext && !liveContexts.has(pageContext)) contexts.push(pageContext);
  return contexts.filter((context) => context.state === 'suspended');
}

export async function resumeAudioContexts(): Promise<void> {
  await Promise.allSettled(
    suspendedContexts().map((context) => (context as AudioContext).resume?.() ?? Promise.resolve())
  );
}

/** Resumes suspended contexts at the next user gesture (engines start contexts suspended). */
export function installAudioUnlock(): void {
  if (unlockInstalled || typeof window === 'undefined') return;
  unlockInstalled = true;
  const unlock = () => {
    if (suspendedContexts().length > 0) resumeAudioContexts().catch(() => undefined);
  };
  for (const type of ['pointerdown', 'keydown', 'touchstart', 'click']) {
    window.addEventListener(type, unlock, { passive: true });
  }
}

/** The chain of a context, once a connection to its destination made one (diagnostics and tests). */
export function equalizerChainOf(context: BaseAudioContext): EqualizerChain | undefined {
  return chainsByContext.get(context);
}

/** The current record (the popover and tests read it). */
export function currentEqualizerSettings(): EqualizerSettings {
  return { ...currentSettings };
}
