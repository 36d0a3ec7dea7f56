// One value that changes now and then, with subscribers: the part of the page that shows it
// subscribes (useSyncExternalStore), so a change redraws that part and not the whole window.

export class ValueSlot<T> {
  private listeners = new Set<() => void>();

  constructor(private value: T) {}

  get = (): T => this.value;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  set(value: T): void {
    if (Object.is(value, this.value)) return;
    this.value = value;
    for (const fn of [...this.listeners]) fn();
  }
}
