// Reads a stored setting and checks its type: a value of the wrong kind (a null list, a text
// where a number belongs) falls back to the field's default.
import type { Persistence } from './persistence';

export type SettingCheck<T> = (value: unknown) => value is T;

export const isBoolean: SettingCheck<boolean> = (value): value is boolean => typeof value === 'boolean';
export const isFiniteNumber: SettingCheck<number> = (value): value is number =>
  typeof value === 'number' && Number.isFinite(value);
export const isText: SettingCheck<string> = (value): value is string => typeof value === 'string';
export const isList: SettingCheck<unknown[]> = (value): value is unknown[] => Array.isArray(value);
export const isTextList: SettingCheck<string[]> = (value): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string');

export function oneOf<T extends string>(...choices: T[]): SettingCheck<T> {
  return (value): value is T => typeof value === 'string' && (choices as string[]).includes(value);
}

export function numberWithin(min: number, max: number): SettingCheck<number> {
  return (value): value is number => isFiniteNumber(value) && value >= min && value <= max;
}

export function loadSetting<T>(persistence: Persistence, key: string, fallback: T, check: SettingCheck<T>): T {
  const value = persistence.get(key, fallback);
  return check(value) ? value : fallback;
}
