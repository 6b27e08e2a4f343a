// Plain records kept in the store. The library fills `MediaEntry` and `LibraryFolder`; the
// subtitle tracks fill `SubtitleTrack`.

export interface LibraryFolder {
  name: string;
  handle?: FileSystemDirectoryHandle;
  isFallback: boolean;
  isVirtual: boolean;
  requiresRelink: boolean;
  isNativePath?: boolean;
}

export interface MediaEntry {
  fileHndl: FileSystemFileHandle | null;
  file: File | null;
  path: string;
  name: string;
  requiresRelink: boolean;
  isAudio: boolean;
  addedAt: number;
  size?: number;
  lastModified?: number;
  fileKey: string;
  isNativePath: boolean;
  nativePath?: string;
}

export interface SubtitleTrack {
  id: string;
  label: string;
  kind: 'embedded' | 'file' | 'online';
  codec: string;
  rawContent: string;
}

export type SortMode = 'name-asc' | 'name-desc' | 'date-desc' | 'date-asc';
export type EngineTier = 'TIER_1_DIRECT' | 'TIER_3_WASM';
