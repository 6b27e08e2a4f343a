// The thumbnail family in the WebAssembly build: a context of its own whose open and reads
// suspend like the playback context's, key frames at any time of every software codec decoded
// alone into a small RGBA picture, a file without an index, and a damaged key frame.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { createModule, fixture } from './engine_harness.mjs';

const NO_VIDEO_STREAM = -20;

class ThumbnailSession {
  constructor(module, bytes) {
    this.module = module;
    this.bytes = bytes;
    this.reads = 0;
    this.packets = [];
    this.thumb = module._vexi_thumbnail_create();
    assert.ok(this.thumb, 'vexi_thumbnail_create');
    module._vexi_set_log_level(-8);
    module.onReadRequest = (offset, size) => {
      const pending = module.pendingRead;
      this.reads++;
      setTimeout(() => {
        const at = Number(offset);
        const chunk = this.bytes.subarray(at, Math.min(at + size, this.bytes.length));
        module.HEAPU8.set(chunk, pending.dest);
        pending.resolve(chunk.length);
      }, 0);
    };
    module.onThumbnailPacket = (size, pts, dts) => this.packets.push({ size, pts, dts });
  }

  call(name, ...args) {
    return this.module.vexiCallSuspending(name, [this.thumb, ...args]);
  }

  open() {
    const size = this.bytes.length;
    return this.call('vexi_thumbnail_open', size >>> 0, Math.floor(size / 2 ** 32));
  }

  packetBytes() {
    const m = this.module;
    const ptr = m._vexi_thumbnail_packet_data(this.thumb) >>> 0;
    return m.HEAPU8.slice(ptr, ptr + m._vexi_thumbnail_packet_size(this.thumb));
  }

  /** The key frame at or before `seconds` at 64 pixels wide: {pts, index}, or null. */
  async keyframe(seconds) {
    const m = this.module;
    const size = await this.call('vexi_thumbnail_read_keyframe', seconds);
    if (size <= 0) return null;
    const pts = m._vexi_thumbnail_packet_pts(this.thumb);
    const ptr = m._vexi_thumbnail_decode_rgba(this.thumb, 64, 0) >>> 0;
    if (!ptr) return { pts, index: -1 };
    const width = m._vexi_thumbnail_rgba_width(this.thumb);
    const height = m._vexi_thumbnail_rgba_height(this.thumb);
    assert.equal(m._vexi_thumbnail_rgba_size(this.thumb), width * height * 4);
    // The fixtures draw their frame index as 8 bars: bar i white = bit i.
    const row = ptr + Math.floor(height / 2) * width * 4;
    let index = 0;
    for (let bit = 0; bit < 8; bit++) {
      if (m.HEAPU8[row + Math.floor(((2 * bit + 1) * width) / 16) * 4 + 1] > 128) index |= 1 << bit;
    }
    return { pts, index, width, height };
  }

  destroy() {
    this.module._vexi_thumbnail_destroy(this.thumb);
    this.module.onThumbnailPacket = null;
  }
}

async function session(bytes) {
  const module = await createModule();
  const s = new ThumbnailSession(module, bytes);
  return { module, s, stream: await s.open() };
}

describe('thumbnail family in the wasm build', () => {
  for (const name of ['thumbs_h264.mp4', 'thumbs_hevc.mkv', 'thumbs_mpeg4.mp4', 'thumbs_av1.mkv', 'thumbs_pipe.mkv']) {
    test(`${name}: the key frame at or before each time, decoded alone`, async () => {
      const { s, stream } = await session(readFileSync(fixture(name)));
      assert.ok(stream >= 0, `open answered ${stream}`);
      assert.ok(s.reads > 0, 'the open read through the suspending read path');
      for (const t of [7.9, 0, 3.2, 9.95, 5]) {
        const frame = await s.keyframe(t);
        assert.ok(frame, `a key frame at ${t}`);
        assert.ok(frame.pts <= t + 0.001 && frame.pts > t - 1.25, `${t}: key frame at ${frame.pts}`);
        assert.equal(frame.index, Math.round(frame.pts * 10), `${t}: the picture of ${frame.pts}`);
        assert.deepEqual([frame.width, frame.height], [64, 16]);
        const told = s.packets.at(-1);
        assert.equal(told.pts, frame.pts);
        assert.equal(told.size, s.module._vexi_thumbnail_packet_size(s.thumb));
      }
      s.destroy();
    });
  }

  test('a damaged key frame gives no picture or a concealed one, and the next one is whole', async () => {
    const bytes = new Uint8Array(readFileSync(fixture('thumbs_h264.mp4')));
    const probe = (await session(bytes)).s;
    assert.ok((await probe.call('vexi_thumbnail_read_keyframe', 5)) > 32);
    const packet = probe.packetBytes();
    probe.destroy();
    const at = Buffer.from(bytes).indexOf(Buffer.from(packet));
    assert.ok(at > 0);
    bytes.fill(0xa5, at + 12, at + packet.length);
    const { s } = await session(bytes);
    const damaged = await s.keyframe(5);
    assert.ok(damaged, 'the damaged key frame is still read');
    const next = await s.keyframe(7);
    assert.equal(next.index, Math.round(next.pts * 10));
    s.destroy();
  });

  test('sound only: no video stream to preview', async () => {
    const { module, s, stream } = await session(readFileSync(fixture('ac3_51.mkv')));
    assert.equal(stream, NO_VIDEO_STREAM);
    assert.equal(await s.call('vexi_thumbnail_read_keyframe', 0), -1);
    assert.equal(module._vexi_thumbnail_decode_rgba(s.thumb, 64, 0), 0);
    s.destroy();
  });
});
