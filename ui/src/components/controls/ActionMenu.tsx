import type { LucideIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { menuPosition, stepIndex } from "../../lib/controls";
import { keyLabel } from "../../lib/i18n";

export interface MenuAction {
  label: string;
  icon: LucideIcon;
  run: () => void;
  hint?: string;
  danger?: boolean;
  /** label shown after the first press; the second press runs the action */
  confirm?: string;
}

export type MenuEntry = MenuAction | "divider";

export interface MenuRequest {
  x: number;
  y: number;
  actions: MenuEntry[];
  above?: boolean;
}

// The click that follows an outside press within this time is swallowed, so closing the menu does
// not also act on what lies under it.
const SWALLOW_MS = 400;

export function ActionMenu({ x, y, actions, above, onClose }: MenuRequest & { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [armed, setArmed] = useState<number | null>(null);
  const buttons = actions.filter((a): a is MenuAction => a !== "divider");

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setPos(
      menuPosition(
        x,
        y,
        { width: el.offsetWidth, height: el.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        above,
      ),
    );
    items.current[0]?.focus();
  }, [x, y, above]);

  useEffect(() => {
    const swallow = (e: MouseEvent) => {
      e.stopPropagation();
      e.preventDefault();
    };
    const onDown = (e: PointerEvent) => {
      if (box.current?.contains(e.target as Node)) return;
      onClose();
      window.addEventListener("click", swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), SWALLOW_MS);
    };
    const close = () => onClose();
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [onClose]);

  const focusAt = (i: number) => items.current[i]?.focus();
  const current = () => items.current.findIndex((el) => el === document.activeElement);

  const onKey = (e: KeyboardEvent) => {
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        focusAt(stepIndex(current(), e.key === "ArrowDown" ? 1 : -1, buttons.length));
        break;
      case "Home":
        e.preventDefault();
        focusAt(0);
        break;
      case "End":
        e.preventDefault();
        focusAt(buttons.length - 1);
        break;
      case "Escape":
        e.preventDefault();
        e.stopPropagation();
        onClose();
        break;
      case "Tab":
        e.preventDefault();
        onClose();
        break;
    }
  };

  const press = (a: MenuAction, i: number) => {
    if (a.confirm && armed !== i) {
      setArmed(i);
      return;
    }
    onClose();
    a.run();
  };

  let n = -1;
  return createPortal(
    <div
      ref={box}
      role="menu"
      onKeyDown={onKey}
      onContextMenu={(e) => e.preventDefault()}
      style={{
        left: pos?.left ?? x,
        top: pos?.top ?? y,
        visibility: pos ? "visible" : "hidden",
        transformOrigin: above ? "bottom left" : "top left",
      }}
      className="t-panel pop-in fixed z-[360] max-h-[70vh] min-w-52 overflow-y-auto rounded-popover bg-white/95 p-1 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
    >
      {actions.map((a, k) => {
        if (a === "divider") return <div key={`d${k}`} role="separator" className="mx-2 my-1 h-px bg-black/8 dark:bg-white/10" />;
        const i = ++n;
        const isArmed = armed === i;
        const Icon = a.icon;
        return (
          <button
            key={`${a.label}-${k}`}
            ref={(el) => {
              items.current[i] = el;
            }}
            type="button"
            role="menuitem"
            onClick={() => press(a, i)}
            className={`flex w-full items-center gap-2.5 rounded-item px-2.5 py-1.5 text-left text-label outline-none ${
              isArmed && a.danger
                ? "bg-rose-600 text-white"
                : a.danger
                  ? "text-rose-600 hover:bg-rose-500/10 focus:bg-rose-500/10 dark:text-rose-400"
                  : "hover:bg-black/6 focus:bg-black/6 dark:hover:bg-white/10 dark:focus:bg-white/10"
            }`}
          >
            <Icon size={15} aria-hidden className="shrink-0 opacity-80" />
            <span className="flex-1 truncate">{isArmed && a.confirm ? a.confirm : a.label}</span>
            {a.hint && <span className="text-caption opacity-50">{keyLabel(a.hint)}</span>}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
