import {
  ArrowLeftRight,
  Bookmark,
  BookmarkCheck,
  BookmarkPlus,
  CheckCheck,
  CircleAlert,
  CircleCheck,
  Copy,
  CopyCheck,
  Download,
  FileText,
  FolderOpen,
  FolderPlus,
  Highlighter,
  Image,
  Languages,
  Layers,
  LayoutGrid,
  Link,
  Link2Off,
  Maximize2,
  Network,
  Quote,
  RefreshCw,
  Sparkles,
  StickyNote,
  Tags,
  Trash2,
  Undo2,
  Upload,
  type LucideIcon,
  Keyboard,
  Settings2,
  WandSparkles,
  Archive,
  Braces,
  Folder,
  FolderInput,
  Glasses,
  Hash,
  Library,
  Palette,
  PenLine,
  Rows3,
  Star,
} from "lucide-react";
import type { SVGProps } from "react";
import { kindOf } from "../lib/filter";
import { LogoMark } from "./LogoMark";

// The lib layer names icons by their lucide names; this maps a name to its drawing.
const ICONS: Record<string, LucideIcon> = {
  "layout-grid": LayoutGrid,
  bookmark: Bookmark,
  quote: Quote,
  "sticky-note": StickyNote,
  image: Image,
  "file-text": FileText,
  "circle-check": CircleCheck,
  "copy-check": CopyCheck,
  "refresh-cw": RefreshCw,
  sparkles: Sparkles,
  "circle-alert": CircleAlert,
  languages: Languages,
  "maximize-2": Maximize2,
  layers: Layers,
  "arrow-left-right": ArrowLeftRight,
  link: Link,
  trash: Trash2,
  "undo-2": Undo2,
  "bookmark-plus": BookmarkPlus,
  "bookmark-check": BookmarkCheck,
  "check-check": CheckCheck,
  copy: Copy,
  "folder-plus": FolderPlus,
  "folder-open": FolderOpen,
  download: Download,
  upload: Upload,
  highlighter: Highlighter,
  tags: Tags,
  wand: WandSparkles,
  keyboard: Keyboard,
  "settings-2": Settings2,
  network: Network,
  "link-2-off": Link2Off,
  archive: Archive,
  braces: Braces,
  folder: Folder,
  "folder-input": FolderInput,
  glasses: Glasses,
  hash: Hash,
  library: Library,
  palette: Palette,
  "pen-line": PenLine,
  "rows-3": Rows3,
  star: Star,
};

// Full class names so the stylesheet build sees them.
const ICON_COLORS: Record<string, string> = {
  indigo: "text-indigo-500",
  sky: "text-sky-500",
  amber: "text-amber-500",
  emerald: "text-emerald-500",
  fuchsia: "text-fuchsia-500",
  rose: "text-rose-500",
  violet: "text-violet-500",
};

/** The text colour class of a palette colour name; grey when it has none. */
export function iconColor(color: string | undefined): string {
  return (color && ICON_COLORS[color]) || "text-neutral-400";
}

// Full class names so the stylesheet build sees them.
const TINTS: Record<string, string> = {
  indigo: "bg-indigo-500/15 text-indigo-500",
  sky: "bg-sky-500/15 text-sky-500",
  amber: "bg-amber-500/15 text-amber-500",
  emerald: "bg-emerald-500/15 text-emerald-500",
  fuchsia: "bg-fuchsia-500/15 text-fuchsia-500",
  rose: "bg-rose-500/15 text-rose-500",
};

/** Text colour and tint of an item kind. */
export function kindTint(kind: string): string {
  return TINTS[kindOf(kind).color] ?? TINTS.indigo;
}

// Words on the tint: the 500 shades read under 3:1 there in a light look.
const LABEL_TINTS: Record<string, string> = {
  indigo: "bg-indigo-500/15 text-indigo-700 dark:text-indigo-300",
  sky: "bg-sky-500/15 text-sky-800 dark:text-sky-300",
  amber: "bg-amber-500/15 text-amber-800 dark:text-amber-300",
  emerald: "bg-emerald-500/15 text-emerald-800 dark:text-emerald-300",
  fuchsia: "bg-fuchsia-500/15 text-fuchsia-800 dark:text-fuchsia-300",
  rose: "bg-rose-500/15 text-rose-800 dark:text-rose-300",
};

/** The tint of an item kind with text colours that read on it, for its name. */
export function kindLabelTint(kind: string): string {
  return LABEL_TINTS[kindOf(kind).color] ?? LABEL_TINTS.indigo;
}

export function kindLucide(kind: string): LucideIcon {
  return ICONS[kindOf(kind).icon] ?? LayoutGrid;
}

/** The lucide drawing of an item kind (the layout grid for an unknown one). */
export function KindIcon({ kind, size = 16, className }: { kind: string; size?: number; className?: string }) {
  return <NamedIcon name={kindOf(kind).icon} size={size} className={className} />;
}

export function NamedIcon({ name, size = 16, ...rest }: { name: string; size?: number } & SVGProps<SVGSVGElement>) {
  if (name === "logo") return <LogoMark size={size} />;
  const Icon = ICONS[name] ?? CircleCheck;
  return <Icon size={size} aria-hidden {...(rest as object)} />;
}
