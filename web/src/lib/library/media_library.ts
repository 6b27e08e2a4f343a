// The media library's operations, as the sidebar, the player and the page shell call them.
export { addFiles, addFolder, removeFolder } from './library_folders';
export { refreshLibrary, rescanLibrary } from './library_rescan';
export { importLaunchFiles, restoreLibrary } from './library_restore';
export { holdSavesUntilRestore, syncLibraryFlags } from './library_state';
export { DELETE_FAILED_TEXT, deleteMediaFile, relinkLibrary, removeMedia } from './library_maintenance';
