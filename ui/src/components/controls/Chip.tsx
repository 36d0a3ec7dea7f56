import { X, type LucideIcon } from "lucide-react";
import { t } from "../../lib/i18n";

export interface ChipProps {
  label: string;
  color?: string;
  icon?: LucideIcon;
  selected?: boolean;
  onPress?: () => void;
  onRemove?: () => void;
  title?: string;
  /** keeps the focus where it is (suggestion chips under a search box) */
  keepFocus?: boolean;
}

/** A 28 px pill; with a press action a toggle button, with a remove action a small round close. */
export function Chip({ label, color, icon: Icon, selected, onPress, onRemove, title, keepFocus }: ChipProps) {
  const body = (
    <>
      {color && <span className="size-2.5 shrink-0 rounded-full ring-1 ring-black/10" style={{ background: color }} />}
      {Icon && <Icon size={14} aria-hidden className="shrink-0" />}
      <span className="min-w-0 truncate">{label}</span>
    </>
  );
  const tone = selected
    ? "bg-neutral-900 text-white dark:bg-neutral-50 dark:text-neutral-900"
    : "bg-black/5 text-neutral-700 hover:bg-black/10 dark:bg-white/10 dark:text-neutral-200 dark:hover:bg-white/15";
  const base = `inline-flex h-7 max-w-full items-center gap-1.5 rounded-full text-label font-medium transition-colors ${tone}`;
  if (onPress) {
    return (
      <button
        type="button"
        aria-pressed={!!selected}
        title={title}
        onMouseDown={keepFocus ? (e) => e.preventDefault() : undefined}
        onClick={onPress}
        className={`focus-ring px-3 ${base}`}
      >
        {body}
      </button>
    );
  }
  return (
    <span title={title} className={`${base} pl-3 ${onRemove ? "pr-1" : "pr-3"}`}>
      {body}
      {onRemove && (
        <button
          type="button"
          aria-label={t("Remove {label}", { label })}
          title={t("Remove {label}", { label })}
          onClick={onRemove}
          className="focus-ring grid size-5 shrink-0 place-items-center rounded-full hover:bg-black/10 dark:hover:bg-white/15"
        >
          <X size={12} aria-hidden />
        </button>
      )}
    </span>
  );
}
