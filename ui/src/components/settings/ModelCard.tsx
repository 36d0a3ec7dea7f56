// One local model in Settings, AI: its state and size, the button that switches it on or off (turning
// a working model off asks first), the progress of a download or a pass, and its error.
import { useState } from "react";
import { t, tMessage } from "../../lib/i18n";
import { formatModelSize, modelCardView, type ModelCardTexts, type ModelDot } from "../../lib/modelCard";
import type { AiStatus } from "../../lib/types";
import { Button } from "../ui/Button";

const DOTS: Record<ModelDot, string> = {
  ready: "bg-emerald-500",
  error: "bg-rose-500",
  off: "bg-neutral-400",
  busy: "bg-indigo-500 animate-pulse",
};

export interface ModelCardProps extends ModelCardTexts {
  name: string;
  maker: string;
  status: AiStatus;
  /** Switches the model on (true) or off (false). */
  toggle: (on: boolean) => void;
  /** Shown when ready; already translated. */
  readyText: string | null;
}

export function ModelCard(p: ModelCardProps) {
  const view = modelCardView(p.status, p);
  const [asking, setAsking] = useState(false);
  // A question left open while the model stopped by itself no longer applies.
  const askingNow = asking && view.button.asks;
  const size = formatModelSize(p.status.size);
  return (
    <div className="t-card rounded-2xl p-4" data-state={p.status.state}>
      <div className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <h4 className="text-body font-semibold">{p.name}</h4>
          <p className="mt-0.5 flex items-center gap-1.5 text-label text-neutral-500">
            <span aria-hidden className={`size-2 shrink-0 rounded-full ${DOTS[view.dot]}`} />
            <span>
              <span className="font-medium text-neutral-700 dark:text-neutral-200">{t(view.label)}</span>
              {` · ${p.maker}, ${size}`}
            </span>
          </p>
        </div>
        {!askingNow && (
          <div className="flex shrink-0 gap-2">
            {view.retry && (
              <Button size="sm" variant="primary" onClick={() => p.toggle(true)}>
                {t("Try again")}
              </Button>
            )}
            <Button
              size="sm"
              variant={view.button.switchOn ? "primary" : "secondary"}
              onClick={() => {
                if (view.button.asks) setAsking(true);
                else p.toggle(view.button.switchOn);
              }}
            >
              {t(view.button.label)}
            </Button>
          </div>
        )}
      </div>
      {askingNow && (
        <div className="mt-3 flex flex-wrap items-center gap-2">
          <p className="min-w-0 flex-1 text-label">
            {t("This deletes the model ({size}). Turning it on again downloads it again.", { size })}
          </p>
          <Button
            size="sm"
            variant="danger"
            onClick={() => {
              setAsking(false);
              p.toggle(false);
            }}
          >
            {t("Turn off")}
          </Button>
          <Button size="sm" onClick={() => setAsking(false)}>
            {t("Keep")}
          </Button>
        </div>
      )}
      {view.progress && (
        <div className="mt-3">
          <div
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(view.progress.percent)}
            aria-label={t(view.label)}
            className="h-1.5 overflow-hidden rounded-full bg-black/8 dark:bg-white/10"
          >
            <div className="h-full rounded-full bg-indigo-500 transition-[width]" style={{ width: `${view.progress.percent}%` }} />
          </div>
          <p className="mt-1.5 text-label text-neutral-500">{t(view.progress.line.text, view.progress.line.values)}</p>
        </div>
      )}
      {view.ready && p.readyText && <p className="mt-3 text-label text-neutral-500">{p.readyText}</p>}
      {view.error && <p className="mt-3 text-label text-rose-600 select-text">{tMessage(view.error)}</p>}
      {view.givenUp && (
        <p className="mt-3 text-label text-neutral-500 select-text" data-given-up>
          {t(view.givenUp.text, view.givenUp.values)}
        </p>
      )}
    </div>
  );
}
