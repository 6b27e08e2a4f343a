// The equaliser's settings record and its normalisation.

export interface EqualizerSettings {
  eqB: number;
  eqM: number;
  eqT: number;
  boost: boolean;
}

export const EQ_GAIN_LIMIT_DB = 15;

export type SettingsSource = () => EqualizerSettings;

function gain(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** A number that is not a number counts 0; boost is taken as a boolean. */
export function normalizeEqualizerSettings(settings: Partial<Record<keyof EqualizerSettings, unknown>>): EqualizerSettings {
  return { eqB: gain(settings.eqB), eqM: gain(settings.eqM), eqT: gain(settings.eqT), boost: Boolean(settings.boost) };
}

/** Stored gains are held within the controls' range, so a hand-edited store cannot overdrive the output. */
export function clampStoredGain(value: number): number {
  return Math.min(EQ_GAIN_LIMIT_DB, Math.max(-EQ_GAIN_LIMIT_DB, value));
}
