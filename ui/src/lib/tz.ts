/** Minutes to add to local time to reach UTC (UTC+1 gives -60), as the browser reports it. */
export function tzOffset(now: Date = new Date()): number {
  return now.getTimezoneOffset();
}
