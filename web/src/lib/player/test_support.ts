// A player core with a fake engine element for the unit tests (no DOM needed).
import { HudController } from './hud_controller.svelte';
import { PlayerCore } from './player_core.svelte';
import { Transport } from './transport';

export interface FakeElement {
  currentTime: number;
  duration: number;
  paused: boolean;
  volume: number;
  muted: boolean;
  play(): Promise<void>;
  pause(): void;
  setAttribute(name: string, value: string): void;
}

export function fakeElement(overrides: Partial<FakeElement> = {}): FakeElement {
  const element: FakeElement = {
    currentTime: 0,
    duration: 100,
    paused: true,
    volume: 1,
    muted: false,
    async play() {
      element.paused = false;
    },
    pause() {
      element.paused = true;
    },
    setAttribute() {},
    ...overrides
  };
  return element;
}

export function playerWith(element: FakeElement) {
  let transport: Transport;
  const hud: HudController = new HudController({
    hasMedium: () => true,
    playing: (): boolean => core.state.playing,
    settingsOpen: () => false,
    togglePlayback: () => transport.togglePlayback(),
    seekRelative: (seconds) => transport.seekRelative(seconds),
    toggleFullscreen: () => undefined
  });
  const core: PlayerCore = new PlayerCore({ hud, waitForRender: async () => undefined, nextFrame: async () => undefined });
  core.video = element as unknown as HTMLVideoElement;
  transport = new Transport(core);
  return { core, hud, transport };
}

/** An engine event as the element would send it. */
export function engineEvent(type: string, element: FakeElement): Event {
  return { type, currentTarget: element } as unknown as Event;
}
