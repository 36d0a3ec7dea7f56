// Records the native side answers, as the front end reads them.

export type Kind = "bookmark" | "quote" | "note" | "image" | "pdf";

export interface Item {
  id: string;
  kind: Kind | string;
  url: string;
  domain: string;
  title: string;
  description: string;
  content: string;
  note: string;
  tags: string;
  image_url: string;
  video: string;
  image_path: string;
  colors: string[];
  aspect: number | null;
  margins: number[];
  favorite: boolean;
  words: number;
  ocr: string;
  link_status: string;
  created_at: number;
  status: string;
  progress: number | null;
  spaces: string[];
  file_path: string;
}

export interface Filter {
  query: string;
  kind: string;
  tag: string;
  color: string;
  favorite: boolean;
  sort: string;
  broken: boolean;
  status: string;
  space: string;
  when: string;
}

export interface ParsedSearch {
  words: string;
  kind: string;
  tag: string;
  site: string;
  when: string;
  since: number;
  until: number;
  favorite: boolean;
  unread: boolean;
}

export interface Space {
  id: string;
  name: string;
  filter: Filter;
  manual: boolean;
}

export interface SaveOutcome {
  id: string;
  duplicate: boolean;
}

export interface NewItem {
  kind?: string;
  url?: string;
  title?: string;
  description?: string;
  content?: string;
  note?: string;
  tags?: string;
  image_url?: string;
  screenshot?: string;
}

export interface Patch {
  title?: string;
  content?: string;
  note?: string;
  tags?: string;
  favorite?: boolean;
  status?: string;
  progress?: number;
}

export interface BulkEdit {
  add_tags?: string;
  remove_tags?: string;
  add_space?: string;
  remove_space?: string;
  status?: string;
  favorite?: boolean;
}

export interface TagSuggestion {
  tag: string;
  strong: boolean;
}

export interface Summary {
  points: string[];
  ai: boolean;
}

export interface TagCount {
  tag: string;
  count: number;
}

export interface LibraryStats {
  total: number;
  trash: number;
  kinds: Record<string, number>;
  favorites: number;
  broken: number;
}

export interface Swatch {
  hex: string;
  count: number;
}

export interface SiteIcon {
  path: string;
  color: string;
}

export interface LinkCheckProgress {
  done: number;
  total: number;
  broken: number;
  offline: boolean;
}

export interface ItemsChangedEvent {
  saved: Item | null;
  duplicate: boolean;
  synced: number;
  quiet: boolean;
  /** Items whose file another program renamed: old id to new id (absent when none). */
  moved?: Record<string, string>;
}

export interface AiStatus {
  state: string;
  done: number;
  total: number;
  error: string;
  size: number;
}

export interface LlmStatus extends AiStatus {
  awake: boolean;
  /** The engine is answering a request (awake alone: loaded, until its idle stop). */
  answering?: boolean;
  /** Pictures without a description that are no longer asked for, and the names of the newest few. */
  given_up?: number;
  given_up_names?: string[];
}

export interface UpdateStatus {
  state: string;
  version: string;
  notes: string;
  done: number;
  total: number;
  error: string;
  auto: boolean;
}

export interface BackupStatus {
  on: boolean;
  /** milliseconds since 1970 of the newest backup, 0 when there is none */
  last: number;
  count: number;
}

export interface LibraryOption {
  [key: string]: unknown;
}

export interface SetupStatus {
  first_run: boolean;
  current_dir: string;
  options: LibraryOption[];
  extension_seen: boolean;
}

export interface Rule {
  field: string;
  contains: string;
  tags: string;
}

/** What a page finds at its start: the window was loaded again after its web process died, and the
 *  recovered copies of typing that could not be stored, not dismissed yet (paths, oldest first). */
export interface RecoveryNotice {
  reloaded: boolean;
  copies: string[];
}
