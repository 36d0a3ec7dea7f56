// Note editors without a page around them, opened the way the side panel's editor opens a note.
import { Editor, type Extensions } from "@tiptap/core";
import { noteExtensions } from "../components/editor/extensions";
import { NoteSource } from "../components/editor/noteSource";

const opened: Editor[] = [];

/** Opens `markdown`; `text()` is the note's text as the editor would write it now. */
export function openNote(markdown: string, extensions: Extensions = noteExtensions("")) {
  const source = new NoteSource(markdown, extensions);
  const editor = new Editor({ extensions, content: source.content() });
  source.bindOnce(editor.state.doc);
  opened.push(editor);
  return { editor, text: () => source.markdown(editor.state.doc) };
}

/** Destroys every editor `openNote` opened (for afterEach). */
export function closeNotes() {
  opened.splice(0).forEach((e) => e.destroy());
}

/** Types text as the page's input reaches the editor: each character through its input handlers. */
export function typeText(editor: Editor, text: string) {
  const { view } = editor;
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const insert = () => view.state.tr.insertText(ch, from, to);
    if (!view.someProp("handleTextInput", (f) => f(view, from, to, ch, insert))) view.dispatch(insert());
  }
}
