// The page's one observable state object and the store operations on it. Settings are read
// once from their `tl_` keys when this module loads and written back through `persistence`.
// Operations that read the store do so untracked: an effect calling one must not subscribe to
// what it changes (it would re-run itself without end).
import { untrack } from 'svelte';
import { loadWatchHistory } from '$lib/history/load_watch_history';
import type { WatchHistoryEntry } from '$lib/history/watch_history_entry';
import { isBrowser } from './environment';
import { persistence } from './persistence';
import { isSealedSecret, openSecret, sealSecret } from './secret_vault';
import {
  isBoolean,
  isFiniteNumber,
  isList,
  isText,
  isTextList,
  loadSetting,
  numberWithin,
  oneOf
} from './stored_settings';
import { clampStoredGain } from '$lib/audio/equalizer_settings';
import type { EngineTier, LibraryFolder, MediaEntry, SortMode, SubtitleTrack } from './types';

export { assetBase, isBrowser } from './environment';

export const MIN_PLAYBACK_SPEED = 0.25;
export const MAX_PLAYBACK_SPEED = 2;
const WIDE_WINDOW_PX = 768;
const OS_KEY = 'tl_osKey';

export interface AppState {
  isDrk: boolean;
  showStg: boolean;
  showDownloadModal: boolean;
  isSdbOpen: boolean;
  dirs: LibraryFolder[];
  vids: MediaEntry[];
  subs: MediaEntry[];
  actVid: MediaEntry | null;
  reqSync: boolean;
  availableSubs: SubtitleTrack[];
  activeSubId: string | null;
  subOffset: number;
  subSz: number;
  subBg: number;
  subPos: number;
  subFont: string;
  subOutline: boolean;
  subColor: string;
  useCustomRenderer: boolean;
  cachedSubs: unknown[];
  loopMode: boolean;
  playbackSpeed: number;
  zoomLvl: number;
  isFitScreen: boolean;
  watchHistory: WatchHistoryEntry[];
  deletedMedia: string[];
  osKey: string;
  sortBy: SortMode;
  groupMode: boolean;
  showRemainingInDuration: boolean;
  eqB: number;
  eqM: number;
  eqT: number;
  boost: boolean;
  detectedGpu: string;
  activeEngineTier: EngineTier;
  isRtxVsrReady: boolean;
  isRtxVsrActive: boolean;
  rtxVsrStatusText: string;
}

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return true;
  }
}

function windowIsWide(): boolean {
  return isBrowser && window.innerWidth >= WIDE_WINDOW_PX;
}

const setting = <T>(key: string, fallback: T, check: (value: unknown) => value is T): T =>
  loadSetting(persistence, key, fallback, check);

// The library's lists and the medium being played are raw state: the store keeps the arrays and
// entries it is given, with no proxy per entry (with 20,000 proxied entries every pass over
// them went through the proxies, and adding a large folder redrew for seconds). A view sees a
// new array or a new active entry, not a change inside one.
let vids = $state.raw<MediaEntry[]>([]);
let subs = $state.raw<MediaEntry[]>([]);
let actVid = $state.raw<MediaEntry | null>(null);

export const appStore: AppState = $state({
  isDrk: setting('tl_drk', isBrowser ? systemPrefersDark() : true, isBoolean),
  showStg: false,
  showDownloadModal: false,
  isSdbOpen: setting('tl_sdb', windowIsWide(), isBoolean),
  dirs: [],
  get vids() {
    return vids;
  },
  set vids(list: MediaEntry[]) {
    vids = list;
  },
  get subs() {
    return subs;
  },
  set subs(list: MediaEntry[]) {
    subs = list;
  },
  get actVid() {
    return actVid;
  },
  set actVid(entry: MediaEntry | null) {
    actVid = entry;
  },
  reqSync: false,
  availableSubs: [],
  activeSubId: null,
  subOffset: 0,
  subSz: setting('tl_subSz', 100, isFiniteNumber),
  subBg: setting('tl_subBg', 50, isFiniteNumber),
  subPos: setting('tl_subPos', 8, isFiniteNumber),
  subFont: setting('tl_subFont', '', isText),
  subOutline: setting('tl_subOutline', true, isBoolean),
  subColor: setting('tl_subColor', '#ffffff', isText),
  useCustomRenderer: setting('tl_useCustomRenderer', true, isBoolean),
  cachedSubs: setting('tl_cachedSubs', [] as unknown[], isList),
  loopMode: setting('tl_loop', false, isBoolean),
  playbackSpeed: setting('tl_spd', 1, numberWithin(MIN_PLAYBACK_SPEED, MAX_PLAYBACK_SPEED)),
  zoomLvl: 1,
  isFitScreen: false,
  watchHistory: loadWatchHistory(),
  deletedMedia: setting('tl_deleted', [] as string[], isTextList),
  // Opened from its encrypted form right after start (restoreOsKey below).
  osKey: '',
  sortBy: setting<SortMode>('tl_sortBy', 'name-asc', oneOf('name-asc', 'name-desc', 'date-desc', 'date-asc')),
  groupMode: setting('tl_groupMode', false, isBoolean),
  showRemainingInDuration: setting('tl_remainingTime', false, isBoolean),
  eqB: clampStoredGain(setting('tl_eqB', 0, isFiniteNumber)),
  eqM: clampStoredGain(setting('tl_eqM', 0, isFiniteNumber)),
  eqT: clampStoredGain(setting('tl_eqT', 0, isFiniteNumber)),
  boost: setting('tl_boost', false, isBoolean),
  detectedGpu: 'Inspecting GPU...',
  activeEngineTier: 'TIER_1_DIRECT',
  isRtxVsrReady: false,
  isRtxVsrActive: false,
  rtxVsrStatusText: ''
});

persistence.registerSealedKey(OS_KEY, sealSecret);

/** Opens the stored subtitle-service key; a key stored in the clear by an older page is sealed again. */
async function restoreOsKey(): Promise<void> {
  const stored = persistence.get(OS_KEY, '');
  let key = '';
  if (isSealedSecret(stored)) {
    key = await openSecret(stored);
  } else if (typeof stored === 'string' && stored !== '') {
    key = stored;
    persistence.set(OS_KEY, stored);
  }
  // A key the user typed meanwhile wins over the stored one.
  if (key !== '' && appStore.osKey === '') appStore.osKey = key;
}

if (isBrowser) void restoreOsKey();

/** Sets the medium being played (an entry or null). */
export function setActiveMedia(entry: MediaEntry | null): void {
  appStore.actVid = entry;
}

/** Sets the playback rate (two decimals) when it lies within 0.25..2 and queues `tl_spd`. */
export function setPlaybackSpeed(rate: number): void {
  if (typeof rate !== 'number' || !(rate >= MIN_PLAYBACK_SPEED && rate <= MAX_PLAYBACK_SPEED)) return;
  const speed = Number(rate.toFixed(2));
  appStore.playbackSpeed = speed;
  persistence.set('tl_spd', speed);
}

/** Flips the theme, queues `tl_drk` and restyles the document at once. */
export function toggleDarkMode(): void {
  const dark = !untrack(() => appStore.isDrk);
  appStore.isDrk = dark;
  persistence.set('tl_drk', dark);
  if (!isBrowser) return;
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.classList.toggle('light', !dark);
  if (document.body) document.body.style.backgroundColor = dark ? '#0f111a' : '#f8fafc';
}

export function toggleSettings(): void {
  appStore.showStg = !untrack(() => appStore.showStg);
}

/** Opens or closes the download dialog; without a boolean it flips. */
export function toggleDownloadDialog(open?: boolean): void {
  appStore.showDownloadModal = typeof open === 'boolean' ? open : !untrack(() => appStore.showDownloadModal);
}

export function toggleSidebar(): void {
  const open = !untrack(() => appStore.isSdbOpen);
  appStore.isSdbOpen = open;
  persistence.set('tl_sdb', open);
}
