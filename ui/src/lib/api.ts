// The command client: one method per native command. Screens call these and nothing else to read
// or change the library; what each caller does with a failure is decided at the call site.
import { transport } from "./transport";
import { withTz } from "./filter";
import { tzOffset } from "./tz";
import type { PastedAnswer } from "./drop";
import type { Fields } from "./panel";
import type {
  AiStatus,
  BackupStatus,
  BulkEdit,
  Filter,
  Item,
  LibraryStats,
  LinkCheckProgress,
  LlmStatus,
  NewItem,
  ParsedSearch,
  Patch,
  RecoveryNotice,
  Rule,
  SaveOutcome,
  SetupStatus,
  SiteIcon,
  Space,
  Summary,
  Swatch,
  TagCount,
  TagSuggestion,
  UpdateStatus,
} from "./types";

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

export const api = {
  list: (filter: Filter, offset = 0, limit = 200) => call<Item[]>("list_items", { filter: withTz(filter), offset, limit }),
  count: (filter: Filter) => call<number>("count_items", { filter: withTz(filter) }),
  parseSearch: (query: string) => call<ParsedSearch>("parse_search", { query, tz: tzOffset() }),
  get: (id: string) => call<Item>("get_item", { id }),
  rediscover: () => call<Item | null>("rediscover"),
  tags: () => call<string[]>("list_tags"),
  suggestTags: (id: string) => call<TagSuggestion[]>("suggest_tags", { id }),
  summarize: (id: string) => call<Summary>("summarize", { id }),
  aiSummarize: (id: string) => call<Summary>("ai_summarize", { id }),
  related: (id: string) => call<Item[]>("related", { id }),
  pebbleHole: (id: string, skip: string[]) => call<Item[]>("pebble_hole", { id, skip }),
  highlights: (url: string) => call<Item[]>("highlights", { url }),
  checkLinks: () => call<LinkCheckProgress>("check_links"),
  saveQuote: (url: string, title: string, content: string) =>
    call<SaveOutcome>("save_item", { item: { kind: "quote", url, title, content } }),
  stats: () => call<LibraryStats>("library_stats"),
  syncing: () => call<boolean>("library_syncing"),
  colorSwatches: () => call<Swatch[]>("color_swatches"),
  colorCounts: (colors: string[]) => call<number[]>("color_counts", { colors }),
  siteIcons: () => call<Record<string, SiteIcon>>("site_icons"),
  copyImage: (id: string) => call<null>("copy_image", { id }),
  /** The desktop clipboard's picture or copied files, for a paste whose own data is empty. */
  readClipboard: () => call<PastedAnswer>("read_clipboard"),
  saveImageAs: (id: string) => call<string | null>("save_image_as", { id }),
  createNote: (content: string) => call<SaveOutcome>("save_item", { item: { kind: "note", content } }),
  saveItem: (item: NewItem) => call<SaveOutcome>("save_item", { item }),
  saveUrl: (url: string) => call<SaveOutcome>("save_url", { url }),
  saveImageUrl: (url: string) => call<SaveOutcome>("save_item", { item: { kind: "image", url, image_url: url } }),
  /** `name` is the file's name; callers pass the translated word "Image" when it has none. */
  saveImage: (bytes: Uint8Array | ArrayBuffer | Blob, name: string) =>
    transport().invokeRaw("save_image", bytes, { "x-name": encodeURIComponent(name) }) as Promise<SaveOutcome>,
  /** `base`: the values the edit was made on; a file changed since refuses it (EDIT_CONFLICT). */
  update: (id: string, patch: Patch, base?: Patch) => call<null>("update_item", base ? { id, patch, base } : { id, patch }),
  /** `base`: the body the box was counted in (its start is enough); `checked`: the box's state as the user saw it. */
  toggleTask: (id: string, index: number, base?: string, checked?: boolean) =>
    call<null>("toggle_task", base === undefined ? { id, index } : { id, index, base, checked }),
  storeNoteImage: (bytes: Uint8Array | ArrayBuffer | Blob) => transport().invokeRaw("store_note_image", bytes) as Promise<string>,
  pickNoteImage: () => call<string | null>("pick_note_image"),
  trash: (id: string) => call<string>("trash_item", { id }),
  restore: (id: string) => call<string>("restore_item", { id }),
  listTrash: () => call<Item[]>("list_trash"),
  purge: (id: string) => call<null>("purge_item", { id }),
  emptyTrash: () => call<number>("empty_trash"),
  spaces: () => call<Space[]>("get_spaces"),
  setSpaces: (spaces: Space[]) => call<null>("set_spaces", { spaces }),
  importFile: () => call<[number, number, number?] | null>("import_file"),
  exportLibrary: (format: "html" | "json") => call<number | null>("export_library", { format }),
  libraryDir: () => call<string>("get_library_dir"),
  openLibraryFolder: () => call<null>("open_library_folder"),
  backupStatus: () => call<BackupStatus>("backup_status"),
  setBackups: (on: boolean) => call<BackupStatus>("set_backups", { on }),
  backupNow: () => call<BackupStatus>("backup_now"),
  restoreBackup: () => call<number | null>("restore_backup"),
  openBackups: () => call<null>("open_backups"),
  autostartEnabled: () => call<boolean>("autostart_enabled"),
  updateStatus: () => call<UpdateStatus>("update_status"),
  checkForUpdates: () => call<null>("check_for_updates"),
  installUpdate: () => call<null>("install_update"),
  setAutoUpdate: (on: boolean) => call<null>("set_auto_update", { on }),
  setAutostart: (on: boolean) => call<null>("set_autostart", { on }),
  setupStatus: (withOptions = false) => call<SetupStatus>("setup_status", { withOptions }),
  setLibraryDir: (dir: string) => call<null>("set_library_dir", { dir }),
  pickLibraryDir: () => call<string | null>("pick_library_dir"),
  editItems: (ids: string[], edit: BulkEdit) => call<number>("edit_items", { ids, edit }),
  trashItems: (ids: string[]) => call<string[]>("trash_items", { ids }),
  restoreItems: (ids: string[]) => call<string[]>("restore_items", { ids }),
  tagCounts: () => call<TagCount[]>("tag_counts"),
  renameTag: (from: string, to: string) => call<number>("rename_tag", { from, to }),
  exportHighlights: () => call<[number, string] | null>("export_highlights"),
  rules: () => call<Rule[]>("get_rules"),
  setRules: (rules: Rule[]) => call<null>("set_rules", { rules }),
  applyRules: () => call<number>("apply_rules"),
  openAttachment: (id: string) => call<null>("open_attachment", { id }),
  aiStatus: () => call<AiStatus>("ai_status"),
  aiEnable: () => call<null>("ai_enable"),
  aiDisable: () => call<null>("ai_disable"),
  llmStatus: () => call<LlmStatus>("llm_status"),
  llmEnable: () => call<null>("llm_enable"),
  llmDisable: () => call<null>("llm_disable"),
  setAppearance: (theme: string, mode: "light" | "dark") => call<null>("set_appearance", { theme, mode }),
  setTexts: (texts: Record<string, string>) => call<null>("set_texts", { texts }),
  keepDraft: (id: string, kind: string, texts: Fields[]) => call<null>("keep_draft", { id, kind, texts }),
  dropDraft: (id: string) => call<null>("drop_draft", { id }),
  recoveryNotice: () => call<RecoveryNotice>("recovery_notice"),
  recoverySeen: (copies: string[]) => call<null>("recovery_seen", { copies }),
};

export type Api = typeof api;

// Facilities of the shell itself (window, opener). They travel over the same channel; the shell
// answers them without the command dispatcher.
export const shell = {
  minimize: () => call<null>("window_minimize"),
  toggleMaximize: () => call<null>("window_toggle_maximize"),
  close: () => call<null>("window_close"),
  isMaximized: () => call<boolean>("window_is_maximized"),
  startDragging: () => call<null>("window_start_dragging"),
  /** Shows a file or folder in the file manager. */
  revealItem: (path: string) => call<null>("reveal_item_in_dir", { path }),
  /** Opens a mailto:, tel:, http or https address in the system's handler; other schemes are refused here. */
  openUrl: (url: string) => {
    if (!/^(mailto:|tel:|https?:\/\/)/i.test(url.trim())) return Promise.reject(new Error("That address can't be opened."));
    return call<null>("open_url", { url: url.trim() });
  },
};
