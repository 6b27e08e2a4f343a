// Runs once when the page script loads in a browser: audio contexts made from now on are tracked,
// their destinations pass the equaliser, and suspended contexts resume at the first gesture.
import { isBrowser } from '$lib/store/environment';
import { installAudioContextTracking, installAudioUnlock, installEqualizerRouting, currentEqualizerSettings } from './audio_routing';

if (isBrowser) {
  installAudioContextTracking();
  installEqualizerRouting(currentEqualizerSettings);
  installAudioUnlock();
}
