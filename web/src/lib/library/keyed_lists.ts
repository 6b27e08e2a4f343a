// Lists of small integers under integer keys, held in a few typed arrays and filled in two rounds:
// first every entry is announced (only counted), then `seal` gives each key one contiguous run of
// places and the entries are stored in the order they are added. An index of tens of thousands
// of signatures then makes no object per key or per entry (no garbage collection while it is
// built), and a list is read straight through instead of hopping across memory.

const EMPTY = -1;
const HIGH_WORD = 4294967296;
/**
 * A slot: the key's low and high 32 bits, the start of its run (EMPTY for a free slot; while
 * counting, 0), the entries stored, the entries counted.
 */
const SLOT = 5;

export class KeyedLists {
  private slots = new Int32Array(16 * SLOT).fill(EMPTY);
  private usedSlots = 0;
  private sealed = false;
  private values = new Int32Array(0);
  private extras = new Int32Array(0);

  /**
   * Before `seal`: counts one more entry for `key` (a whole number, 0 <= key < 2^53). After it:
   * appends `value` and `extra` to the list of `key`, which must have been counted.
   */
  add(key: number, value: number, extra = 0): void {
    if (!this.sealed) {
      if (2 * (this.usedSlots + 1) * SLOT > this.slots.length) this.resizeSlots((2 * this.slots.length) / SLOT);
      const at = this.slotOf(key) * SLOT;
      if (this.slots[at + 2] === EMPTY) {
        this.slots[at] = key >>> 0;
        this.slots[at + 1] = Math.floor(key / HIGH_WORD);
        this.slots[at + 2] = 0;
        this.slots[at + 3] = 0;
        this.slots[at + 4] = 0;
        this.usedSlots++;
      }
      this.slots[at + 4]++;
      return;
    }
    const at = this.slotOf(key) * SLOT;
    if (this.slots[at + 2] === EMPTY || this.slots[at + 3] === this.slots[at + 4]) {
      throw new Error(`KeyedLists: more entries for key ${key} than were counted before sealing`);
    }
    const place = this.slots[at + 2] + this.slots[at + 3];
    this.values[place] = value;
    this.extras[place] = extra;
    this.slots[at + 3]++;
  }

  /** Gives every counted key its run of places; entries added from now on are stored. */
  seal(): void {
    let total = 0;
    for (let at = 0; at < this.slots.length; at += SLOT) {
      if (this.slots[at + 2] === EMPTY) continue;
      this.slots[at + 2] = total;
      total += this.slots[at + 4];
    }
    this.values = new Int32Array(total);
    this.extras = new Int32Array(total);
    this.sealed = true;
  }

  /** The slot of `key` for `start` and `end`, or -1 when no entry was counted for it. */
  find(key: number): number {
    const at = this.slotOf(key) * SLOT;
    return this.slots[at + 2] === EMPTY ? -1 : at;
  }

  /** The place of the first entry stored for the slot `found`; `end` is past its last. */
  start(found: number): number {
    return this.slots[found + 2];
  }

  end(found: number): number {
    return this.slots[found + 2] + this.slots[found + 3];
  }

  value(place: number): number {
    return this.values[place];
  }

  extra(place: number): number {
    return this.extras[place];
  }

  /** The slot holding `key`, or the free slot where it would go (linear probing). */
  private slotOf(key: number): number {
    const low = key >>> 0;
    const high = Math.floor(key / HIGH_WORD);
    const slots = this.slots;
    const mask = slots.length / SLOT - 1;
    let hash = Math.imul(low ^ Math.imul(high, 0x9e3779b1), 0x85ebca6b);
    hash ^= hash >>> 15;
    let slot = hash & mask;
    while (slots[slot * SLOT + 2] !== EMPTY && (slots[slot * SLOT] !== (low | 0) || slots[slot * SLOT + 1] !== high)) {
      slot = (slot + 1) & mask;
    }
    return slot;
  }

  /** Moves the keys into a table of `count` slots (a power of two). */
  private resizeSlots(count: number): void {
    const old = this.slots;
    this.slots = new Int32Array(count * SLOT).fill(EMPTY);
    for (let from = 0; from < old.length; from += SLOT) {
      if (old[from + 2] === EMPTY) continue;
      const to = this.slotOf(old[from + 1] * HIGH_WORD + (old[from] >>> 0)) * SLOT;
      for (let word = 0; word < SLOT; word++) this.slots[to + word] = old[from + word];
    }
  }
}
