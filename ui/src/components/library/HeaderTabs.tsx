import { useLayoutEffect, useRef, useState } from "react";
import { t } from "../../lib/i18n";
import type { Tab } from "../../lib/search";

// Survives the header's remounts, so the pill slides from the old tab to the new one.
let remembered: { left: number; width: number } | null = null;

export function HeaderTabs({
  current,
  onChoose,
  tabs,
}: {
  current: Tab;
  onChoose: (tab: Exclude<Tab, null>) => void;
  tabs: { key: Exclude<Tab, null>; label: string }[];
}) {
  const refs = useRef<Record<string, HTMLButtonElement | null>>({});
  const [pill, setPill] = useState(remembered);
  const measured = useRef(false);

  useLayoutEffect(() => {
    const measure = () => {
      const el = current ? refs.current[current] : null;
      const next = el ? { left: el.offsetLeft - 4, width: el.offsetWidth } : null;
      remembered = next;
      measured.current = true;
      setPill(next);
    };
    let raf1 = 0;
    let raf2 = 0;
    if (!measured.current && remembered) raf1 = requestAnimationFrame(() => (raf2 = requestAnimationFrame(measure)));
    else measure();
    void document.fonts?.ready.then(measure);
    window.addEventListener("resize", measure);
    return () => {
      cancelAnimationFrame(raf1);
      cancelAnimationFrame(raf2);
      window.removeEventListener("resize", measure);
    };
  }, [current]);

  return (
    <nav aria-label={t("Library")} className="relative flex shrink-0 items-center gap-1 max-[560px]:gap-0">
      {pill && current && (
        <span
          aria-hidden
          className="absolute top-0 h-full rounded-full bg-black/6 transition-[left,width] duration-500 ease-spring dark:bg-white/10"
          style={{ left: pill.left + 4, width: pill.width }}
        />
      )}
      {tabs.map((tab) => (
        <button
          key={tab.key}
          ref={(el) => {
            refs.current[tab.key] = el;
          }}
          type="button"
          aria-current={current === tab.key ? "page" : undefined}
          onClick={() => onChoose(tab.key)}
          className={`focus-ring relative h-8 shrink-0 rounded-full px-3.5 text-label font-semibold whitespace-nowrap transition-colors max-[560px]:px-2.5 ${
            current === tab.key
              ? "text-neutral-900 dark:text-neutral-50"
              : "text-neutral-500 hover:text-neutral-900 dark:hover:text-neutral-50"
          }`}
        >
          {tab.label}
        </button>
      ))}
    </nav>
  );
}
