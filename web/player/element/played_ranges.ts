// The `played` list: the ranges of the medium the playhead has passed through
// while playing, sorted and never overlapping. The range being played grows in
// place; a seek starts or joins another one.

/** After a seek, a note this close past the end of a range continues that range. */
const CONTINUE_S = 1;

export class PlayedRanges {
  private readonly list: Array<[number, number]> = [];
  private current: [number, number] | null = null;

  /** The playhead is at `t` while playing. */
  note(t: number): void {
    const current = this.current;
    // Between seeks playback only moves forward: the current range grows however far the
    // playhead got since the last note (a slow or throttled tick).
    if (current && t >= current[0]) {
      if (t > current[1]) {
        current[1] = t;
        this.mergeAfter(current);
      }
      return;
    }
    const holding = this.list.find(([start, end]) => t >= start && t <= end + CONTINUE_S);
    if (holding) {
      this.current = holding;
      this.note(t);
      return;
    }
    const range: [number, number] = [t, t];
    const at = this.list.findIndex(([start]) => start > t);
    if (at < 0) this.list.push(range);
    else this.list.splice(at, 0, range);
    this.current = range;
  }

  /** A seek or a pause: the next note starts or joins a range by its own time. */
  interrupt(): void {
    this.current = null;
  }

  clear(): void {
    this.list.length = 0;
    this.current = null;
  }

  /** The ranges that have a length, in order. */
  ranges(): Array<[number, number]> {
    return this.list.filter(([start, end]) => end > start).map(([start, end]) => [start, end]);
  }

  private mergeAfter(range: [number, number]): void {
    const index = this.list.indexOf(range);
    while (index + 1 < this.list.length && this.list[index + 1][0] <= range[1]) {
      range[1] = Math.max(range[1], this.list[index + 1][1]);
      this.list.splice(index + 1, 1);
    }
  }
}
