import { computePosition, flip, offset, shift } from "@floating-ui/dom";
import { posToDOMRect, type Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import {
  BetweenHorizontalStart,
  BetweenVerticalStart,
  Bold,
  Code,
  Heading1,
  Heading2,
  Highlighter,
  Italic,
  Link,
  ListTodo,
  Strikethrough,
  Trash2,
  type LucideIcon,
} from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { t } from "../../lib/i18n";
import { Button, IconButton } from "../ui/Button";
import { applyLink, toolbarMode } from "./formatToolbar";

function Separator() {
  return <div role="separator" aria-orientation="vertical" className="mx-1 h-5 w-px bg-black/10 dark:bg-white/15" />;
}

/** The floating bar over selected text (and in tables) of a note editor. */
export function FormatToolbar({ editor }: { editor: Editor }) {
  const bar = useRef<HTMLDivElement>(null);
  const [linking, setLinking] = useState<string | null>(null);
  const [pos, setPos] = useState<{ x: number; y: number } | null>(null);
  const s = useEditorState({
    editor,
    selector: ({ editor: ed }) => {
      if (!ed) return null;
      const { from, to } = ed.state.selection;
      return {
        mode: toolbarMode(ed.state, ed.isEditable),
        focused: ed.isFocused,
        from,
        to,
        bold: ed.isActive("bold"),
        italic: ed.isActive("italic"),
        strike: ed.isActive("strike"),
        highlight: ed.isActive("highlight"),
        code: ed.isActive("code"),
        link: ed.isActive("link"),
        h1: ed.isActive("heading", { level: 1 }),
        h2: ed.isActive("heading", { level: 2 }),
        todo: ed.isActive("taskList"),
      };
    },
  });
  const linkOpen = linking !== null;
  const shown = !!s?.mode && (s.focused || linkOpen);
  const from = s?.from ?? 0;
  const to = s?.to ?? 0;

  useLayoutEffect(() => {
    const el = bar.current;
    if (!shown || !el) return;
    const reference = { getBoundingClientRect: () => posToDOMRect(editor.view, from, to) };
    const place = () => {
      try {
        computePosition(reference, el, {
          placement: "top",
          strategy: "fixed",
          middleware: [offset(8), flip(), shift({ padding: 8 })],
        }).then(
          ({ x, y }) => setPos({ x, y }),
          () => {},
        );
      } catch {
        // No layout to measure (a view being torn down).
      }
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [editor, shown, from, to, linkOpen]);

  if (!shown || !s?.mode) return null;

  const closeLink = () => {
    setLinking(null);
    // Straight back to the text (the focus command waits a frame, and the bar would blink).
    if (!editor.isDestroyed) editor.view.focus();
  };
  const icon = (label: string, Icon: LucideIcon, pressed: boolean, run: () => void) => (
    <IconButton label={label} icon={Icon} size="sm" pressed={pressed} onClick={run} />
  );
  const chain = () => editor.chain().focus();

  return createPortal(
    <div
      ref={bar}
      role="toolbar"
      // A press on the bar between its buttons keeps the selection too; only the link field takes the focus.
      onMouseDown={(e) => e.target instanceof HTMLInputElement || e.preventDefault()}
      style={{ left: pos?.x ?? 0, top: pos?.y ?? 0, visibility: pos ? "visible" : "hidden" }}
      className="t-panel fixed z-[350] flex items-center gap-0.5 rounded-full bg-white/95 p-1 shadow-xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
    >
      {linking !== null ? (
        <input
          autoFocus
          value={linking}
          aria-label={t("Link address")}
          placeholder={t("Paste a link, Enter to apply")}
          onChange={(e) => setLinking(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              applyLink(editor, linking);
              closeLink();
            } else if (e.key === "Escape") {
              // Closes the field only: the panel around the editor stays open.
              e.preventDefault();
              e.stopPropagation();
              closeLink();
            }
          }}
          onBlur={() => setLinking(null)}
          className="t-field h-7 w-64 px-3"
        />
      ) : (
        <>
          {s.mode.text && (
            <>
              {icon(t("Bold (Ctrl+B)"), Bold, s.bold, () => chain().toggleBold().run())}
              {icon(t("Italic (Ctrl+I)"), Italic, s.italic, () => chain().toggleItalic().run())}
              {icon(t("Strikethrough"), Strikethrough, s.strike, () => chain().toggleStrike().run())}
              {icon(t("Highlight (==text==)"), Highlighter, s.highlight, () => chain().toggleHighlight().run())}
              {icon(t("Code"), Code, s.code, () => chain().toggleCode().run())}
              {icon(t("Link"), Link, s.link, () => setLinking(String(editor.getAttributes("link").href ?? "")))}
              <Separator />
              {icon(t("Heading"), Heading1, s.h1, () => chain().toggleHeading({ level: 1 }).run())}
              {icon(t("Subheading"), Heading2, s.h2, () => chain().toggleHeading({ level: 2 }).run())}
              {icon(t("Turn into to-dos"), ListTodo, s.todo, () => chain().toggleTaskList().run())}
            </>
          )}
          {s.mode.table && (
            <>
              {s.mode.text && <Separator />}
              {icon(t("Add a row below"), BetweenHorizontalStart, false, () => chain().addRowAfter().run())}
              {icon(t("Add a column to the right"), BetweenVerticalStart, false, () => chain().addColumnAfter().run())}
              <Button variant="ghost" size="sm" onClick={() => chain().deleteRow().run()}>
                {t("Remove row")}
              </Button>
              <Button variant="ghost" size="sm" onClick={() => chain().deleteColumn().run()}>
                {t("Remove column")}
              </Button>
              <IconButton
                label={t("Delete the table")}
                icon={Trash2}
                size="sm"

                onClick={() => chain().deleteTable().run()}
                className="text-rose-600 dark:text-rose-400"
              />
            </>
          )}
        </>
      )}
    </div>,
    document.body,
  );
}
