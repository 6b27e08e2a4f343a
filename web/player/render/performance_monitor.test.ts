// The renderer's frame-rate decisions on synthetic ticks: the grace period, the 30 fps cap after
// four deficit windows, one decode-bound report after four more, and the host-contention pause.
import { describe, expect, it, vi } from 'vitest';
import { PerformanceMonitor } from './performance_monitor';

/** Runs `seconds` of 60 Hz ticks presenting `fps` frames a second; answers the presented total. */
function run(monitor: PerformanceMonitor, clock: { now: number; presented: number }, seconds: number, fps: number, tickCost = 1) {
  const ticks = seconds * 60;
  for (let i = 0; i < ticks; i++) {
    clock.now += 1000 / 60;
    clock.presented += fps / 60;
    monitor.sample({ now: clock.now, cost: tickCost, framesReady: true, presented: Math.floor(clock.presented), audioHealthy: true, rate: 1 });
  }
}

describe('PerformanceMonitor', () => {
  it('caps at 30 fps after the grace and four deficit windows, then reports decode-bound once', () => {
    const monitor = new PerformanceMonitor();
    monitor.reset(60);
    monitor.backlog = () => 5;
    const degrade = vi.fn();
    monitor.onDegrade = degrade;
    const clock = { now: 0, presented: 0 };
    run(monitor, clock, 12, 35);
    expect(monitor.fpsCap).toBe(0); // grace period
    run(monitor, clock, 5, 35);
    expect(monitor.fpsCap).toBe(30);
    expect(degrade).not.toHaveBeenCalled();
    run(monitor, clock, 5, 18); // below 70 % of the 30 fps cap
    expect(monitor.decodeBound).toBe(true);
    run(monitor, clock, 10, 5);
    expect(degrade).toHaveBeenCalledTimes(1);
  });

  it('goes decode-bound at once when far below the target, and not without a decoder backlog', () => {
    const severe = new PerformanceMonitor();
    severe.reset(60);
    severe.backlog = () => 3;
    const clock = { now: 0, presented: 0 };
    run(severe, clock, 17, 20); // 20 < 0.4 x 60
    expect(severe.decodeBound).toBe(true);
    expect(severe.fpsCap).toBe(0);

    const idle = new PerformanceMonitor();
    idle.reset(60);
    idle.backlog = () => 0;
    run(idle, { now: 0, presented: 0 }, 20, 20);
    expect(idle.decodeBound).toBe(false);
  });

  it('pauses its judgement while the host starves the animation frames', () => {
    const monitor = new PerformanceMonitor();
    monitor.reset(60);
    monitor.backlog = () => 5;
    const clock = { now: 0, presented: 0 };
    // 20 ticks a second, each cheap: the page is not the one using the time.
    for (let i = 0; i < 20 * 20; i++) {
      clock.now += 50;
      clock.presented += 1;
      monitor.sample({ now: clock.now, cost: 1, framesReady: true, presented: clock.presented, audioHealthy: true, rate: 1 });
    }
    expect(monitor.hostContended).toBe(true);
    expect(monitor.fpsCap).toBe(0);
    expect(monitor.decodeBound).toBe(false);
  });
});
