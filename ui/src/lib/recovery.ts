// The notice of a window loaded again after its web process died, and of recovered copies: typing
// that could not be stored, kept in files the user is pointed to until they dismiss the notice.
import type { RecoveryNotice } from "./types";

export interface RecoveryLine {
  text: string;
  values: Record<string, string>;
  /** The copy "Show" opens the folder at (the newest); none without copies. */
  show: string | null;
}

/** The folder a path lies in. */
const folderOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf("/"), 0)) || "/";

export function recoveryLine(notice: RecoveryNotice | null): RecoveryLine | null {
  if (!notice) return null;
  const newest = notice.copies.at(-1);
  if (newest === undefined)
    return notice.reloaded ? { text: "The window stopped working and was opened again.", values: {}, show: null } : null;
  const folder = folderOf(newest);
  return notice.reloaded
    ? {
        text: "The window stopped working and was opened again; what you had not saved is kept in {folder}.",
        values: { folder },
        show: newest,
      }
    : { text: "Typing that could not be saved is kept in {folder}.", values: { folder }, show: newest };
}
