// The library header's update pill: shown while a new version is available, on its way or ready.
import { Download, LoaderCircle, RotateCw } from "lucide-react";
import { useUpdateStatus } from "../../hooks/useUpdateStatus";
import { t } from "../../lib/i18n";
import { runUpdateAction, updatePillView } from "../../lib/updates";

const ICONS = { restart: RotateCw, download: Download, spinner: LoaderCircle };

export function UpdatePill() {
  const view = updatePillView(useUpdateStatus());
  if (!view) return null;
  const Icon = ICONS[view.icon];
  const action = view.action;
  return (
    <button
      type="button"
      title={view.tooltip}
      disabled={view.disabled}
      onClick={action ? () => runUpdateAction(action) : undefined}
      className="focus-ring mr-2 inline-flex h-7 shrink-0 items-center gap-1.5 rounded-full bg-indigo-500 px-3 text-label font-semibold text-white hover:bg-indigo-600 disabled:hover:bg-indigo-500"
    >
      <Icon size={14} aria-hidden className={view.icon === "spinner" ? "animate-spin" : undefined} />
      {t(view.label)}
    </button>
  );
}
