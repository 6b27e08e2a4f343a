// Files the operating system launched the page with (the web manifest's file handler).

interface LaunchParams {
  files?: FileSystemFileHandle[];
}

interface LaunchQueue {
  setConsumer(consumer: (params: LaunchParams) => void | Promise<void>): void;
}

/** Hands the file handles of each launch to `importFiles` when the engine can launch with files. */
export function consumeLaunchFiles(importFiles: (handles: FileSystemFileHandle[]) => Promise<void>): void {
  const launchQueue = (window as Window & { launchQueue?: LaunchQueue }).launchQueue;
  const params = (window as Window & { LaunchParams?: { prototype: object } }).LaunchParams;
  if (!launchQueue || !params || !('files' in params.prototype)) return;
  launchQueue.setConsumer(async (launch) => {
    if (launch.files && launch.files.length > 0) {
      try {
        await importFiles(launch.files);
      } catch (error) {
        console.warn('[Tavelo Player] Importing launched files failed:', error);
      }
    }
  });
}
