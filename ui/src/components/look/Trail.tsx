import { ArrowUp, FolderPlus, PanelRightOpen, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../lib/api";
import { t } from "../../lib/i18n";
import { climbTo, itemName, needsFullText, resultCaption, trailKey } from "../../lib/trail";
import type { Item } from "../../lib/types";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { useLatest } from "../../hooks/useLatest";
import { LogoMark } from "../LogoMark";
import { ItemView, Thumb } from "./ItemView";

export interface TrailProps {
  start: Item;
  open: (item: Item) => void;
  save: (trail: Item[]) => void;
  close: () => void;
}

const PILL =
  "focus-ring inline-flex h-9 items-center gap-1.5 rounded-full bg-white/10 px-3.5 text-label font-semibold text-white hover:bg-white/20";

/** Walks from one item to the items most like it, keeping the way back. */
export function Trail({ start, open, save, close }: TrailProps) {
  const [trail, setTrail] = useState<readonly Item[]>([start]);
  const [results, setResults] = useState<Item[] | null>(null);
  const [highlighted, setHighlighted] = useState(0);
  const [full, setFull] = useState<Item | null>(null);
  const current = trail[trail.length - 1];
  const depth = trail.length - 1;
  const steps = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);

  // A step along the trail starts over: no neighbours yet, the first one highlighted, no full text.
  const [shownTrail, setShownTrail] = useState(trail);
  if (shownTrail !== trail) {
    setShownTrail(trail);
    setResults(null);
    setHighlighted(0);
    setFull(null);
  }

  // Every new current item asks for its neighbours; answers for an older one are dropped. The trail
  // changes exactly when its last item does.
  useEffect(() => {
    const last = trail[trail.length - 1];
    let live = true;
    api
      .pebbleHole(
        last.id,
        trail.map((i) => i.id),
      )
      .then(
        (found) => live && setResults(found),
        () => live && setResults([]),
      );
    if (needsFullText(last))
      api.get(last.id).then(
        (it) => live && setFull(it),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [trail]);

  useEffect(() => {
    steps.current?.lastElementChild?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [trail]);

  const deeper = (item: Item) => setTrail((tr) => [...tr, item]);
  const climbBack = (k: number) => setTrail((tr) => climbTo(tr, k));

  const onKey = useLatest((e: KeyboardEvent) => {
    const out = trailKey({ key: e.key, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey }, highlighted, results?.length ?? 0, depth);
    if (!out) return;
    e.preventDefault();
    e.stopPropagation();
    if (out.type === "leave") close();
    else if (out.type === "highlight") setHighlighted(out.index);
    else if (out.type === "deeper" && results) deeper(results[out.index]);
    else if (out.type === "climb") climbBack(depth - 1);
    else if (out.type === "open") open(current);
  });
  useEffect(() => {
    const h = (e: KeyboardEvent) => onKey(e);
    window.addEventListener("keydown", h, true);
    return () => window.removeEventListener("keydown", h, true);
  }, [onKey]);

  const shown = full?.id === current.id ? full : current;
  const tint = current.colors?.[0];
  const rings = tint ? `color-mix(in srgb, ${tint} 22%, transparent)` : "rgb(255 255 255 / 0.08)";
  const title = (it: Item) => {
    const n = itemName(it);
    return n.key ? t(n.text) : n.text;
  };

  return (
    <div
      ref={box}
      tabIndex={-1}
      role="dialog"
      aria-label={t("Down the pebble hole")}
      className="outline-none fixed inset-0 z-[150] flex flex-col overflow-hidden bg-neutral-950/90 text-white backdrop-blur-xl"
    >
      <div
        aria-hidden
        className="pointer-events-none absolute inset-0 transition-transform duration-1000"
        style={{
          backgroundImage: `repeating-radial-gradient(circle at 50% 42%, transparent 0 52px, ${rings} 52px 53px)`,
          transform: `scale(${1 + 0.14 * depth})`,
          transformOrigin: "50% 42%",
        }}
      />
      <div data-drag-region className="relative flex items-center gap-4 pt-10 pr-[calc(24px+var(--chrome-right))] pb-3 pl-6">
        <div className="flex shrink-0 items-center gap-2">
          <LogoMark size={22} />
          <span className="font-serif text-lead">{t("Down the pebble hole")}</span>
          <span className="text-white/50">·</span>
          <span className="text-label text-white/60">{depth === 0 ? t("at the edge") : t("{n} levels down", { n: depth })}</span>
        </div>
        <div
          ref={steps}
          role="list"
          aria-label={t("Your trail")}
          className="flex min-w-0 flex-1 items-center overflow-x-auto pt-5 [scrollbar-width:none]"
        >
          {trail.map((it, i) => {
            const here = i === depth;
            return (
              <div key={`${i}-${it.id}`} role="listitem" className="flex shrink-0 items-center">
                {i > 0 && <span aria-hidden className="step-grow block w-5 border-t-2 border-dotted border-white/40" />}
                <button
                  type="button"
                  aria-current={here ? "step" : undefined}
                  title={here ? t("You are here") : t("Back up to “{title}”", { title: title(it) })}
                  aria-label={here ? t("You are here") : t("Back up to “{title}”", { title: title(it) })}
                  onClick={() => climbBack(i)}
                  className={`focus-ring relative size-9 shrink-0 rounded-lg ${here ? "ring-2 ring-white" : "opacity-60 ring-1 ring-white/30 hover:opacity-100"}`}
                >
                  <span className="block size-9 overflow-hidden rounded-lg">
                    <Thumb item={it} height={36} />
                  </span>
                  {here && (
                    <span key={depth} className="pebble-hop absolute -top-4 left-1/2 -ml-[7px] block size-[14px]">
                      <LogoMark size={14} />
                    </span>
                  )}
                </button>
              </div>
            );
          })}
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {depth > 0 && (
            <>
              <button type="button" className={PILL} onClick={() => climbBack(depth - 1)}>
                <ArrowUp size={15} aria-hidden />
                {t("Climb back up (↑)")}
              </button>
              <button type="button" className={PILL} onClick={() => save([...trail])}>
                <FolderPlus size={15} aria-hidden />
                {t("Save this trail")}
              </button>
            </>
          )}
          <button type="button" className={PILL} onClick={() => open(current)}>
            <PanelRightOpen size={15} aria-hidden />
            {t("Open this item (O)")}
          </button>
          <button type="button" className={PILL} onClick={close}>
            <X size={15} aria-hidden />
            {t("Leave the hole (Esc)")}
          </button>
        </div>
      </div>
      <div className="relative flex min-h-0 flex-1 items-center justify-center px-10">
        <ItemView key={`${depth}-${current.id}`} item={shown} room="24rem" />
      </div>
      <div className="relative px-6 pb-6">
        <div className="mb-2 h-4 text-caption font-semibold tracking-wider text-white/60 uppercase">
          {results && results.length === 0 ? "" : t("Deeper")}
        </div>
        {results === null ? (
          <div className="flex gap-3">
            {Array.from({ length: 5 }, (_, i) => (
              <div key={i} className="h-[140px] w-44 shrink-0 animate-pulse rounded-xl bg-white/10" />
            ))}
          </div>
        ) : results.length === 0 ? (
          <p className="py-10 text-center text-white/70">
            {t("This is the bottom of the hole: nothing else here is like it. Climb back up, or save the trail.")}
          </p>
        ) : (
          <div className="flex gap-3 overflow-x-auto pt-1 pb-1">
            {results.map((it, i) => {
              const cap = resultCaption(it);
              const on = i === highlighted;
              return (
                <button
                  key={it.id}
                  type="button"
                  onPointerEnter={() => setHighlighted(i)}
                  onClick={() => deeper(it)}
                  className={`focus-ring rise w-44 shrink-0 overflow-hidden rounded-xl bg-white/8 text-left transition-transform ${on ? "-translate-y-1 ring-2 ring-white" : "ring-1 ring-white/15"}`}
                  style={{ animationDelay: `${i * 40}ms` }}
                >
                  <Thumb item={it} height={112} />
                  <span className={`block truncate px-2.5 py-1.5 text-label ${on ? "text-white" : "text-white/70"}`}>
                    {cap.key ? t(cap.text) : cap.text}
                  </span>
                </button>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
