// A chosen search result becomes an "online" SRT track: downloaded, added, kept as an
// origin-private file and shown at once.
import { writeOriginPrivateFile } from '$lib/storage/origin_private_files';
import { appStore } from '$lib/store/app_store.svelte';
import { activateSubtitleTrack } from '$lib/subtitles/subtitle_renderer.svelte';
import { downloadOnlineSubtitle, type OnlineSubtitleResult } from './subtitle_service_client';

/** Adds and shows the result's track; answers the reason when nothing was added, else null. */
export async function applyOnlineSubtitle(result: OnlineSubtitleResult): Promise<string | null> {
  try {
    const outcome = await downloadOnlineSubtitle(result.fileId, appStore.osKey);
    if ('error' in outcome) return outcome.error;
    appStore.availableSubs.push({ id: result.id, label: result.label, kind: 'online', codec: 'srt', rawContent: outcome.text });
    await writeOriginPrivateFile(`sub_${result.id}.srt`, outcome.text);
    await activateSubtitleTrack(result.id);
    return null;
  } catch (error) {
    console.warn('[Tavelo Online Sub] Download error:', error instanceof Error ? error.message : error);
    return error instanceof Error ? error.message : String(error);
  }
}
