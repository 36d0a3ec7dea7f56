// Local storage that never throws: an unreadable store behaves as empty, failed writes are dropped.

export function readJson<T>(key: string, fallback: T): T {
  try {
    const raw = window.localStorage.getItem(key);
    if (raw === null) return fallback;
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // ignored: display preferences are not worth an error
  }
}

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // ignored
  }
}

/** Reads a session-storage value and removes it at once (one-shot hand-over across a reload). */
export function takeSessionValue(key: string): string | null {
  try {
    const v = window.sessionStorage.getItem(key);
    if (v !== null) window.sessionStorage.removeItem(key);
    return v;
  } catch {
    return null;
  }
}
