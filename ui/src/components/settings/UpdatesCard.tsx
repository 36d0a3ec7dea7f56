// The updates card at the foot of Settings, About: where the next version stands, the one button
// that moves it on, and automatic updates. It follows the update status events by itself.
import { Download, RefreshCw, RotateCw } from "lucide-react";
import { useUpdateStatus } from "../../hooks/useUpdateStatus";
import { api } from "../../lib/api";
import { t, tMessage } from "../../lib/i18n";
import { runUpdateAction, updatesCardView } from "../../lib/updates";
import { SettingsAction, Switch } from "./SettingsParts";

const ICONS = { install: RotateCw, download: Download, check: RefreshCw };

export function UpdatesCard() {
  const status = useUpdateStatus();
  if (!status) return null;
  const view = updatesCardView(status);
  const { button } = view;
  return (
    <div className="t-card rounded-2xl p-4" data-update-state={status.state}>
      <h3 className="text-body font-semibold">{t("Updates")}</h3>
      <p className="mt-1 text-label text-neutral-500">{t(view.line.text, view.line.values)}</p>
      {view.progress !== null && (
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(view.progress)}
          aria-label={t("Updates")}
          className="mt-3 h-1.5 overflow-hidden rounded-full bg-black/8 dark:bg-white/10"
        >
          <div className="h-full rounded-full bg-indigo-500 transition-[width]" style={{ width: `${view.progress}%` }} />
        </div>
      )}
      {view.notes !== null && <p className="mt-3 text-label whitespace-pre-line">{view.notes}</p>}
      {view.error !== null && <p className="mt-2 text-label text-rose-600 select-text">{tMessage(view.error)}</p>}
      {button !== null && (
        <div className="mt-3">
          <SettingsAction
            icon={ICONS[button.action]}
            label={t(button.label)}
            disabled={button.disabled}
            onClick={() => runUpdateAction(button.action)}
          />
        </div>
      )}
      {view.autoSwitch && (
        <div className="mt-4 border-t border-black/8 pt-4 dark:border-white/10">
          <Switch
            label={t("Update automatically")}
            description={t("Update automatically: new versions download in the background and install when you restart.")}
            on={status.auto}
            // The switch moves with the next status event, not ahead of it.
            onChange={() => void api.setAutoUpdate(!status.auto).catch(() => {})}
          />
        </div>
      )}
    </div>
  );
}
