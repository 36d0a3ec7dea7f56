import { FileText, Image, Link, StickyNote } from "lucide-react";
import { t } from "../lib/i18n";

const TILES = [Link, Image, FileText, StickyNote];

export function DropOverlay() {
  return (
    <div className="pointer-events-none fixed inset-3 z-[370] grid place-items-center rounded-3xl border-2 border-dashed border-indigo-500 bg-indigo-500/8 backdrop-blur-sm">
      <div className="flex flex-col items-center gap-5 text-center">
        <div className="flex gap-3">
          {TILES.map((Icon, i) => (
            <div
              key={i}
              className="bob grid size-14 place-items-center rounded-2xl bg-white/80 text-indigo-500 shadow-lg dark:bg-neutral-900/80"
              style={{ animationDelay: `${i * 200}ms` }}
            >
              <Icon size={24} aria-hidden />
            </div>
          ))}
        </div>
        <div>
          <p className="font-serif text-title">{t("Drop to save")}</p>
          <p className="text-body text-neutral-500 dark:text-neutral-400">{t("Links, images, PDFs and text")}</p>
        </div>
      </div>
    </div>
  );
}
