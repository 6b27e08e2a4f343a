// One media file through the WebAssembly engine as the playback component drives it: open, the
// first video and audio stream decoded for two seconds, then a seek to 50 % and one to 10 % of the
// duration, each followed by half a second of decoding. Prints one JSON line with what it got.
// Run by engine_corpus.mjs in a child process, so that a hang or a crash ends only this file.
import { readFileSync } from 'node:fs';

import { EngineSession, createModule } from '../engine_harness.mjs';

const VIDEO = 0;
const AUDIO = 1;
const EAGAIN = -6;
const FIRST_SPAN_S = 2;
const AFTER_SEEK_S = 0.5;
// Packets read per span at most: a stream whose times never advance still ends.
const PACKET_LIMIT = 20000;

const path = process.argv[2];
const result = { open: null, error: null, video: null, audio: null, seeks: [], readErrors: [], encrypted: false };

function pickStreams(session, count) {
  let video = -1;
  let audio = -1;
  const codecs = [];
  for (let i = 0; i < count; i++) {
    const info = session.streamInfo(i);
    if (!info) continue;
    codecs.push(info.codecName);
    if (info.type === VIDEO && !info.isAttachedPic && video < 0) video = i;
    if (info.type === AUDIO && audio < 0) audio = i;
  }
  return { video, audio, codecs };
}

class StreamDecoder {
  constructor(session, stream, kind) {
    this.session = session;
    this.stream = stream;
    this.kind = kind;
    this.enabled = stream >= 0 && session.module._vexi_enable_decoder(session.ctx, stream, 0, 0) === 0;
    this.sendErrors = 0;
  }

  receive() {
    const m = this.session.module;
    let frames = 0;
    while (m._vexi_receive_frame(this.session.ctx, this.stream) === 0) {
      frames += this.kind === AUDIO ? m._vexi_get_frame_samples(this.session.ctx) : 1;
    }
    return frames;
  }

  send(length, pts, dts, key) {
    const m = this.session.module;
    const ctx = this.session.ctx;
    let frames = 0;
    let sent = m._vexi_send_packet(ctx, this.stream, this.session.packetBuffer, length, pts, dts, key);
    if (sent === EAGAIN) {
      frames += this.receive();
      sent = m._vexi_send_packet(ctx, this.stream, this.session.packetBuffer, length, pts, dts, key);
    }
    if (sent < 0) this.sendErrors++;
    return frames + this.receive();
  }

  /** End of stream: the empty packet drains what the decoder still holds. */
  drain() {
    const m = this.session.module;
    if (m._vexi_send_packet(this.session.ctx, this.stream, 0, 0, 0, 0, 0) < 0) return 0;
    const frames = this.receive();
    m._vexi_flush_decoder(this.session.ctx, this.stream);
    return frames;
  }

  flush() {
    this.session.module._vexi_flush_decoder(this.session.ctx, this.stream);
  }
}

/** Reads and decodes until both streams passed `until` (seconds) or the file ends. */
async function decodeSpan(session, decoders, until) {
  const counts = decoders.map(() => 0);
  const reached = decoders.map((d) => !d.enabled);
  let endOfFile = false;
  for (let n = 0; n < PACKET_LIMIT && !reached.every(Boolean); n++) {
    const { result: size, packet } = await session.readPacket();
    if (size === 0) {
      endOfFile = true;
      decoders.forEach((d, i) => { if (d.enabled) counts[i] += d.drain(); });
      break;
    }
    if (size < 0) {
      if (size === -1) continue;  // a failed read: the next one asks again
      // The demuxer's own error (damaged data): the component stops reading there too.
      result.readErrors.push(size);
      break;
    }
    const [stream, key, pts, dts] = packet;
    const i = decoders.findIndex((d) => d.enabled && d.stream === stream);
    if (i < 0) continue;
    counts[i] += decoders[i].send(size, pts, dts, key);
    // Decoding order (the engine gives the presentation time where no decoding time is known): a
    // reordered stream's later pictures come before the ones up to `until`.
    if (dts > until) reached[i] = true;
  }
  return { counts, endOfFile };
}

async function run() {
  const module = await createModule();
  const session = new EngineSession(module, readFileSync(path), { answerOn: 'microtask' });
  try {
    result.open = await session.open();
  } catch (error) {
    result.error = error.message;
    return;
  }
  const ctx = session.ctx;
  const { video, audio, codecs } = pickStreams(session, result.open);
  result.codecs = codecs;
  const start = Math.max(0, module._vexi_get_start_time(ctx));
  let duration = module._vexi_get_duration(ctx);
  if (!(duration > 0)) duration = await session.call('vexi_scan_duration', 3000);
  result.duration = duration;
  const decoders = [new StreamDecoder(session, video, VIDEO), new StreamDecoder(session, audio, AUDIO)];
  if (video >= 0) result.video = { codec: codecs[video], enabled: decoders[0].enabled };
  if (audio >= 0) result.audio = { codec: codecs[audio], enabled: decoders[1].enabled };
  const first = await decodeSpan(session, decoders, start + FIRST_SPAN_S);
  result.encrypted = module._vexi_is_encrypted(ctx) === 1;
  if (result.video) result.video.frames = first.counts[0];
  if (result.audio) result.audio.samples = first.counts[1];
  for (const fraction of [0.5, 0.1]) {
    const target = start + fraction * (duration > 0 ? duration : 0);
    const code = await session.call('vexi_seek_to', target, -1, 1);
    decoders.forEach((d) => { if (d.enabled) d.flush(); });
    const span = await decodeSpan(session, decoders, target + AFTER_SEEK_S);
    result.seeks.push({ fraction, code, video: span.counts[0], audio: span.counts[1] });
  }
  session.destroy();
}

run().then(
  () => console.log(JSON.stringify(result)),
  (error) => {
    result.error = `threw: ${error.message}`;
    console.log(JSON.stringify(result));
  },
);
