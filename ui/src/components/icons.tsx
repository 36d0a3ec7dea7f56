import {
  ArrowLeftRight, Bookmark, CircleAlert, CircleCheck, CopyCheck, FileText, Image, Languages, Layers, LayoutGrid,
  Link, Maximize2, Quote, RefreshCw, Sparkles, StickyNote, type LucideIcon,
} from "lucide-react";
import type { SVGProps } from "react";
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
};

export function NamedIcon({ name, size = 16, ...rest }: { name: string; size?: number } & SVGProps<SVGSVGElement>) {
  if (name === "logo") return <LogoMark size={size} />;
  const Icon = ICONS[name] ?? CircleCheck;
  return <Icon size={size} aria-hidden {...(rest as object)} />;
}
