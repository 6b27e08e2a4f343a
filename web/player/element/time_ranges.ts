// A media element's time-range list over plain [start, end] pairs.
export class TimeRangeList {
  constructor(private readonly ranges: Array<[number, number]>) {}

  get length(): number {
    return this.ranges.length;
  }

  start(index: number): number {
    return this.at(index)[0];
  }

  end(index: number): number {
    return this.at(index)[1];
  }

  private at(index: number): [number, number] {
    const range = this.ranges[index];
    if (!range) throw new RangeError(`Index ${index} is out of range (length ${this.ranges.length})`);
    return range;
  }
}
