// The playback state machine: one state and the transitions the table allows.
import { createLogger } from '../log';
import { EventEmitter } from './event_emitter';

const log = createLogger('PlayerState');

export type PlayerState = 'idle' | 'loading' | 'ready' | 'playing' | 'paused' | 'seeking' | 'buffering' | 'ended' | 'error';

export const TRANSITIONS: Record<PlayerState, readonly PlayerState[]> = {
  idle: ['loading'],
  loading: ['ready', 'error'],
  ready: ['playing', 'paused', 'seeking', 'error'],
  playing: ['paused', 'seeking', 'buffering', 'ended', 'error'],
  paused: ['playing', 'seeking', 'error'],
  seeking: ['ready', 'playing', 'paused', 'buffering', 'error', 'seeking'],
  buffering: ['playing', 'paused', 'ended', 'error', 'seeking'],
  ended: ['seeking', 'idle'],
  error: ['idle'],
};

const CAN_PLAY = new Set<PlayerState>(['ready', 'paused', 'ended', 'buffering', 'seeking']);
const CAN_PAUSE = new Set<PlayerState>(['playing', 'buffering', 'seeking']);
const CAN_SEEK = new Set<PlayerState>(['ready', 'playing', 'paused', 'ended', 'buffering', 'seeking']);

export class PlayerStateManager extends EventEmitter {
  state: PlayerState = 'idle';

  /** Moves to `next` when the table allows it; staying in the same state is accepted silently. */
  setState(next: PlayerState): boolean {
    const old = this.state;
    if (next === old) return true;
    if (!TRANSITIONS[old].includes(next)) {
      log.warn(`Invalid transition: ${old} -> ${next}`);
      return false;
    }
    log.debug(`State: ${old} -> ${next}`);
    this.state = next;
    this.emit('change', next);
    return true;
  }

  getState(): PlayerState {
    return this.state;
  }

  is(state: PlayerState): boolean {
    return this.state === state;
  }

  get canPlay(): boolean { return CAN_PLAY.has(this.state); }
  get canPause(): boolean { return CAN_PAUSE.has(this.state); }
  get canSeek(): boolean { return CAN_SEEK.has(this.state); }

  reset(): void {
    this.state = 'idle';
  }
}
