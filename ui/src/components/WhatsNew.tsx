import { X } from "lucide-react";
import { t } from "../lib/i18n";
import type { WhatsNewNote } from "../lib/versions";
import { NamedIcon } from "./icons";
import { LogoMark } from "./LogoMark";
import { Button, IconButton } from "./ui/Button";

/** A card in the corner; never taller than the window below the caption buttons: in a small window its notes scroll. */
export function WhatsNew({ version, notes, onClose }: { version: string; notes: WhatsNewNote[]; onClose: () => void }) {
  return (
    <section
      aria-label={t("What's new in {version}", { version })}
      className="t-panel rise fixed bottom-6 left-20 z-40 flex max-h-[calc(100vh-5rem)] w-[22rem] max-w-[calc(100vw-6rem)] flex-col rounded-popover bg-white/95 p-4 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
    >
      <div className="flex items-center gap-2">
        <LogoMark size={22} className="text-[var(--brand)]" />
        <h2 className="flex-1 font-serif text-lead font-semibold">{t("What's new in {version}", { version })}</h2>
        <IconButton label={t("Close")} icon={X} size="sm" onClick={onClose} />
      </div>
      <ul className="mt-3 flex min-h-0 flex-col gap-2.5 overflow-y-auto">
        {notes.map((n, i) => (
          <li key={n.text} className="rise flex gap-3 text-body" style={{ animationDelay: `${150 + 70 * i}ms` }}>
            <span className="mt-0.5 grid size-6 shrink-0 place-items-center rounded-full bg-indigo-500/15 text-indigo-500">
              <NamedIcon name={n.icon} size={14} />
            </span>
            <span>{t(n.text)}</span>
          </li>
        ))}
      </ul>
      <div className="mt-4 flex shrink-0 justify-end">
        <Button variant="primary" size="sm" onClick={onClose}>
          {t("Got it")}
        </Button>
      </div>
    </section>
  );
}
