import { Ellipsis, Hash, LoaderCircle, Settings, Trash2 } from "lucide-react";
import { t } from "../lib/i18n";
import { LogoMark } from "./LogoMark";
import { IconButton } from "./ui/Button";

export interface RailProps {
  onHome: () => void;
  /** Each page button shows only when its page exists (a handler is given). */
  onTags?: () => void;
  tagsOpen?: boolean;
  onTrash?: () => void;
  trashOpen?: boolean;
  trashCount?: number;
  onSettings?: () => void;
  settingsOpen?: boolean;
  onMore?: (anchor: HTMLElement) => void;
  linkProgress?: string;
}

export function Rail(p: RailProps) {
  return (
    <nav data-drag-region className="flex w-16 shrink-0 flex-col items-center pt-[79px] pb-4">
      <button
        type="button"
        onClick={p.onHome}
        aria-label={t("pebblenook: show everything")}
        title={t("Everything")}
        className="focus-ring group grid size-11 place-items-center rounded-full text-[var(--brand)]"
      >
        <LogoMark size={28} className="transition-transform duration-500 ease-spring group-hover:-rotate-12" />
      </button>
      <div className="flex-1" />
      <div className="flex flex-col items-center gap-1.5">
        {p.onTags && <IconButton label={t("Tags")} icon={Hash} pressed={!!p.tagsOpen} onClick={p.onTags} />}
        {p.onTrash && (
          <IconButton
            label={p.trashCount ? t("Trash ({count})", { count: p.trashCount }) : t("Trash")}
            icon={Trash2}
            pressed={!!p.trashOpen}
            onClick={p.onTrash}
          />
        )}
        {p.onSettings && <IconButton label={t("Settings (Ctrl+,)")} icon={Settings} pressed={!!p.settingsOpen} onClick={p.onSettings} />}
        {p.onMore &&
          (p.linkProgress ? (
            <IconButton
              label={t("Checking your saved links {progress}", { progress: p.linkProgress })}
              icon={LoaderCircle}
              iconClassName="animate-spin"
              onClick={(e) => p.onMore?.(e.currentTarget)}
            />
          ) : (
            <IconButton
              label={t("More: import, export, links, rules, library folder")}
              icon={Ellipsis}
              onClick={(e) => p.onMore?.(e.currentTarget)}
            />
          ))}
      </div>
    </nav>
  );
}
