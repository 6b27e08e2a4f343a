// Lists of small integers under integer keys, held in a few typed arrays and filled in two rounds:
// first every entry is announced (only counted), then `seal` gives each key one contiguous run of
// places and the entries are stored in the order they are added. An index of tens of thousands
// of signatures then makes no object per key or per entry (no garbage collection while it is
// built), and a list is read straight through instead of hopping across memory.

const EMPTY = -1;
const HIGH_WORD = 4294967296;
// A slot: the start of its key's run (EMPTY for a free slot; 0 while counting), the entries
// stored, the entries counted, and for hashed keys the key's low and high 32 bits.
const START = 0;
const STORED = 1;
const COUNTED = 2;
const KEY_LOW = 3;
const KEY_HIGH = 4;
const DIRECT_SLOT = 3;
const HASHED_SLOT = 5;

export class KeyedLists {
  private slots: Int32Array;
  private readonly stride: number;
  private usedSlots = 0;
  private sealed = false;
  private values = new Int32Array(0);
  private extras = new Int32Array(0);

  /**
   * Keys are hashed, or with `directKeys` they are all below it and each has its own slot: no
   * probing, and keys close in value stand close in memory.
   */
  constructor(private readonly directKeys = 0) {
    this.stride = directKeys > 0 ? DIRECT_SLOT : HASHED_SLOT;
    this.slots = new Int32Array((directKeys > 0 ? directKeys : 16) * this.stride).fill(EMPTY);
  }

  /**
   * Before `seal`: counts one more entry for `key` (a whole number, 0 <= key < 2^53). After it:
   * appends `value` and `extra` to the list of `key`, which must have been counted.
   */
  add(key: number, value: number, extra = 0): void {
    const slots = this.sealed ? this.slots : this.makeRoom();
    const at = this.slotOf(key);
    if (!this.sealed) {
      if (slots[at + START] === EMPTY) {
        slots[at + START] = 0;
        slots[at + STORED] = 0;
        slots[at + COUNTED] = 0;
        if (this.directKeys === 0) {
          slots[at + KEY_LOW] = key >>> 0;
          slots[at + KEY_HIGH] = Math.floor(key / HIGH_WORD);
        }
        this.usedSlots++;
      }
      slots[at + COUNTED]++;
      return;
    }
    if (slots[at + START] === EMPTY || slots[at + STORED] === slots[at + COUNTED]) {
      throw new Error(`KeyedLists: more entries for key ${key} than were counted before sealing`);
    }
    const place = slots[at + START] + slots[at + STORED]++;
    this.values[place] = value;
    this.extras[place] = extra;
  }

  /** Gives every counted key its run of places; entries added from now on are stored. */
  seal(): void {
    let total = 0;
    for (let at = 0; at < this.slots.length; at += this.stride) {
      if (this.slots[at + START] === EMPTY) continue;
      this.slots[at + START] = total;
      total += this.slots[at + COUNTED];
    }
    this.values = new Int32Array(total);
    this.extras = new Int32Array(total);
    this.sealed = true;
  }

  /** The slot of `key` for `start` and `end`, or -1 when no entry was counted for it. */
  find(key: number): number {
    const at = this.slotOf(key);
    return this.slots[at + START] === EMPTY ? -1 : at;
  }

  /** The place of the first entry stored for the slot `found`; `end` is past its last. */
  start(found: number): number {
    return this.slots[found + START];
  }

  end(found: number): number {
    return this.slots[found + START] + this.slots[found + STORED];
  }

  value(place: number): number {
    return this.values[place];
  }

  extra(place: number): number {
    return this.extras[place];
  }

  /** Where the slot of `key` starts in `slots`: its own, or the free one where it would go (linear probing). */
  private slotOf(key: number): number {
    if (this.directKeys > 0) {
      if (!(key >= 0 && key < this.directKeys)) throw new Error(`KeyedLists: key ${key} is not below ${this.directKeys}`);
      return key * DIRECT_SLOT;
    }
    const low = key >>> 0;
    const high = Math.floor(key / HIGH_WORD);
    const slots = this.slots;
    const mask = slots.length / HASHED_SLOT - 1;
    let hash = Math.imul(low ^ Math.imul(high, 0x9e3779b1), 0x85ebca6b);
    hash ^= hash >>> 15;
    let at = (hash & mask) * HASHED_SLOT;
    while (slots[at + START] !== EMPTY && (slots[at + KEY_LOW] !== (low | 0) || slots[at + KEY_HIGH] !== high)) {
      at = at + HASHED_SLOT === slots.length ? 0 : at + HASHED_SLOT;
    }
    return at;
  }

  /** Keeps a hashed table at most half full while counting, doubling it as needed. */
  private makeRoom(): Int32Array {
    if (this.directKeys > 0 || 2 * (this.usedSlots + 1) * HASHED_SLOT <= this.slots.length) return this.slots;
    const old = this.slots;
    this.slots = new Int32Array(2 * old.length).fill(EMPTY);
    for (let from = 0; from < old.length; from += HASHED_SLOT) {
      if (old[from + START] === EMPTY) continue;
      const to = this.slotOf(old[from + KEY_HIGH] * HIGH_WORD + (old[from + KEY_LOW] >>> 0));
      for (let word = 0; word < HASHED_SLOT; word++) this.slots[to + word] = old[from + word];
    }
    return this.slots;
  }
}
