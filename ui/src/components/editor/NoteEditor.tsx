// Loaded on demand: the side panel imports this module lazily, so TipTap stays out of the main bundle.
import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor } from "@tiptap/react";
import { useLayoutEffect, useRef, useState, type MutableRefObject } from "react";
import { useLatest } from "../../hooks/useLatest";
import { api } from "../../lib/api";
import { t } from "../../lib/i18n";
import { placeCaret, type Caret } from "./caret";
import { noteExtensions } from "./extensions";
import { FormatToolbar } from "./FormatToolbar";
import { NoteSource } from "./noteSource";
import { insertPicture, SlashMenu, type SlashContext } from "./slashMenu";
import { SlashMenuList } from "./SlashMenuList";

export interface NoteEditorProps {
  initial: string;
  onChange: (markdown: string) => void;
  onError: (error: string) => void;
  placeholder?: string;
  className?: string;
  /** Where the editor this one replaces had its caret (it had the focus): focus goes there. */
  caret?: Caret | null;
  /** Set to the editor while it is mounted. */
  editorRef?: MutableRefObject<Editor | null>;
}

async function storePictures(editor: Editor, files: File[], onError: (e: string) => void, pos?: number) {
  let at = pos;
  for (const file of files) {
    try {
      const link = await api.storeNoteImage(await file.arrayBuffer());
      if (editor.isDestroyed) return;
      // The next picture goes under this one (where the cursor now is), not before it at the drop point.
      insertPicture(editor, link, at);
      at = undefined;
    } catch (err) {
      onError(err instanceof Error ? err.message : String(err));
    }
  }
}

export default function NoteEditor({ initial, onChange, onError, placeholder, className, caret, editorRef: handleRef }: NoteEditorProps) {
  const changed = useLatest(onChange);
  const failed = useLatest(onError);
  // The handlers below run on user input, after the layout effect has stored the editor.
  const editorRef = useRef<Editor | null>(null);
  // The note's own text: blocks the user did not edit are written back exactly as they were, and
  // nothing is reported until the text differs from what was opened.
  const [source] = useState(() => new NoteSource(initial, noteExtensions("")));
  const reported = useRef(initial);
  const [slash] = useState<SlashContext>(() => ({ onError: (e) => failed(e) }));
  const editor = useEditor(
    {
      extensions: [...noteExtensions(placeholder ?? t("Jot something down…")), SlashMenu.configure(slash)],
      content: source.content(),
      immediatelyRender: true,
      editorProps: {
        attributes: { class: `note-md outline-none ${className ?? ""}`, "aria-label": t("Note") },
        handlePaste(_view, event) {
          const files = [...(event.clipboardData?.files ?? [])].filter((f) => f.type.startsWith("image/"));
          if (!files.length || !editorRef.current) return false;
          void storePictures(editorRef.current, files, failed);
          return true;
        },
        handleDrop(view, event) {
          const files = [...(event.dataTransfer?.files ?? [])].filter((f) => f.type.startsWith("image/"));
          if (!files.length || !editorRef.current) return false;
          event.preventDefault();
          event.stopPropagation();
          const at = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos;
          void storePictures(editorRef.current, files, failed, at);
          return true;
        },
      },
      onTransaction: ({ transaction }) => source.bindOnce(transaction.before),
      onCreate: ({ editor: ed }) => {
        source.bindOnce(ed.state.doc);
        if (!source.editable(ed.state.doc)) ed.setEditable(false);
      },
      onUpdate: ({ editor: ed }) => {
        const markdown = source.markdown(ed.state.doc);
        if (markdown === reported.current) return;
        reported.current = markdown;
        changed(markdown);
      },
    },
    [],
  );
  useLayoutEffect(() => {
    editorRef.current = editor;
    if (handleRef) handleRef.current = editor;
    return () => {
      if (handleRef?.current === editor) handleRef.current = null;
    };
  }, [editor, handleRef]);
  // Focus moves over in the same commit that mounts this editor, before any further key is handled.
  const startCaret = useRef(caret);
  useLayoutEffect(() => {
    if (startCaret.current) placeCaret(editor, startCaret.current);
  }, [editor]);
  return (
    <>
      <EditorContent editor={editor} />
      <SlashMenuList editor={editor} ctx={slash} />
      <FormatToolbar editor={editor} />
    </>
  );
}
