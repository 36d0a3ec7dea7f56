import { ClipboardPaste, Download, Image, Keyboard, Link, Puzzle, Quote, StickyNote, Zap } from "lucide-react";
import { t } from "../../lib/i18n";
import { LogoMark } from "../LogoMark";
import { Button } from "../ui/Button";

const TILES = [
  { Icon: Link, cls: "bg-sky-500/15 text-sky-500" },
  { Icon: Quote, cls: "bg-amber-500/15 text-amber-500" },
  { Icon: Image, cls: "bg-fuchsia-500/15 text-fuchsia-500" },
  { Icon: StickyNote, cls: "bg-emerald-500/15 text-emerald-500" },
];

const TIPS = [
  { Icon: Puzzle, title: "Add the browser extension", line: "Save pages, articles, quotes and images in one click" },
  { Icon: ClipboardPaste, title: "Paste or drop anything here", line: "Links, images and text are saved instantly" },
  { Icon: Zap, title: "Press Alt+Shift+L from any app", line: "Jumps here with a fresh note ready" },
  { Icon: Download, title: "Import your old bookmarks", line: "Browser, Pocket, Raindrop or Instapaper" },
];

export function WelcomeEmptyState() {
  return (
    <div className="mx-auto flex max-w-xl flex-col items-center py-16 text-center">
      <div className="flex gap-3">
        {TILES.map(({ Icon, cls }, i) => (
          <span key={i} className={`bob grid size-12 place-items-center rounded-2xl ${cls}`} style={{ animationDelay: `${i * 300}ms` }}>
            <Icon size={20} aria-hidden />
          </span>
        ))}
      </div>
      <h2 className="mt-6 font-serif text-title">{t("Your second brain starts here")}</h2>
      <p className="mt-2 text-body text-neutral-500">{t("Everything stays on this computer, in a folder you own.")}</p>
      <ul className="mt-8 grid w-full gap-3 text-left sm:grid-cols-2">
        {TIPS.map(({ Icon, title, line }) => (
          <li key={title} className="flex gap-3 rounded-xl bg-black/4 p-3 dark:bg-white/5">
            <Icon size={18} aria-hidden className="mt-0.5 shrink-0 text-indigo-500" />
            <span>
              <span className="block text-body font-semibold">{t(title)}</span>
              <span className="block text-label text-neutral-500">{t(line)}</span>
            </span>
          </li>
        ))}
      </ul>
      <p className="mt-8 flex items-center gap-2 text-label text-neutral-500">
        <Keyboard size={16} aria-hidden />
        {t("Press ? for keyboard shortcuts")}
      </p>
    </div>
  );
}

/** A little burrow with the logo mark peeking out of it. */
export function BurrowArt({ ears }: { ears?: boolean }) {
  return (
    <svg viewBox="0 0 200 60" height={96} aria-hidden className="text-neutral-400">
      <defs>
        <clipPath id="burrow-ground">
          <rect x="0" y="0" width="200" height="48" />
        </clipPath>
      </defs>
      <path d="M10 48h180" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
      <path d="M70 48c8-9 52-9 60 0" fill="currentColor" opacity=".18" />
      <ellipse cx="100" cy="48" rx="16" ry="3" fill="currentColor" opacity=".45" />
      <path
        className="burrow-trail"
        d="M20 47c20-10 30 6 50-4"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeDasharray=".5 7"
        strokeLinecap="round"
      />
      <g clipPath="url(#burrow-ground)">
        <g className={ears ? "burrow-peek ears" : "burrow-peek"} style={{ color: "var(--brand)" }}>
          <foreignObject x="83.5" y="6" width="33" height="42">
            <LogoMark size={33} />
          </foreignObject>
        </g>
      </g>
    </svg>
  );
}

export function EmptyState({
  title,
  subtitle,
  action,
  ears,
}: {
  title: string;
  subtitle?: string;
  action?: { label: string; run: () => void };
  ears?: boolean;
}) {
  return (
    <div className="flex flex-col items-center gap-2 py-16 text-center">
      <BurrowArt ears={ears} />
      <h2 className="font-serif text-title">{title}</h2>
      {subtitle && <p className="max-w-md text-body text-neutral-500">{subtitle}</p>}
      {action && (
        <Button size="sm" className="mt-2" onClick={action.run}>
          {action.label}
        </Button>
      )}
    </div>
  );
}
