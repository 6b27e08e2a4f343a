// The WebAssembly engine in node: the same answers as the native build on the same fixtures,
// reads that suspend, and the refusals and errors around suspension.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { EngineSession, createModule, fixture } from './engine_harness.mjs';

const nativeDump = process.env.VEXI_NATIVE_DUMP ?? 'build/native/tests/engine/vexi_engine_dump';

async function openSession(name) {
  const module = await createModule();
  const session = new EngineSession(module, readFileSync(fixture(name)));
  return { module, session, streams: await session.open() };
}

function native(name) {
  const run = spawnSync(nativeDump, [fixture(name)], { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  assert.equal(run.status, 0, `native dump of ${name} failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

async function wasmDump(name) {
  const { session, streams } = await openSession(name);
  const dump = {
    openResult: streams,
    formatName: session.text(session.module._vexi_get_format_name),
    duration: session.module._vexi_get_duration(session.ctx),
    startTime: session.module._vexi_get_start_time(session.ctx),
    streams: [],
    packets: [],
  };
  for (let i = 0; i < streams; i++) dump.streams.push(session.streamInfo(i));
  for (;;) {
    const { result, packet } = await session.readPacket();
    if (result <= 0) {
      dump.endResult = result;
      break;
    }
    dump.packets.push(packet);
  }
  session.destroy();
  return dump;
}

// One file per legacy container and codec, and music with cover art: the wasm build has the
// same demuxers and decoders as the native one.
const legacyFixtures = ['legacy_mpeg1.mpg', 'legacy_mpeg2.vob', 'legacy_mpeg2.m2v', 'legacy_rv10.rm', 'legacy_rv20.rm',
  'legacy_nellymoser.flv', 'legacy_adpcm_swf.flv', 'legacy_adpcm_ms.wav', 'legacy_adpcm_ima.wav', 'legacy_alaw.wav',
  'legacy_mulaw.wav', 'legacy_svq1.mov', 'legacy_in24.mov', 'legacy_dv.dv', 'legacy_wavpack.wv', 'legacy_pcm.aif',
  'legacy_alaw.aifc', 'cover.m4a', 'cover.mp3'];

describe('wasm engine against the native build', () => {
  const fixtures = ['h264_aac.mkv', 'h264_aac.mp4', 'vp9_opus.webm', 'av1.mkv', 'hevc_opengop.mkv', 'h264.ts',
    'ac3_51.mkv', 'rotated.mov', 'mkvmerge.mkv', ...legacyFixtures];
  for (const name of fixtures) {
    test(`${name}: same streams, packet flags and times`, async () => {
      const expected = native(name);
      const actual = await wasmDump(name);
      assert.deepEqual(actual.streams, expected.streams);
      assert.equal(actual.formatName, expected.formatName);
      assert.equal(actual.duration, expected.duration);
      assert.equal(actual.startTime, expected.startTime);
      assert.equal(actual.packets.length, expected.packets.length);
      assert.deepEqual(actual.packets, expected.packets);
      assert.equal(actual.endResult, 0);
    });
  }
});

describe('suspension', () => {
  test('reads suspend the open; direct calls still answer; a second suspending call is refused', async () => {
    const module = await createModule();
    const session = new EngineSession(module, readFileSync(fixture('h264_aac.mkv')));
    // Hold the first read unanswered while the suspended state is examined.
    let held = null;
    module.onReadRequest = (offset, size) => { held = { offset, size }; };
    let settled = false;
    const opening = session.open().then((n) => { settled = true; return n; });
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(settled, false);
    assert.ok(held);
    assert.ok(module.pendingRead, 'the engine waits for a read');
    assert.equal(module.vexiIsSuspended(), true);
    // A direct call into the module while the open is suspended answers at once.
    assert.equal(module._vexi_get_stream_count(session.ctx), 0);
    const other = module._vexi_create();
    assert.notEqual(other, 0);
    module._vexi_destroy(other);
    await assert.rejects(session.call('vexi_read_frame', 0, 0, 0),
      /Engine busy: a suspending call is already running on this instance/);
    module.onReadRequest = (offset, size) => session.answer(offset, size);
    session.answer(held.offset, held.size);
    assert.equal(await opening, 2);
    assert.equal(module.vexiIsSuspended(), false);
    assert.ok(session.reads.length >= 1);
    session.destroy();
  });

  test('a source error gives "Failed to open media: <message>"', async () => {
    const module = await createModule();
    const session = new EngineSession(module, readFileSync(fixture('h264_aac.mkv')));
    session.failWith = 'disk unplugged';
    await assert.rejects(session.open(), { message: 'Failed to open media: disk unplugged' });
    assert.equal(session.reads.length, 1, 'no retry after a failed read');
    assert.equal(module.vexiIsSuspended(), false);
    session.destroy();
  });

  test('without a read handler the open fails instead of hanging', async () => {
    const module = await createModule();
    const session = new EngineSession(module, readFileSync(fixture('h264_aac.mkv')));
    module.onReadRequest = null;
    assert.equal(await session.call('vexi_open'), -5);
    assert.ok(module.testLog.some((line) => line.includes('[vexi] No onReadRequest handler registered')));
    session.destroy();
  });

  test('an answer larger than the size asked is a failed read', async () => {
    const module = await createModule();
    const session = new EngineSession(module, readFileSync(fixture('h264_aac.mkv')));
    module.onReadRequest = () => setTimeout(() => module.pendingRead.resolve(module.pendingRead.size + 1), 0);
    assert.equal(await session.call('vexi_open'), -5);
    session.destroy();
  });
});

describe('demuxing through suspended reads', () => {
  test('Matroska without cues: the duration scan reaches the end', async () => {
    const { module, session } = await openSession('pipe.mkv');
    assert.equal(module._vexi_get_duration(session.ctx), 0);
    const scanned = await session.call('vexi_scan_duration', 10000);
    assert.ok(Math.abs(scanned - 120) < 0.2, `scanned ${scanned}`);
    session.destroy();
  });

  test('Matroska without cues: a seek repairs the index and lands near the target', async () => {
    const { session } = await openSession('pipe.mkv');
    assert.ok((await session.call('vexi_seek_to', 100, -1, 1)) >= 0);
    assert.deepEqual(session.probeModes, [1, 0]);
    let packet;
    do packet = (await session.readPacket()).packet; while (packet && packet[0] !== 0);
    assert.equal(packet[1], 1, 'lands on a key frame');
    assert.ok(packet[2] <= 100 && packet[2] >= 94, `landed at ${packet[2]}`);
    session.destroy();
  });

  test('5.1 AC-3 decodes to float planar, downmixed to stereo', async () => {
    const { module, session } = await openSession('ac3_51.mkv');
    const ctx = session.ctx;
    module._vexi_enable_audio_downmix(ctx, 1);
    assert.equal(module._vexi_enable_decoder(ctx, 0, 0, 0), 0);
    const { result } = await session.readPacket();
    assert.ok(result > 0);
    assert.equal(module._vexi_send_packet(ctx, 0, session.packetBuffer, result, 0, 0, 1), 0);
    assert.equal(module._vexi_receive_frame(ctx, 0), 0);
    assert.equal(module._vexi_get_frame_channels(ctx), 2);
    assert.equal(module._vexi_get_frame_sample_rate(ctx), 48000);
    assert.equal(module._vexi_get_frame_samples(ctx), 1536);
    const plane = module._vexi_get_frame_data(ctx, 0) >>> 0;
    const samples = new Float32Array(module.HEAPU8.buffer, plane, 1536);
    assert.ok(samples.some((s) => s !== 0));
    assert.equal(module._vexi_receive_frame(ctx, 0), -6);
    session.destroy();
  });
});

describe('legacy codecs in the wasm build', () => {
  test('every stream of every legacy file gets its decoder; audio decodes to samples', async () => {
    for (const name of legacyFixtures) {
      const { module, session, streams } = await openSession(name);
      const ctx = session.ctx;
      let audio = -1;
      for (let i = 0; i < streams; i++) {
        assert.equal(module._vexi_enable_decoder(ctx, i, 0, 0), 0, `${name} stream ${i}`);
        if (audio < 0 && session.streamInfo(i).type === 1) audio = i;
      }
      if (audio >= 0) {
        let samples = 0;
        for (;;) {
          const { result, packet } = await session.readPacket();
          if (result <= 0 || samples > 0) break;
          if (packet[0] !== audio || module._vexi_send_packet(ctx, audio, session.packetBuffer, result, 0, 0, 1) !== 0) continue;
          while (module._vexi_receive_frame(ctx, audio) === 0) samples += module._vexi_get_frame_samples(ctx);
        }
        assert.ok(samples > 0, `${name}: decoded samples`);
      }
      session.destroy();
    }
  });
});

describe('the end of a stream', () => {
  // Pictures out of each packet, then out of the empty packet that ends the stream.
  async function decodeToEnd(session, stream) {
    const m = session.module;
    const counts = { packets: 0, frames: 0, atEnd: 0 };
    for (;;) {
      const { result, packet } = await session.readPacket();
      if (result <= 0) break;
      if (packet[0] !== stream) continue;
      counts.packets++;
      assert.equal(m._vexi_send_packet(session.ctx, stream, session.packetBuffer, result, packet[2], packet[3], packet[1]), 0);
      while (m._vexi_receive_frame(session.ctx, stream) === 0) counts.frames++;
    }
    assert.equal(m._vexi_send_packet(session.ctx, stream, 0, 0, 0, 0, 0), 0);
    while (m._vexi_receive_frame(session.ctx, stream) === 0) counts.atEnd++;
    return counts;
  }

  test('the empty packet hands out the pictures a decoder holds back, then the decoder takes packets again', async () => {
    for (const name of ['one_frame.mpg', 'index_h264.mkv']) {
      const { session } = await openSession(name);
      assert.equal(session.module._vexi_enable_decoder(session.ctx, 0, 0, 0), 0);
      const first = await decodeToEnd(session, 0);
      assert.ok(first.atEnd > 0, `${name}: pictures at the end`);
      assert.equal(first.frames + first.atEnd, first.packets, name);
      assert.ok((await session.call('vexi_seek_to', 0, -1, 1)) >= 0);
      const again = await decodeToEnd(session, 0);
      assert.equal(again.frames + again.atEnd, again.packets, `${name} after a seek back`);
      session.destroy();
    }
  });
});

describe('codecs that no tool here encodes, in the corpus beside the clone', () => {
  const corpus = join(process.env.TAVELO_CORPUS_DIR ?? join(process.cwd(), '..', 'shared', 'corpus'), 'media');
  const files = [['h2nonfiletype__fixtures_sample.mov', 'qdmc'],
    ['tika__tika-parsers_tika-parsers-standard_tika-parsers-standard-integration-tests_src_test_resources_test-documents_testWMV.wmv', 'wmavoice'],
    ['musicmeta__test_samples_aiff_M1F1-AlawC-AFsp.aif', 'pcm_alaw']];
  const missing = !existsSync(corpus) && `the corpus is not beside the clone (${corpus})`;
  for (const [file, codec] of files) {
    test(`${codec} in ${file} decodes to samples`, { skip: missing }, async () => {
      const module = await createModule();
      const session = new EngineSession(module, readFileSync(join(corpus, file)));
      const streams = await session.open();
      let audio = -1;
      for (let i = 0; i < streams && audio < 0; i++) if (session.streamInfo(i).type === 1) audio = i;
      assert.equal(session.streamInfo(audio).codecName, codec);
      assert.equal(module._vexi_enable_decoder(session.ctx, audio, 0, 0), 0);
      let samples = 0;
      for (;;) {
        const { result, packet } = await session.readPacket();
        if (result <= 0 || samples > 0) break;
        if (packet[0] !== audio || module._vexi_send_packet(session.ctx, audio, session.packetBuffer, result, 0, 0, 1) !== 0) continue;
        while (module._vexi_receive_frame(session.ctx, audio) === 0) samples += module._vexi_get_frame_samples(session.ctx);
      }
      assert.ok(samples > 0);
      session.destroy();
    });
  }
});

describe('error codes of failing calls', () => {
  // The same codes as the native build answers (tests/engine): FFmpeg's bare -1 stays -1.
  const cases = [
    { name: 'a seek past the end of a raw H.264 stream', file: 'raw.h264', run: (s) => s.call('vexi_seek_to', 1000, -1, 1), code: -1 },
    { name: 'a read frame into no buffer', file: 'h264_aac.mkv', run: (s) => s.call('vexi_read_frame', 0, 0, 0), code: -1 },
    { name: 'decoding without a decoder', file: 'h264_aac.mkv', run: async (s) => s.module._vexi_receive_frame(s.ctx, 1), code: -1 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { session } = await openSession(c.file);
      assert.equal(await c.run(session), c.code);
      session.destroy();
    });
  }

  test('unknown bytes are invalid data', async () => {
    const module = await createModule();
    const noise = new Uint8Array(65536);
    let state = 12345;
    for (let i = 0; i < noise.length; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      noise[i] = state >>> 24;
    }
    const session = new EngineSession(module, noise);
    assert.equal(await session.call('vexi_open'), -1094995529);
    session.destroy();
  });
});

describe('faults during a suspended call', () => {
  test('a trap while the call resumes rejects it and stops the instance', async () => {
    const { module, session } = await openSession('h264_aac.mkv');
    // The resume re-enters the export through the raw instance exports: a trap there is a trap
    // inside the resumed engine code.
    // (the page's calls go through the wrappers made at instantiation, so only resumes get here).
    module.asm.vexi_read_frame = () => { throw new WebAssembly.RuntimeError('unreachable'); };
    // Packets are read until one call has to wait for a read and resumes.
    const readAll = async () => { while ((await session.readPacket()).result > 0); };
    await assert.rejects(readAll(), /Engine stopped during vexi_read_frame: trap: unreachable/);
    assert.equal(module.vexiIsSuspended(), false);
    assert.match(module.vexiFault(), /trap/);
    await assert.rejects(session.call('vexi_seek_to', 0, -1, 1), /Engine stopped: trap: unreachable/);
  });

  test('an abort rejects the call in flight and every later one', async () => {
    const module = await createModule();
    const session = new EngineSession(module, readFileSync(fixture('h264_aac.mkv')));
    let held = null;
    module.onReadRequest = () => { held = module.pendingRead; };
    const opening = session.call('vexi_open');
    await new Promise((r) => setTimeout(r, 10));
    assert.ok(held, 'the open waits for a read');
    // What the runtime calls when the engine aborts (an allocation failure, a failed check).
    module.onAbort('out of memory');
    await assert.rejects(opening, /Engine stopped during vexi_open: aborted: out of memory/);
    held.resolve(0);  // a late answer changes nothing
    assert.equal(module.vexiIsSuspended(), false);
    await assert.rejects(session.call('vexi_open'), /Engine stopped: aborted: out of memory/);
  });
});

describe('failed source reads', () => {
  test('a failed read answers -1 once; the next asks again and nothing is lost or repeated', async () => {
    for (const name of ['pipe.mkv', 'stream.flv']) {
      const expected = native(name).packets;
      const { session } = await openSession(name);
      const half = session.bytes.length / 2;
      let failed = false;
      const answer = session.answer.bind(session);
      session.module.onReadRequest = (offset, size) => {
        if (!failed && Number(offset) >= half) {
          failed = true;
          setTimeout(() => session.module.pendingRead.resolve(-1), 0);
          return;
        }
        answer(offset, size);
      };
      const packets = [];
      const errors = [];
      for (;;) {
        const { result, packet } = await session.readPacket();
        if (result === 0) break;
        if (result < 0) {
          errors.push(result);
          assert.ok(errors.length < 2, `${name}: one error only (${errors})`);
          continue;
        }
        packets.push(packet);
      }
      assert.deepEqual(errors, [-1], name);
      assert.deepEqual(packets, expected, name);
      session.destroy();
    }
  });
});
