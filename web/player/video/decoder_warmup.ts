// The page's first WebCodecs video decoder pays for the browser setting up its decoding: in the
// desktop host (WebKitGTK) its configure held the page's thread for about 104 ms, the next one
// took 1 ms (measured). Decoding one tiny picture ahead of the first medium takes that cost while
// the page still waits for the user. It never throws: a browser without the decoder or the codec
// simply skips it.
import { createLogger } from '../log';
import { messageOf } from '../message_of';

const log = createLogger('VideoDecoder');

// 152 bytes: one 16 x 16 picture of ffmpeg's testsrc2 (libx264, baseline, bit-exact, SEI units
// removed) as an Annex B stream.
const WARM_UP_PICTURE =
  'AAAAAWdCwArZHsBEAAADAAQAAAMA8DxImSAAAAABaMuDyyAAAAFliIQMfEMVYGBC/DgAD3+AEvSceV9hDhFA81UEK1vcr+veVzZX+YjD' +
  'vivvLblke+t+hTY6e2lrJLuRSVMP9t8jzYpUb6BwAowwUCQBnNOEx5NGugsDy9mj88OFxFcjSD3dAxHzI6d9GPZIT/vxhtxw2vI=';
const WARM_UP_CODEC = 'avc1.42C00A';

let warmUp: Promise<boolean> | null = null;

/** Decodes the built-in picture once per page through a fresh decoder; whether a picture came out. */
export function warmUpBrowserDecoder(): Promise<boolean> {
  warmUp ??= decodeWarmUpPicture();
  return warmUp;
}

async function decodeWarmUpPicture(): Promise<boolean> {
  if (typeof VideoDecoder !== 'function' || typeof EncodedVideoChunk !== 'function') return false;
  let pictures = 0;
  let decoder: VideoDecoder | null = null;
  try {
    decoder = new VideoDecoder({
      output: (frame) => {
        pictures++;
        frame.close();
      },
      error: (error) => log.debug(`Decoder warm-up failed: ${error.message}`),
    });
    decoder.configure({ codec: WARM_UP_CODEC });
    const data = Uint8Array.from(atob(WARM_UP_PICTURE), (c) => c.charCodeAt(0));
    decoder.decode(new EncodedVideoChunk({ type: 'key', timestamp: 0, data }));
    await decoder.flush();
  } catch (error) {
    log.debug(`Decoder warm-up skipped: ${messageOf(error)}`);
  } finally {
    if (decoder && decoder.state !== 'closed') decoder.close();
  }
  return pictures > 0;
}
