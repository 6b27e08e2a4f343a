// Entry points of subsystems the start-up calls that are not built yet: graphics detection and
// the media library. Each is a documented no-op (not a stand-in): it does nothing and reports
// nothing, so the page starts with the store's defaults ("Inspecting GPU...", an empty library).
// The real modules replace these imports in the root layout when they land.

/** Graphics detection is not built yet: never calls `onUpdate`. */
export async function detectGpu(_onUpdate?: (info: { renderer: string; isRtxCapable: boolean }) => void): Promise<void> {}

/** The media library is not built yet: there is no saved library to restore. */
export async function restoreLibrary(): Promise<void> {}

/** The media library is not built yet: there are no folders to read again. */
export async function rescanLibrary(): Promise<void> {}

/** The media library is not built yet: launched files are not imported. */
export async function importLaunchFiles(_handles: FileSystemFileHandle[]): Promise<void> {}
