// The component's page script: one classic script that defines the global
// namespace `Vexi` and registers the element as `vexi-player`.
import { Clock } from '../controller/clock';
import { EventEmitter } from '../controller/event_emitter';
import { PlayerStateManager } from '../controller/player_state';
import { TrackManager } from '../controller/track_manager';
import { VexiPlayer } from '../controller/vexi_player';
import { LogLevel, createLogger, getLogLevel, setLogLevel } from '../log';
import { FileSource } from '../source/file_source';
import { LRUCache } from '../source/lru_cache';
import { SourceDataAdapter } from '../source/source_data_adapter';
import { Demuxer } from '../wasm/demuxer';
import { prepareEngine } from './engine_preparation';
import { setWasmUrl } from '../wasm/loader';
import { registerPictureAndSoundParts } from './engine_parts';
import { rememberScriptFolder } from './interface_font';
import { browserPictureAndSound } from './picture_and_sound';
import { BUILD, VERSION, VexiElement } from './vexi_element';

rememberScriptFolder();
registerPictureAndSoundParts(browserPictureAndSound);

const Vexi = {
  version: VERSION,
  build: BUILD,
  VexiElement, VexiPlayer, PlayerStateManager, TrackManager, Clock, EventEmitter,
  FileSource, LRUCache, SourceDataAdapter, Demuxer,
  LogLevel, setLogLevel, getLogLevel, createLogger, setWasmUrl, prepareEngine,
  registerPictureAndSoundParts,
};

(globalThis as { Vexi?: typeof Vexi }).Vexi = Vexi;
if (!customElements.get('vexi-player')) customElements.define('vexi-player', VexiElement);
