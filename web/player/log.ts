// The playback component's logger. It prints nothing by itself: a message at or
// below the current level goes to the page-wide hook `globalThis.__vexilog`
// when the page defines one, with "[vexi:<tag>]" as its first argument.

export enum LogLevel {
  SILENT = 0,
  ERROR = 1,
  WARN = 2,
  INFO = 3,
  DEBUG = 4,
  TRACE = 5,
}

interface LogHook {
  error?(...args: unknown[]): void;
  warn?(...args: unknown[]): void;
  info?(...args: unknown[]): void;
  debug?(...args: unknown[]): void;
}

let currentLevel: LogLevel = LogLevel.SILENT;

export function setLogLevel(level: LogLevel): void {
  currentLevel = level;
}

export function getLogLevel(): LogLevel {
  return currentLevel;
}

export interface Logger {
  error(message: string, ...values: unknown[]): void;
  warn(message: string, ...values: unknown[]): void;
  info(message: string, ...values: unknown[]): void;
  /** A function builds its message only when debug lines are printed (for lines on hot paths). */
  debug(message: string | (() => string), ...values: unknown[]): void;
}

const methodOf: Record<number, keyof LogHook> = {
  [LogLevel.ERROR]: 'error',
  [LogLevel.WARN]: 'warn',
  [LogLevel.INFO]: 'info',
  [LogLevel.DEBUG]: 'debug',
};

function emit(level: LogLevel, tag: string, message: string | (() => string), values: unknown[]): void {
  if (level > currentLevel) return;
  const hook = (globalThis as { __vexilog?: LogHook }).__vexilog;
  const method = hook?.[methodOf[level]];
  if (typeof method === 'function') method.call(hook, `[vexi:${tag}]`, typeof message === 'function' ? message() : message, ...values);
}

export function createLogger(tag: string): Logger {
  return {
    error: (message, ...values) => emit(LogLevel.ERROR, tag, message, values),
    warn: (message, ...values) => emit(LogLevel.WARN, tag, message, values),
    info: (message, ...values) => emit(LogLevel.INFO, tag, message, values),
    debug: (message, ...values) => emit(LogLevel.DEBUG, tag, message, values),
  };
}
