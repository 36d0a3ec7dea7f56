// The pieces every Settings section is built from: a titled block, a pill action and the switch.
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export function SettingsSection({ title, line, children }: { title: string; line?: string; children: ReactNode }) {
  return (
    <section className="border-t border-black/8 py-5 first:border-t-0 first:pt-0 dark:border-white/10">
      <h3 className="text-body font-semibold">{title}</h3>
      {line && <p className="mt-0.5 text-label text-neutral-500">{line}</p>}
      <div className="mt-3.5">{children}</div>
    </section>
  );
}

export function SettingsAction({
  icon: Icon,
  label,
  onClick,
  disabled,
}: {
  icon: LucideIcon;
  label: string;
  onClick: (el: HTMLElement) => void;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={(e) => onClick(e.currentTarget)}
      className="focus-ring inline-flex h-8 items-center gap-2 rounded-full bg-black/6 px-3.5 text-body font-medium hover:bg-black/10 disabled:opacity-50 dark:bg-white/10 dark:hover:bg-white/15"
    >
      <Icon size={15} aria-hidden />
      {label}
    </button>
  );
}

export function Switch({
  label,
  description,
  on,
  disabled,
  onChange,
}: {
  label: string;
  description: string;
  on: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div className="flex items-center gap-4">
      <p id={`${label}-d`} className="min-w-0 flex-1 text-label text-neutral-500">
        {description}
      </p>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={label}
        aria-describedby={`${label}-d`}
        disabled={disabled}
        onClick={() => onChange(!on)}
        className={`focus-ring relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:opacity-50 ${on ? "bg-indigo-500" : "bg-black/15 dark:bg-white/20"}`}
      >
        <span className={`absolute top-0.5 size-5 rounded-full bg-white shadow transition-[left] ${on ? "left-[22px]" : "left-0.5"}`} />
      </button>
    </div>
  );
}
