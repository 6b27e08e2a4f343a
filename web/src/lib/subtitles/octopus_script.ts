// Loads the libass renderer's script once, through the page's one script loader.
import { createScriptLoader } from '$lib/probes/script_loaders';

export const SUBTITLES_OCTOPUS_SCRIPT_PATH = '/vendor/subtitles-octopus/subtitles-octopus.js';

const octopusScript = createScriptLoader(
  SUBTITLES_OCTOPUS_SCRIPT_PATH,
  'SubtitlesOctopus',
  () => Boolean((window as unknown as { SubtitlesOctopus?: unknown }).SubtitlesOctopus)
);

/** Resolves once the SubtitlesOctopus script has run; rejects when it cannot be loaded. */
export function loadSubtitlesOctopusScript(): Promise<void> {
  return octopusScript.load();
}
