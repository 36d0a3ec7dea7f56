// The "/" menu: typed at the start of a word, it offers the blocks a note can hold. The menu's state
// lives in the editor (a plugin), so the rules run headless; SlashMenuList only draws it.
import { Extension, type Editor, type JSONContent } from "@tiptap/core";
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { api } from "../../lib/api";
import { stepIndex } from "../../lib/controls";
import { t } from "../../lib/i18n";

export interface SlashContext {
  onError: (error: string) => void;
}

export interface SlashEntry {
  id: string;
  /** English label and hint: both are translated where shown. */
  label: string;
  hint: string;
  /** The Markdown that makes the block at a line start, named in the hint. */
  mark?: string;
  /** English search words, so the English name finds an entry in every language. */
  words: string[];
  run: (editor: Editor, ctx: SlashContext) => void;
}

export const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

export const SLASH_ENTRIES: SlashEntry[] = [
  {
    id: "text",
    label: "Text",
    hint: "Plain writing",
    words: ["paragraph", "text"],
    run: (e) => e.chain().focus().setParagraph().run(),
  },
  {
    id: "h1",
    label: "Heading",
    hint: "Big section title",
    words: ["heading", "h1", "title"],
    run: (e) => e.chain().focus().setHeading({ level: 1 }).run(),
  },
  {
    id: "h2",
    label: "Subheading",
    hint: "Medium title",
    words: ["subheading", "h2"],
    run: (e) => e.chain().focus().setHeading({ level: 2 }).run(),
  },
  {
    id: "h3",
    label: "Small heading",
    hint: "Small title",
    words: ["small", "heading", "h3"],
    run: (e) => e.chain().focus().setHeading({ level: 3 }).run(),
  },
  {
    id: "todo",
    label: "To-do list",
    hint: "Type {mark} at a line start",
    mark: "[ ]",
    words: ["to-do", "list", "todo", "task", "checkbox", "check"],
    run: (e) => e.chain().focus().toggleTaskList().run(),
  },
  {
    id: "bullets",
    label: "Bulleted list",
    hint: "Type {mark} at a line start",
    mark: "-",
    words: ["bulleted", "list", "bullet", "ul", "unordered"],
    run: (e) => e.chain().focus().toggleBulletList().run(),
  },
  {
    id: "numbers",
    label: "Numbered list",
    hint: "Type {mark} at a line start",
    mark: "1.",
    words: ["numbered", "list", "ordered", "ol", "number"],
    run: (e) => e.chain().focus().toggleOrderedList().run(),
  },
  {
    id: "quote",
    label: "Quote",
    hint: "Type {mark} at a line start",
    mark: ">",
    words: ["quote", "blockquote", "citation"],
    run: (e) => e.chain().focus().toggleBlockquote().run(),
  },
  {
    id: "code",
    label: "Code block",
    hint: "Type {mark} at a line start",
    mark: "```",
    words: ["code", "block", "pre", "snippet"],
    run: (e) => e.chain().focus().toggleCodeBlock().run(),
  },
  {
    id: "divider",
    label: "Divider",
    hint: "A line across",
    words: ["divider", "hr", "rule", "separator", "line"],
    run: (e) => insertBlock(e, { type: "horizontalRule" }),
  },
  {
    id: "table",
    label: "Table",
    hint: "3 × 3 to start",
    words: ["table", "grid", "columns", "rows"],
    run: (e) => e.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  },
  {
    id: "picture",
    label: "Picture",
    hint: "From your computer (or paste one)",
    words: ["picture", "image", "photo", "img"],
    run: (e, { onError }) => {
      api.pickNoteImage().then(
        (link) => {
          if (link && !e.isDestroyed) insertPicture(e, link);
        },
        (err) => onError(errorText(err)),
      );
    },
  },
];

/**
 * Puts a block without text (a picture, a divider) at the cursor, or at `at`, and the cursor on the
 * line under it: the next line of the note when there is one, else a new empty line. Left on the
 * block itself, the next key would replace it, Enter would open a second empty line under the one
 * already there, and a second picture would take the first one's place.
 */
export function insertBlock(editor: Editor, block: JSONContent, at?: number) {
  const chain = editor.chain().focus();
  (at === undefined ? chain.insertContent(block) : chain.insertContentAt(at, block))
    .command(({ tr }) => {
      const sel = tr.selection;
      if (!(sel instanceof NodeSelection) || sel.node.type.name !== block.type) return true;
      const after = sel.to;
      if (!tr.doc.resolve(after).nodeAfter?.isTextblock) tr.insert(after, tr.doc.type.schema.nodes.paragraph.create());
      tr.setSelection(TextSelection.create(tr.doc, after + 1));
      return true;
    })
    .run();
}

export const insertPicture = (editor: Editor, link: string, at?: number) =>
  insertBlock(editor, { type: "image", attrs: { src: link } }, at);

export function entryHint(entry: SlashEntry): string {
  return t(entry.hint, entry.mark === undefined ? undefined : { mark: entry.mark });
}

const WORD_SPLIT = /[\s\-–—]+/;

/**
 * The entries whose translated label, one of its words, or one of the search words begins with the
 * query (case ignored), in the table's order. A match inside a word does not count: "/2" is not "h2".
 */
export function matchSlashEntries(query: string, entries: SlashEntry[] = SLASH_ENTRIES): SlashEntry[] {
  const q = query.toLowerCase();
  return entries.filter((entry) => {
    const label = t(entry.label).toLowerCase();
    const english = entry.label.toLowerCase();
    const words = [label, ...label.split(WORD_SPLIT), english, ...english.split(WORD_SPLIT), ...entry.words];
    return words.some((w) => w.startsWith(q));
  });
}

export type SlashKeyAction = { kind: "move"; index: number } | { kind: "pick"; index: number } | { kind: "close" } | null;

/**
 * What a key does while the menu is open with `count` entries shown: null when the editor should
 * have it (no entry shown, a modifier held, or any other key).
 */
export function slashKey(
  key: string,
  mods: { ctrl?: boolean; alt?: boolean; meta?: boolean; shift?: boolean },
  index: number,
  count: number,
): SlashKeyAction {
  if (count <= 0 || mods.ctrl || mods.alt || mods.meta) return null;
  switch (key) {
    case "ArrowDown":
      return { kind: "move", index: stepIndex(index, 1, count) };
    case "ArrowUp":
      return { kind: "move", index: stepIndex(index, -1, count) };
    case "Enter":
    case "Tab":
      return mods.shift ? null : { kind: "pick", index: Math.min(Math.max(index, 0), count - 1) };
    case "Escape":
      return { kind: "close" };
    default:
      return null;
  }
}

export const MENU_WIDTH = 256;
export const MENU_MAX_HEIGHT = 320;
const GAP = 8;

/**
 * The menu's place for a caret: 8 px under it with its left edge at the caret (but no further right
 * than the window width minus 272 px), or above it, its bottom 8 px over the caret's top, when less
 * than 320 px are left under the caret.
 */
export function slashMenuPlacement(caret: { left: number; top: number; bottom: number }, viewport: { width: number; height: number }) {
  const left = Math.max(0, Math.min(caret.left, viewport.width - MENU_WIDTH - 16));
  if (viewport.height - caret.bottom < MENU_MAX_HEIGHT) return { left, bottom: viewport.height - caret.top + GAP };
  return { left, top: caret.bottom + GAP };
}

export interface SlashOpen {
  /** Where the "/" is. */
  from: number;
  /** The text typed after it, up to the cursor. */
  query: string;
  /** The active entry among those shown. */
  index: number;
}

type SlashMeta = { type: "open"; from: number } | { type: "close" } | { type: "move"; index: number };

export const slashMenuKey = new PluginKey<SlashOpen | null>("slashMenu");

export function slashMenuState(state: EditorState): SlashOpen | null {
  return slashMenuKey.getState(state) ?? null;
}

/** Whether a "/" typed at `pos` opens the menu: at the start of a text block, or after white space. */
export function opensAt(state: EditorState, pos: number): boolean {
  const $pos = state.doc.resolve(pos);
  if (!$pos.parent.isTextblock || $pos.parent.type.spec.code) return false;
  if ($pos.marks().some((m) => m.type.spec.code)) return false;
  if ($pos.parentOffset === 0) return true;
  // A hard break counts as a line start.
  const before = state.doc.textBetween(pos - 1, pos, "\n", "\n");
  return /\s/.test(before);
}

/** The menu after a change: still open while the cursor stays in the word that began with "/". */
function follow(open: SlashOpen, state: EditorState, from: number): SlashOpen | null {
  const { selection, doc } = state;
  if (!selection.empty) return null;
  const head = selection.head;
  if (head <= from || doc.resolve(from).parent !== selection.$head.parent) return null;
  if (doc.textBetween(from, from + 1, "\n", "\n") !== "/") return null;
  const query = doc.textBetween(from + 1, head, "\n", "\n");
  if (/\s/.test(query)) return null;
  return { from, query, index: query === open.query ? open.index : 0 };
}

/** Deletes the "/" and the query, then runs the entry on the editor. */
export function pickSlashEntry(editor: Editor, entry: SlashEntry, ctx: SlashContext) {
  const open = slashMenuState(editor.state);
  if (open)
    editor
      .chain()
      .focus()
      .deleteRange({ from: open.from, to: open.from + 1 + open.query.length })
      .run();
  entry.run(editor, ctx);
}

export function closeSlashMenu(view: EditorView) {
  if (slashMenuState(view.state)) view.dispatch(view.state.tr.setMeta(slashMenuKey, { type: "close" } satisfies SlashMeta));
}

export function moveSlashMenu(view: EditorView, index: number) {
  view.dispatch(view.state.tr.setMeta(slashMenuKey, { type: "move", index } satisfies SlashMeta));
}

export const SlashMenu = Extension.create<SlashContext>({
  name: "slashMenu",
  addOptions() {
    return { onError: () => {} };
  },
  addProseMirrorPlugins() {
    const editor = this.editor;
    const ctx: SlashContext = { onError: (e) => this.options.onError(e) };
    return [
      new Plugin<SlashOpen | null>({
        key: slashMenuKey,
        state: {
          init: () => null,
          apply(tr, open, _old, state) {
            const meta = tr.getMeta(slashMenuKey) as SlashMeta | undefined;
            if (meta?.type === "open") return { from: meta.from, query: "", index: 0 };
            if (meta?.type === "close" || !open) return null;
            if (meta?.type === "move") return { ...open, index: meta.index };
            const mapped = tr.mapping.mapResult(open.from, 1);
            return mapped.deleted ? null : follow(open, state, mapped.pos);
          },
        },
        props: {
          handleTextInput(view, from, to, text) {
            if (text !== "/" || !opensAt(view.state, from)) return false;
            view.dispatch(view.state.tr.insertText(text, from, to).setMeta(slashMenuKey, { type: "open", from } satisfies SlashMeta));
            return true;
          },
          handleKeyDown(view, event) {
            const open = slashMenuState(view.state);
            if (!open) return false;
            const shown = matchSlashEntries(open.query);
            const action = slashKey(
              event.key,
              { ctrl: event.ctrlKey, alt: event.altKey, meta: event.metaKey, shift: event.shiftKey },
              open.index,
              shown.length,
            );
            if (!action) return false;
            // The keys are the menu's: the panel around the editor must not see Escape.
            event.preventDefault();
            event.stopPropagation();
            if (action.kind === "move") moveSlashMenu(view, action.index);
            else if (action.kind === "close") closeSlashMenu(view);
            else pickSlashEntry(editor, shown[action.index], ctx);
            return true;
          },
          handleDOMEvents: {
            blur(view) {
              // Focus moving to the menu itself is a mouse-down there, which keeps the focus.
              closeSlashMenu(view);
              return false;
            },
          },
        },
      }),
    ];
  },
});
