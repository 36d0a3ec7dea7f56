import type { LucideIcon } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import { stepIndex } from "../../lib/controls";

export interface Segment<T extends string> {
  value: T;
  label: string;
  icon?: LucideIcon;
}

/** A radio group; arrows move the choice with wrap-around; only the chosen segment is tabbable. */
export function SegmentedControl<T extends string>({
  label,
  segments,
  value,
  onChange,
  iconOnly,
}: {
  label: string;
  segments: Segment<T>[];
  value: T;
  onChange: (v: T) => void;
  iconOnly?: boolean;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (e: KeyboardEvent) => {
    const delta = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!delta) return;
    e.preventDefault();
    const next = stepIndex(
      segments.findIndex((s) => s.value === value),
      delta,
      segments.length,
    );
    onChange(segments[next].value);
    refs.current[next]?.focus();
  };
  return (
    <div role="radiogroup" aria-label={label} onKeyDown={onKey} className="inline-flex rounded-full bg-black/5 p-0.5 dark:bg-white/10">
      {segments.map((s, i) => {
        const on = s.value === value;
        const Icon = s.icon;
        return (
          <button
            key={s.value}
            ref={(el) => {
              refs.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={on}
            aria-label={iconOnly ? s.label : undefined}
            title={iconOnly ? s.label : undefined}
            tabIndex={on ? 0 : -1}
            onClick={() => onChange(s.value)}
            className={`focus-ring inline-flex h-7 items-center gap-1.5 rounded-full px-2.5 text-label font-medium transition-colors ${
              on
                ? "bg-white text-neutral-900 shadow-sm dark:bg-neutral-700 dark:text-neutral-50"
                : "text-neutral-500 hover:text-neutral-900 dark:hover:text-neutral-50"
            }`}
          >
            {Icon && <Icon size={14} aria-hidden />}
            {!iconOnly && s.label}
          </button>
        );
      })}
    </div>
  );
}
