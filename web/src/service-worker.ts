/// <reference lib="webworker" />
// Entry of the website's service worker; the page build supplies the lists of its own files.
import { base, build, files, prerendered, version } from '$service-worker';
import { installWorker, type WorkerScope } from '$lib/service_worker/worker';

// The client router's configuration, as its service-worker support expects it.
(globalThis as unknown as { __sveltekit_sw: object }).__sveltekit_sw = { base, env: {}, version };

installWorker(self as unknown as WorkerScope, { base, build, files, prerendered });
