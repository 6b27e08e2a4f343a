// Reads bit fields most significant bit first; reading past the end yields
// zero bits, so short configuration records never throw.
export class BitReader {
  private byteOffset = 0;
  private bitOffset = 0;

  constructor(private readonly bytes: Uint8Array) {}

  readBits(count: number): number {
    let value = 0;
    for (let i = 0; i < count; i++) {
      let bit = 0;
      if (this.byteOffset < this.bytes.length) {
        bit = (this.bytes[this.byteOffset] >> (7 - this.bitOffset)) & 1;
      }
      value = value * 2 + bit;
      this.skipBits(1);
    }
    return value;
  }

  skipBits(count: number): void {
    const total = this.bitOffset + count;
    this.byteOffset += Math.floor(total / 8);
    this.bitOffset = total % 8;
  }
}
