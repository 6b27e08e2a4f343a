// @vitest-environment jsdom
// The timeline panel: where its thumbnails sit on the medium, how it fills from the preview
// pipeline, the mark under the playhead, a click seeking, and what closing gives back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
import type { PreviewMedium, PreviewPipeline, PreviewThumbnail } from '../controller/preview_pipeline';
import { slotAt, thumbnailSize, timelineSlots } from './timeline_layout';
import { TimelinePanel } from './timeline_panel';
import { PREPARE_DELAY_MS, QUIET_POLL_MS } from './timeline_preparation';
import type { ThumbnailWorker } from '../controller/thumbnail_worker';

describe('timeline layout', () => {
  it.each([
    [10, 10, 1],
    [3600, 16, 225],
    [16.5, 16, 16.5 / 16],
    [0.4, 1, 0.4],
  ])('a medium of %s s gets %s slots of %s s, each shown at its middle', (duration, count, width) => {
    const slots = timelineSlots(duration);
    expect(slots).toHaveLength(count);
    slots.forEach((slot, i) => {
      expect(slot.start).toBeCloseTo(i * width);
      expect(slot.end).toBeCloseTo((i + 1) * width);
      expect(slot.time).toBeCloseTo((i + 0.5) * width);
    });
    expect(slots.at(-1)!.end).toBeCloseTo(duration);
  });

  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY])('no slots without a usable duration (%s)', (duration) => {
    expect(timelineSlots(duration)).toEqual([]);
  });

  it('the playhead is in the slot whose span holds it; the end belongs to the last', () => {
    const slots = timelineSlots(10);
    expect([0, 0.99, 1, 5.5, 9.99, 10, 50].map((t) => slotAt(slots, t))).toEqual([0, 0, 1, 5, 9, 9, 9]);
    expect(slotAt(slots, Number.NaN)).toBe(-1);
    expect(slotAt([], 3)).toBe(-1);
  });

  it('thumbnails are at most 192 px wide, never wider than the picture, with its aspect ratio', () => {
    expect(thumbnailSize(1920, 1080)).toEqual({ width: 192, height: 108 });
    expect(thumbnailSize(720, 576)).toEqual({ width: 192, height: 154 });
    expect(thumbnailSize(128, 32)).toEqual({ width: 128, height: 32 });
    expect(thumbnailSize(0, 0)).toEqual({ width: 192, height: 108 });
  });
});

/** A pipeline that hands out scripted thumbnails when told to. */
function fakePipeline(medium: PreviewMedium | null) {
  let release: (() => void) | null = null;
  const frames: Array<{ closed: boolean; close(): void }> = [];
  const pipeline = {
    stopped: false,
    asked: [] as number[],
    open: vi.fn(async () => medium),
    /** Settles when `finishOpenAhead` is called (at once unless `holdOpenAhead` was set). */
    holdOpenAhead: false,
    finishOpenAhead: () => {},
    openAhead: vi.fn(() => pipeline.holdOpenAhead ? new Promise<void>((resolve) => { pipeline.finishOpenAhead = resolve; }) : Promise.resolve()),
    stop: vi.fn(() => { pipeline.stopped = true; release?.(); }),
    async generate(times: number[], onThumbnail: (t: PreviewThumbnail) => void) {
      pipeline.asked = times;
      for (let slot = 0; slot < times.length && !pipeline.stopped; slot++) {
        await new Promise<void>((resolve) => { release = resolve; });
        const frame = { closed: false, close() { this.closed = true; } };
        frames.push(frame);
        onThumbnail({ slot, time: times[slot], keyTime: times[slot], picture: { kind: 'bitmap', bitmap: frame as unknown as ImageBitmap, width: 192, height: 108 } });
      }
    },
    next: async () => { release?.(); await Promise.resolve(); await Promise.resolve(); },
    frames,
  };
  return pipeline;
}

const MEDIUM: PreviewMedium = { duration: 0, width: 1920, height: 1080, rotation: 0, codec: 'h264' };

describe('timeline panel', () => {
  let drawn: number;
  beforeEach(() => {
    setLogLevel(LogLevel.SILENT);
    drawn = 0;
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => ({
      drawImage: () => { drawn++; }, putImageData: () => { drawn++; }, save() {}, restore() {}, translate() {}, rotate() {},
    }) as unknown as CanvasRenderingContext2D);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });

  function panelWith(pipeline: ReturnType<typeof fakePipeline> | null, duration = 40) {
    const host = { duration: vi.fn(() => duration), currentTime: vi.fn(() => 12), seek: vi.fn(), createPipeline: vi.fn(() => pipeline as unknown as PreviewPipeline) };
    const panel = new TimelinePanel(host);
    document.body.append(panel.element);
    const cells = () => [...panel.element.querySelectorAll<HTMLButtonElement>('.timeline-thumb')];
    return { panel, host, cells };
  }

  it('lays the strip over the whole medium with times, marks the playhead, fills as thumbnails come, and a click seeks', async () => {
    const pipeline = fakePipeline(MEDIUM);
    const { panel, host, cells } = panelWith(pipeline);
    const opening = panel.open();
    await vi.waitFor(() => expect(cells()).toHaveLength(16));
    expect(host.createPipeline).toHaveBeenCalledWith(192, undefined);
    expect(cells().slice(0, 3).map((c) => c.textContent)).toEqual(['00:01', '00:03', '00:06']);
    expect(pipeline.asked).toEqual(timelineSlots(40).map((s) => s.time));
    expect(cells().map((c) => c.querySelector('canvas')!.width)).toEqual(Array(16).fill(192));
    // 12 s of 40: slot 4 of 16 (2.5 s each).
    expect(cells().findIndex((c) => c.classList.contains('active'))).toBe(4);
    await pipeline.next();
    await pipeline.next();
    // Drawn together in the page's next idle moment.
    expect(drawn).toBe(0);
    await vi.waitFor(() => expect(cells().filter((c) => c.classList.contains('shown'))).toHaveLength(2));
    expect(drawn).toBe(2);
    expect(pipeline.frames.every((f) => f.closed)).toBe(true); // each frame closed once drawn
    cells()[10].click();
    expect(host.seek).toHaveBeenCalledWith(timelineSlots(40)[10].time);
    expect(cells()[10].classList.contains('active')).toBe(true);
    expect(panel.isOpen).toBe(true); // a click keeps the strip open
    panel.timeUpdate(39.9);
    expect(cells().findIndex((c) => c.classList.contains('active'))).toBe(15);
    panel.close();
    await opening;
    expect(pipeline.stop).toHaveBeenCalled();
    expect(panel.element.hidden).toBe(true);
    expect(cells()).toHaveLength(0);
  });

  it('puts the cells into the strip four at a time, one idle moment each; closing meanwhile puts in no more', async () => {
    const idle: Array<(deadline: IdleDeadline) => void> = [];
    vi.stubGlobal('requestIdleCallback', (callback: (deadline: IdleDeadline) => void) => idle.push(callback));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    /** Runs the idle callbacks asked for so far. */
    const idleMoment = async () => {
      for (const callback of idle.splice(0)) callback({ didTimeout: false, timeRemaining: () => 10 });
      await settle();
    };
    const pipeline = fakePipeline(MEDIUM);
    const { panel, cells } = panelWith(pipeline);
    const opening = panel.open();
    await vi.waitFor(() => expect(idle.length).toBeGreaterThan(0));
    expect(cells()).toHaveLength(0);
    const counts: number[] = [];
    for (let i = 0; i < 4; i++) {
      await idleMoment();
      counts.push(cells().length);
    }
    expect(counts).toEqual([4, 8, 12, 16]);
    expect(cells().findIndex((c) => c.classList.contains('active'))).toBe(4);
    // Still busy: the thumbnails are to come.
    const strip = panel.element.querySelector('.timeline-strip')!;
    expect(strip.getAttribute('aria-busy')).toBe('true');
    panel.close();
    await opening;
    expect(strip.hasAttribute('aria-busy')).toBe(false);

    void panel.open();
    await vi.waitFor(() => expect(idle.length).toBeGreaterThan(0));
    await idleMoment();
    expect(cells()).toHaveLength(4);
    panel.close();
    await idleMoment();
    await idleMoment();
    expect(cells()).toHaveLength(0);
  });

  it('toggles; a thumbnail still on its way after closing is closed, never drawn', async () => {
    const pipeline = fakePipeline(MEDIUM);
    const { panel, cells } = panelWith(pipeline);
    panel.toggle();
    await vi.waitFor(() => expect(cells()).toHaveLength(16));
    panel.toggle();
    expect(panel.isOpen).toBe(false);
    await pipeline.next();
    expect(drawn).toBe(0);
    expect(pipeline.frames.every((f) => f.closed)).toBe(true);
  });

  it('a thumbnail handed over but not drawn yet when the panel closes is closed, never drawn', async () => {
    const pipeline = fakePipeline(MEDIUM);
    const { panel, cells } = panelWith(pipeline);
    panel.toggle();
    await vi.waitFor(() => expect(cells()).toHaveLength(16));
    await pipeline.next();
    expect(pipeline.frames).toHaveLength(1);
    panel.toggle();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(drawn).toBe(0);
    expect(pipeline.frames.every((f) => f.closed)).toBe(true);
  });

  it('without a duration it says so, and lays the strip out once the duration is known', async () => {
    let duration = 0;
    const pipeline = fakePipeline(MEDIUM);
    const { panel, host, cells } = panelWith(pipeline, 0);
    host.duration.mockImplementation(() => duration);
    await panel.open();
    expect(panel.element.querySelector('.timeline-note')!.textContent).toBe('The length of this medium is not known yet.');
    expect(cells()).toHaveLength(0);
    duration = 8;
    host.createPipeline.mockReturnValue(fakePipeline(MEDIUM) as unknown as PreviewPipeline);
    panel.durationChange();
    await vi.waitFor(() => expect(cells()).toHaveLength(8));
    panel.close();
  });

  describe('getting the next t ready', () => {
    /** Workers the panel starts (a stand-in for the browser's), each ended or not. */
    let workers: Array<{ ended: boolean }>;
    beforeEach(() => {
      workers = [];
      vi.useFakeTimers();
      vi.stubGlobal('OffscreenCanvas', class {});
      vi.stubGlobal('Worker', class {
        ended = false;
        constructor() { workers.push(this); }
        postMessage() {}
        terminate() { this.ended = true; }
      });
      vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:worker');
      vi.spyOn(URL, 'revokeObjectURL').mockReturnValue(undefined);
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    });

    function preparedPanel(previews: boolean) {
      const made = panelWith(fakePipeline(MEDIUM));
      const prepared: ThumbnailWorker[] = [];
      const pipelines: Array<ReturnType<typeof fakePipeline>> = [];
      made.host.createPipeline.mockImplementation(() => {
        pipelines.push(fakePipeline(MEDIUM));
        return pipelines.at(-1) as unknown as PreviewPipeline;
      });
      const host = Object.assign(made.host, { preparePipeline: vi.fn(async (worker: ThumbnailWorker) => { prepared.push(worker); return previews; }) });
      return { ...made, host, prepared, pipelines };
    }

    it('a moment after the medium loaded a pipeline on a worker with the module got ready opens it ahead; t takes it, a fresh one waits a moment after closing', async () => {
      const { panel, host, prepared, pipelines } = preparedPanel(true);
      panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS - 1);
      expect(workers).toHaveLength(0); // nothing before playback had its moment
      await vi.advanceTimersByTimeAsync(1);
      expect(workers).toHaveLength(1);
      expect(host.preparePipeline).toHaveBeenCalledTimes(1);
      expect(host.createPipeline).toHaveBeenCalledWith(192, prepared[0]);
      // Opened ahead, with the first thumbnail's key frame read.
      expect(pipelines[0].openAhead).toHaveBeenCalledWith(timelineSlots(40)[0].time);
      const opening = panel.open();
      expect(host.createPipeline).toHaveBeenCalledTimes(1);
      await vi.waitFor(() => expect(pipelines[0].open).toHaveBeenCalled());
      panel.close();
      await opening;
      expect(pipelines[0].stop).toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS - 1);
      expect(workers).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      // The next t's, opened ahead again; the first worker went with its pipeline, never ended by the panel.
      expect(workers).toHaveLength(2);
      expect(pipelines).toHaveLength(2);
      expect(pipelines[1].openAhead).toHaveBeenCalled();
      expect(workers[0].ended).toBe(false);
      // A new source ends the pipeline opened ahead.
      panel.reset();
      expect(pipelines[1].stop).toHaveBeenCalled();
      const reopening = panel.open();
      expect(host.createPipeline).toHaveBeenLastCalledWith(192, undefined);
      panel.close();
      await reopening;
    });

    it('t while the module is still got ready takes the worker; the preparation then opens nothing ahead', async () => {
      const { panel, host, prepared, pipelines } = preparedPanel(true);
      let finish: (previews: boolean) => void = () => {};
      host.preparePipeline.mockImplementation(async (worker: ThumbnailWorker) => {
        prepared.push(worker);
        return new Promise<boolean>((resolve) => { finish = resolve; });
      });
      panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      const opening = panel.open();
      expect(host.createPipeline).toHaveBeenCalledWith(192, prepared[0]);
      finish(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(pipelines).toHaveLength(1);
      expect(pipelines[0].openAhead).not.toHaveBeenCalled();
      panel.close();
      await opening;
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      finish(true); // the next t's preparation
      await vi.advanceTimersByTimeAsync(0);
      expect(pipelines).toHaveLength(2);
      expect(pipelines[1].openAhead).toHaveBeenCalled();
      panel.reset();
    });

    it('ends the worker for a medium without previews, and one whose medium went before it was ready', async () => {
      const none = preparedPanel(false);
      none.panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      expect(workers.map((w) => w.ended)).toEqual([true]);
      const opening = none.panel.open();
      none.panel.close();
      await opening;
      expect(workers).toHaveLength(1);

      workers = [];
      let finish: (previews: boolean) => void = () => {};
      const late = preparedPanel(true);
      late.host.preparePipeline.mockImplementation(() => new Promise<boolean>((resolve) => { finish = resolve; }));
      late.panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      late.panel.reset();
      finish(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(workers.map((w) => w.ended)).toEqual([true]);
      // A new medium before the moment passed: only its own preparation runs.
      workers = [];
      late.panel.mediumLoaded();
      late.panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      expect(workers).toHaveLength(1);
    });

    it.each([
      ['a seek', 0],
      ['a landing', 700],
      ['a start', 1_499],
    ])('%s before the moment passed puts the preparation off by a whole moment from it', async (_, at) => {
      const { panel } = preparedPanel(true);
      panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(at);
      panel.playbackStirred();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS - 1);
      expect(workers).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(workers).toHaveLength(1);
      panel.reset();
    });

    it('each step waits while playback reads, and goes on at the first look that finds it quiet', async () => {
      const { panel, host, pipelines } = preparedPanel(true);
      let reading = true;
      let finish: (previews: boolean) => void = () => {};
      host.preparePipeline.mockImplementation(() => new Promise<boolean>((resolve) => { finish = resolve; }));
      Object.assign(host, { playbackReading: vi.fn(() => reading) });
      panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS + 5 * QUIET_POLL_MS);
      expect(workers).toHaveLength(0);
      reading = false;
      await vi.advanceTimersByTimeAsync(QUIET_POLL_MS);
      expect(workers).toHaveLength(1); // the module is got ready
      reading = true;
      finish(true);
      await vi.advanceTimersByTimeAsync(3 * QUIET_POLL_MS);
      expect(pipelines).toHaveLength(0); // no engine instance while playback reads
      reading = false;
      await vi.advanceTimersByTimeAsync(QUIET_POLL_MS);
      expect(pipelines).toHaveLength(1);
      expect(pipelines[0].openAhead).toHaveBeenCalled();
      panel.reset();
    });

    it('a stir while a step is under way gives it up and begins again a whole moment later; once ready the spare stays', async () => {
      const { panel, host, pipelines } = preparedPanel(true);
      let finish: (previews: boolean) => void = () => {};
      host.preparePipeline.mockImplementation(() => new Promise<boolean>((resolve) => { finish = resolve; }));
      panel.mediumLoaded();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      expect(workers).toHaveLength(1);
      // A seek while the module is got ready: the worker (and its fetch and compile) ends.
      panel.playbackStirred();
      expect(workers[0].ended).toBe(true);
      finish(true);
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS - 1);
      expect(workers).toHaveLength(1);
      expect(pipelines).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(workers).toHaveLength(2);
      createdPipelinesHold(pipelines, host);
      finish(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(pipelines).toHaveLength(1);
      // A seek while the medium is opened ahead: that pipeline stops (its reads and engine with it).
      panel.playbackStirred();
      expect(pipelines[0].stop).toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS);
      expect(workers).toHaveLength(3); // a fresh worker (the module the loader compiled once is kept)
      finish(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(pipelines).toHaveLength(2);
      pipelines[1].finishOpenAhead();
      await vi.advanceTimersByTimeAsync(0);
      // Ready: later stirs leave it, and t takes it.
      panel.playbackStirred();
      await vi.advanceTimersByTimeAsync(PREPARE_DELAY_MS * 2);
      expect(pipelines[1].stop).not.toHaveBeenCalled();
      expect(workers).toHaveLength(3);
      expect(pipelines).toHaveLength(2);
      const opening = panel.open();
      await vi.waitFor(() => expect(pipelines[1].open).toHaveBeenCalled());
      panel.close();
      await opening;
      panel.reset();
    });

    /** Pipelines made from now on hold their opening ahead until told. */
    function createdPipelinesHold(pipelines: Array<ReturnType<typeof fakePipeline>>, host: { createPipeline: ReturnType<typeof vi.fn> }) {
      host.createPipeline.mockImplementation(() => {
        const pipeline = fakePipeline(MEDIUM);
        pipeline.holdOpenAhead = true;
        pipelines.push(pipeline);
        return pipeline as unknown as PreviewPipeline;
      });
    }
  });

  it('a medium the pipeline cannot open keeps its strip of times without pictures; none at all says so', async () => {
    const { panel, cells } = panelWith(fakePipeline(null));
    await panel.open();
    expect(cells()).toHaveLength(16);
    expect(drawn).toBe(0);
    expect(panel.element.querySelector('.timeline-strip')!.hasAttribute('aria-busy')).toBe(false);
    panel.close();
    const bare = panelWith(null);
    await bare.panel.open();
    expect(bare.panel.element.querySelector('.timeline-note')!.textContent).toBe('No pictures to show for this medium.');
  });
});
