import { Check, ChevronDown } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { listPlacement, stepIndex } from "../../lib/controls";
import { t } from "../../lib/i18n";

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

export function SelectMenu<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: SelectOption<T>[];
  value: T;
  onChange: (v: T) => void;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const [pos, setPos] = useState<{ left: number; top: number; minWidth: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();
  const chosen = options.find((o) => o.value === value) ?? options[0];

  const openList = () => {
    setActive(
      Math.max(
        0,
        options.findIndex((o) => o.value === value),
      ),
    );
    setOpen(true);
  };
  const choose = (i: number) => {
    setOpen(false);
    if (options[i]) onChange(options[i].value);
    button.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || !button.current || !list.current) return;
    const b = button.current.getBoundingClientRect();
    const h = list.current.offsetHeight;
    const where = listPlacement(b, h, window.innerHeight);
    setPos({ left: b.left, top: where === "below" ? b.bottom + 6 : b.top - 6 - h, minWidth: Math.max(b.width, 150) });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !list.current?.contains(target)) close();
    };
    const onScroll = (e: Event) => {
      if (!list.current?.contains(e.target as Node)) close();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, [open]);

  const onKey = (e: KeyboardEvent) => {
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        if (!open) openList();
        else setActive((a) => stepIndex(a, e.key === "ArrowDown" ? 1 : -1, options.length));
        break;
      case "Home":
      case "End":
        if (open) {
          e.preventDefault();
          setActive(e.key === "Home" ? 0 : options.length - 1);
        }
        break;
      case "Enter":
      case " ":
        e.preventDefault();
        if (open) choose(active);
        else openList();
        break;
      case "Escape":
        if (open) {
          e.preventDefault();
          e.stopPropagation();
          setOpen(false);
        }
        break;
      case "Tab":
        setOpen(false);
        break;
    }
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        aria-label={t("{label}: {value}", { label, value: chosen?.label ?? "" })}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKey}
        className="t-field focus-ring inline-flex h-8 items-center gap-1.5 px-3 text-label font-medium"
      >
        <span className="truncate">{chosen?.label}</span>
        <ChevronDown size={14} aria-hidden className="opacity-60" />
      </button>
      {open &&
        createPortal(
          <ul
            ref={list}
            id={id}
            role="listbox"
            aria-label={label}
            className="t-panel pop-in fixed z-[200] max-h-80 overflow-y-auto rounded-popover bg-white/95 p-1 shadow-xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
            style={pos ? { left: pos.left, top: pos.top, minWidth: pos.minWidth } : { visibility: "hidden", left: 0, top: 0 }}
          >
            {options.map((o, i) => (
              <li
                key={o.value}
                role="option"
                aria-selected={o.value === value}
                onMouseEnter={() => setActive(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(i)}
                className={`flex w-full cursor-default items-center gap-2 rounded-item px-2.5 py-1.5 text-label ${i === active ? "bg-black/6 dark:bg-white/10" : ""}`}
              >
                <span className="flex-1">{o.label}</span>
                {o.value === value && <Check size={14} aria-hidden />}
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
