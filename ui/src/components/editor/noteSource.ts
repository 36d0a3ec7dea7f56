// A note's Markdown text kept as the user wrote it. The text is cut into its top-level blocks; the
// editor shows each block as nodes of its own, and writing the note back gives every block that was
// not edited its original text, byte for byte. Only edited or new blocks are written by the
// serialiser. Blocks the editor cannot show without losing something (HTML, comments, footnotes,
// math, reference links, anything unknown) become raw blocks holding their source text.
import { getSchema, Node as TiptapNode, resolveExtensions, type Extensions, type JSONContent } from "@tiptap/core";
import { MarkdownManager } from "@tiptap/markdown";
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import { Marked, marked, type Token, type Tokens } from "marked";
import { alignment, carryEdit, keepTableLayout, type Segment } from "../../lib/carryEdit";

export const MARKED_OPTIONS = { gfm: true, breaks: true } as const;
export const RAW_BLOCK = "rawMarkdown";

/** A block the editor shows as its source text: edited as plain text, written back as typed. */
export const RawMarkdown = TiptapNode.create({
  name: RAW_BLOCK,
  group: "block",
  content: "text*",
  marks: "",
  code: true,
  defining: true,
  parseHTML() {
    return [{ tag: "pre[data-raw-markdown]", preserveWhitespace: "full", priority: 60 }];
  },
  renderHTML() {
    return ["pre", { "data-raw-markdown": "", class: "note-raw", spellcheck: "false" }, 0];
  },
  renderMarkdown: (node: JSONContent) => (node.content ?? []).map((c) => c.text ?? "").join(""),
});

interface Binding {
  first: PMNode;
  bound: PMNode[][] | null;
  /** Per run of blocks ("first:last") edited: those blocks as the editor writes them, and where
   * that text stands in the note's own (the alignment costs the most; it never changes). */
  carries: Map<string, { before: string; align: Segment[] | null }>;
}

/**
 * A stretch of the note as written back: kept or carried blocks (`whole`: their text stands where
 * blocks `first` to `last` stood) or nodes written anew (`last`: the last block they replaced).
 */
interface Piece {
  text: string;
  first: number;
  last: number;
  whole: boolean;
  /** For a carried edit: other texts to try, in order, where this one reads otherwise. */
  others?: string[];
  /** For a carried edit: the same blocks written anew, used where no carried text reads alike. */
  written?: Piece;
}

interface Block {
  /** Where the block starts in the original note. */
  start: number;
  /** The block's text in the original note (no trailing line ends). */
  text: string;
  /** The white space after it, up to the next block (or the end of the note). */
  gap: string;
  /** Its nodes as the editor shows them. */
  nodes: JSONContent[];
}

const BLOCK_TYPES = new Set(["paragraph", "heading", "list", "blockquote", "code", "hr", "table"]);
// A footnote reference or definition: "[^label]".
const FOOTNOTE = /\[\^[^\]\s]+\]/;
// Display math, or inline math as "$x$": the opening "$" before a non-space, the closing one after a
// non-space and not before a digit (so "$5 and $6" stays money).
const MATH = /\$\$|(^|[^\\$])\$[^\s$](?:[^$\n]*[^\s$\\])?\$(?!\d)/;

function tokenChildren(t: Token): Token[] {
  const out: Token[] = [];
  const any = t as Token & { tokens?: Token[]; items?: Tokens.ListItem[]; header?: Tokens.TableCell[]; rows?: Tokens.TableCell[][] };
  if (any.tokens) out.push(...any.tokens);
  if (any.items) out.push(...any.items);
  if (any.header) for (const cell of any.header) out.push(...cell.tokens);
  if (any.rows) for (const row of any.rows) for (const cell of row) out.push(...cell.tokens);
  return out;
}

/** Whether the editor would lose or alter something of this block if it showed it as rich text. */
function needsRaw(t: Token): boolean {
  if (!BLOCK_TYPES.has(t.type)) return true;
  if (FOOTNOTE.test(t.raw) || MATH.test(t.raw)) return true;
  const walk = (tok: Token): boolean => {
    if (tok.type === "html" || tok.type === "tag" || tok.type === "def") return true;
    // A reference link ("[text][ref]", "[ref]") needs a definition the block does not hold.
    if ((tok.type === "link" || tok.type === "image") && !tok.raw.trimEnd().endsWith(")")) return true;
    return tokenChildren(tok).some(walk);
  };
  return tokenChildren(t).some(walk);
}

const rawNode = (text: string): JSONContent => ({ type: RAW_BLOCK, content: text ? [{ type: "text", text }] : [] });

/** Index in the original text of every index in the text with line ends made "\n". */
function lineEndMap(source: string): { norm: string; at: number[] } {
  const at: number[] = [];
  let norm = "";
  for (let i = 0; i < source.length; i++) {
    at.push(i);
    if (source[i] === "\r") {
      if (source[i + 1] === "\n") i++;
      norm += "\n";
    } else norm += source[i];
  }
  at.push(source.length);
  return { norm, at };
}

export class NoteSource {
  readonly manager: MarkdownManager;
  private readonly schema: Schema;
  private readonly source: string;
  private prefix = "";
  private blocks: Block[] = [];
  private eol: string;
  // Per editor (told apart by its schema, which every editor builds anew): the document it first
  // showed and its top-level nodes of each block (null when they could not be told). React may
  // create, drop and create again the editor of one mounting (TipTap destroys an editor whose
  // component has not mounted a moment after creating it), and ProseMirror compares node types by
  // identity: nodes of one editor are never equal to those of another, so a binding made on one
  // editor would have every block of the next one rewritten.
  private bindings = new WeakMap<Schema, Binding>();

  constructor(source: string, extensions: Extensions) {
    this.source = source;
    // A marked of its own: the manager registers its tokenizers on it, and on the shared one they
    // would pile up with every note opened.
    this.manager = new MarkdownManager({
      marked: new Marked() as unknown as typeof marked,
      markedOptions: MARKED_OPTIONS,
      extensions: resolveExtensions(extensions),
    });
    this.schema = getSchema(extensions);
    this.eol = source.includes("\r\n") ? "\r\n" : "\n";
    this.split();
  }

  private split() {
    const { norm, at } = lineEndMap(this.source);
    const original = (from: number, to: number) => this.source.slice(at[from], at[to]);
    let tokens: Token[];
    try {
      tokens = marked.lexer(norm, { ...MARKED_OPTIONS });
    } catch {
      tokens = [];
    }
    // Every token's text, in order, must make up the note; where it does not, the rest of the note
    // is kept as one raw block.
    let pos = 0;
    let rest: number | null = null;
    for (const tok of tokens) {
      if (!tok.raw || !norm.startsWith(tok.raw, pos)) {
        rest = pos;
        break;
      }
      const start = pos;
      pos += tok.raw.length;
      if (!tok.raw.trim()) {
        if (this.blocks.length) this.blocks.at(-1)!.gap += original(start, pos);
        continue;
      }
      const body = tok.raw.replace(/\n+$/, "");
      if (!this.blocks.length) this.prefix = original(0, start);
      this.blocks.push({
        start: at[start],
        text: original(start, start + body.length),
        gap: original(start + body.length, pos),
        nodes: this.nodesOf(tok, body),
      });
    }
    if (rest === null && pos < norm.length) rest = pos;
    if (rest !== null) {
      const from = rest + norm.slice(rest).match(/^(?:[ \t]*\n)*/)![0].length;
      const body = norm.slice(from).replace(/\n+$/, "");
      if (this.blocks.length) this.blocks.at(-1)!.gap += original(rest, from);
      else this.prefix = original(0, from);
      if (body.trim())
        this.blocks.push({
          start: at[from],
          text: original(from, from + body.length),
          gap: original(from + body.length, norm.length),
          nodes: [rawNode(body)],
        });
      else if (this.blocks.length) this.blocks.at(-1)!.gap += original(from, norm.length);
      else this.prefix = this.source;
    }
    if (!this.blocks.length) this.prefix = this.source;
  }

  private nodesOf(tok: Token, body: string): JSONContent[] {
    if (needsRaw(tok)) return [rawNode(body)];
    try {
      const nodes = this.manager.parse(body).content ?? [];
      // Nodes the schema refuses (a picture inside a list item or a table cell) would be dropped.
      for (const node of nodes) this.schema.nodeFromJSON(node).check();
      // Shown as rich text only when writing it and reading it again gives the same nodes.
      const again = this.manager.parse(this.manager.serialize({ type: "doc", content: nodes })).content ?? [];
      const doc = (content: JSONContent[]) => this.schema.nodeFromJSON({ type: "doc", content });
      if (nodes.length && doc(again).eq(doc(nodes))) return nodes;
    } catch {
      // falls through to a raw block
    }
    return [rawNode(body)];
  }

  /** The document the editor opens with. */
  content(): JSONContent {
    const content = this.blocks.flatMap((b) => b.nodes);
    return { type: "doc", content: content.length ? content : [{ type: "paragraph" }] };
  }

  /** False when the editor's first document did not show the blocks as given: edits cannot be saved. */
  editable(doc: PMNode): boolean {
    return this.bindings.get(doc.type.schema)?.bound !== null;
  }

  /** Remembers which of the editor's nodes show which block, given the document it first showed. */
  bindOnce(doc: PMNode) {
    if (this.bindings.has(doc.type.schema)) return;
    const children: PMNode[] = [];
    doc.forEach((n) => children.push(n));
    const counts = this.blocks.map((b) => b.nodes.length);
    // A note without blocks opens as one empty paragraph of the editor's own.
    if (this.blocks.length && counts.reduce((a, b) => a + b, 0) !== children.length) {
      this.bindings.set(doc.type.schema, { first: doc, bound: null, carries: new Map() });
      return;
    }
    let i = 0;
    this.bindings.set(doc.type.schema, { first: doc, bound: counts.map((n) => children.slice(i, (i += n))), carries: new Map() });
  }

  /** The note's text for this document: unedited blocks as they were, the rest serialised. */
  markdown(doc: PMNode): string {
    const binding = this.bindings.get(doc.type.schema);
    // A document of an editor that never showed the note as opened has no edit of the user's.
    if (!binding || doc.eq(binding.first)) return this.source;
    const children: PMNode[] = [];
    doc.forEach((n) => children.push(n));
    const bound = binding.bound;
    if (!bound) return this.source;

    const firstOf = new Map<PMNode, number>();
    bound.forEach((nodes, b) => nodes.length && !firstOf.has(nodes[0]) && firstOf.set(nodes[0], b));

    const pieces: Piece[] = [];
    let lastKept = -1;
    let fresh: PMNode[] = [];
    const flush = (upTo: number) => {
      const text = fresh.length ? this.serialize(fresh) : "";
      const first = lastKept + 1;
      const last = upTo - 1;
      // A new block takes the place (and the spacing) of the last block it replaced; in place of
      // blocks it replaced, the edit is carried over to their text as the note has it.
      if (text) {
        const written: Piece = { text, first: -1, last: last >= first ? last : -1, whole: false };
        const [carried, ...others] = last >= first ? this.carried(first, last, binding, text) : [];
        pieces.push(carried ? { text: carried, first, last, whole: true, others, written } : written);
      }
      fresh = [];
    };
    for (let i = 0; i < children.length;) {
      // The block's own nodes, or nodes equal to them (some steps rebuild a node they do not change).
      const holds = (b: number) => b > lastKept && bound[b].every((n, k) => children[i + k] === n || !!children[i + k]?.eq(n));
      let b = firstOf.get(children[i]);
      if (b === undefined || !holds(b)) b = lastKept + 1 < bound.length && holds(lastKept + 1) ? lastKept + 1 : undefined;
      if (b !== undefined) {
        flush(b);
        pieces.push({ text: this.blocks[b].text, first: b, last: b, whole: true });
        lastKept = b;
        i += bound[b].length;
      } else fresh.push(children[i++]);
    }
    flush(this.blocks.length);

    // A carried edit stays only where the note reads as it would with the block written anew,
    // together with its neighbours (the spacing between them may decide what they are).
    pieces.forEach((p, k) => {
      if (!p.written) return;
      const around = (q: Piece) =>
        (k > 0 ? pieces[k - 1].text + this.gap(pieces[k - 1], q) : "") +
        q.text +
        (k + 1 < pieces.length ? this.gap(q, pieces[k + 1]) + pieces[k + 1].text : "");
      const anew = around(p.written);
      const text = [p.text, ...(p.others ?? [])].find((t) => this.readsAlike(around({ ...p, text: t }), anew));
      pieces[k] = text === undefined ? p.written : { ...p, text };
    });

    const lastBlock = this.blocks.length - 1;
    const tail = lastBlock >= 0 ? this.blocks[lastBlock].gap : "";
    let out = this.prefix;
    pieces.forEach((p, k) => (out += p.text + (k === pieces.length - 1 ? tail : this.gap(p, pieces[k + 1]))));
    return out;
  }

  /** The white space written between two pieces of the note. */
  private gap(p: Piece, next: Piece): string {
    const gap = p.last >= 0 && p.last !== this.blocks.length - 1 ? this.blocks[p.last].gap : "";
    // The original spacing stays where it still separates the same two blocks, or where it is a
    // blank line; anything else gets one blank line.
    if (p.whole && next.whole && next.first === p.last + 1) return gap;
    return (gap.match(/\n/g)?.length ?? 0) >= 2 ? gap : this.eol + this.eol;
  }

  /**
   * Blocks `first` to `last` as the note has them, with the edit that made `written` of them: the
   * texts to try, best first (none when the edit cannot be carried over).
   */
  private carried(first: number, last: number, binding: Binding, written: string): string[] {
    const source = this.source.slice(this.blocks[first].start, this.blocks[last].start + this.blocks[last].text.length);
    const key = `${first}:${last}`;
    let run = binding.carries.get(key);
    if (!run) {
      const before = this.serialize(binding.bound!.slice(first, last + 1).flat());
      run = { before, align: before === source ? [] : alignment(before, source) };
      binding.carries.set(key, run);
    }
    const carried = carryEdit(run.before, written, source, run.align);
    if (!carried) return [];
    const layout = keepTableLayout(carried, source);
    return layout ? [layout, carried] : [carried];
  }

  /** Whether two texts give the editor the same document (false when either cannot be read). */
  private readsAlike(a: string, b: string): boolean {
    if (a === b) return true;
    try {
      const read = (text: string) => this.schema.nodeFromJSON(this.manager.parse(text.replace(/\r\n?/g, "\n")));
      return read(a).eq(read(b));
    } catch {
      return false;
    }
  }

  private serialize(nodes: PMNode[]): string {
    const text = this.manager.serialize({ type: "doc", content: nodes.map((n) => n.toJSON() as JSONContent) });
    const trimmed = text.replace(/^\n+/, "").replace(/\n+$/, "");
    return this.eol === "\n" ? trimmed : trimmed.replace(/\r?\n/g, this.eol);
  }
}
