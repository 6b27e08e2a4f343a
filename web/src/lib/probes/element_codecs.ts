// Which audio codecs the web engine's video element is expected to play. Matroska codec ids
// (A_AC3, A_DTS, A_TRUEHD, A_REAL/...) and MP4 sample entries (ac-3, ec-3, dtsc, mlpa) share
// the same substring test.

const UNPLAYABLE_MARKS = ['AC3', 'AC-3', 'SAC3', 'EAC3', 'EC-3', 'EC3', 'DTS', 'TRUEHD', 'MLP', 'WMA', 'REAL'];

/** True when the element should play `codec`; an empty or missing codec counts as playable. */
export function isElementPlayableCodec(codec: string | null | undefined): boolean {
  if (typeof codec !== 'string' || codec === '') return true;
  const upper = codec.toUpperCase();
  return !UNPLAYABLE_MARKS.some((mark) => upper.includes(mark));
}
