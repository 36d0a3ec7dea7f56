import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import {
  Code2,
  Heading1,
  Heading2,
  Heading3,
  Image,
  List,
  ListOrdered,
  ListTodo,
  Minus,
  Pilcrow,
  Table,
  TextQuote,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { t } from "../../lib/i18n";
import {
  entryHint,
  MENU_MAX_HEIGHT,
  MENU_WIDTH,
  matchSlashEntries,
  moveSlashMenu,
  pickSlashEntry,
  slashMenuPlacement,
  slashMenuState,
  type SlashContext,
} from "./slashMenu";

const ICONS: Record<string, LucideIcon> = {
  text: Pilcrow,
  h1: Heading1,
  h2: Heading2,
  h3: Heading3,
  todo: ListTodo,
  bullets: List,
  numbers: ListOrdered,
  quote: TextQuote,
  code: Code2,
  divider: Minus,
  table: Table,
  picture: Image,
};

/** The "/" menu of a note editor, drawn at the caret while the editor's menu state is open. */
export function SlashMenuList({ editor, ctx }: { editor: Editor; ctx: SlashContext }) {
  const open = useEditorState({ editor, selector: ({ editor: ed }) => (ed ? slashMenuState(ed.state) : null) });
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const options = useRef<(HTMLElement | null)[]>([]);
  const from = open?.from;

  useLayoutEffect(() => {
    if (from === undefined) return;
    const measure = () => {
      try {
        const caret = editor.view.coordsAtPos(from);
        setPlace(slashMenuPlacement(caret, { width: window.innerWidth, height: window.innerHeight }));
      } catch {
        // No layout to measure (a view being torn down): keep the last place.
      }
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [editor, from, open?.query]);

  useEffect(() => {
    if (open) options.current[open.index]?.scrollIntoView?.({ block: "nearest" });
  }, [open]);

  if (!open) return null;
  const shown = matchSlashEntries(open.query);
  return createPortal(
    <div
      role="listbox"
      aria-label={t("Add a block")}
      // The editor keeps the focus: the menu is driven by the keys typed there.
      onMouseDown={(e) => e.preventDefault()}
      style={{ ...(place ?? { left: 0, top: 0 }), width: MENU_WIDTH, maxHeight: MENU_MAX_HEIGHT, visibility: place ? "visible" : "hidden" }}
      className="t-panel pop-in fixed z-[360] overflow-y-auto rounded-popover bg-white/95 p-1 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
    >
      {shown.length === 0 ? (
        <div className="px-2.5 py-1.5 text-label opacity-60">{t("Nothing by that name")}</div>
      ) : (
        shown.map((entry, i) => {
          const Icon = ICONS[entry.id] ?? Pilcrow;
          const active = i === open.index;
          return (
            <div
              key={entry.id}
              ref={(el) => {
                options.current[i] = el;
              }}
              role="option"
              aria-selected={active}
              onMouseEnter={() => !active && moveSlashMenu(editor.view, i)}
              onClick={() => pickSlashEntry(editor, entry, ctx)}
              className={`flex cursor-default items-center gap-2.5 rounded-item px-2.5 py-1.5 ${active ? "bg-black/6 dark:bg-white/10" : ""}`}
            >
              <span className="grid size-7 shrink-0 place-items-center rounded-md bg-black/5 dark:bg-white/10">
                <Icon size={15} aria-hidden className="opacity-80" />
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-label font-medium">{t(entry.label)}</span>
                <span className="block truncate text-caption opacity-55">{entryHint(entry)}</span>
              </span>
            </div>
          );
        })
      )}
    </div>,
    document.body,
  );
}
