// The library folder path, needed to turn a note's "assets/..." pictures into loadable addresses.
let root = "";

export function libraryRoot(): string {
  return root;
}

export function setLibraryRoot(path: string): void {
  root = path;
}

/** Fills the root from get_library_dir; a failure leaves it empty (note pictures then render as nothing). */
export async function refreshLibraryRoot(libraryDir: () => Promise<string>): Promise<void> {
  try {
    root = (await libraryDir()) ?? "";
  } catch {
    // ignored: see above
  }
}
