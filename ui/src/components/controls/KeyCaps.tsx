import { keyLabel } from "../../lib/i18n";

/** One key cap per key name, with the names printed on this language's keyboards. */
export function KeyCaps({ keys, className }: { keys: string[]; className?: string }) {
  return (
    <span className={`inline-flex items-center gap-1 ${className ?? ""}`}>
      {keys.map((k, i) => (
        <kbd
          key={i}
          className="rounded-md border border-black/10 bg-white/70 px-1.5 py-px font-sans text-caption font-semibold text-neutral-600 shadow-[0_1px_0_rgb(0_0_0/0.08)] dark:border-white/15 dark:bg-white/10 dark:text-neutral-300"
        >
          {keyLabel(k)}
        </kbd>
      ))}
    </span>
  );
}
