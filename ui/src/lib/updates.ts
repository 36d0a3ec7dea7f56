// The rules of the updates card (Settings, About) and of the library header's update pill: what an
// update status record shows. Texts are English keys.
import { api } from "./api";
import { progressPercent } from "./modelCard";
import { flushBeforeExit } from "./pendingEdits";
import type { UpdateStatus } from "./types";

export type UpdateAction = "install" | "download" | "check";

export interface UpdatesCardView {
  line: { text: string; values?: Record<string, string> };
  /** None in a build that cannot update itself. */
  button: { action: UpdateAction; label: string; disabled: boolean } | null;
  /** Whether the "Update automatically" switch means anything here. */
  autoSwitch: boolean;
  /** The bar's percent while downloading. */
  progress: number | null;
  notes: string | null;
  /** The record's error text on error (untranslated: it is a native text). */
  error: string | null;
}

const LINES: Record<string, string> = {
  idle: "Checks for new versions every few hours.",
  checking: "Checking…",
  latest: "You have the latest version.",
  available: "Version {version} is available.",
  downloading: "Downloading version {version}…",
  ready: "Version {version} is ready. Restart pebblenook to finish.",
  error: "Couldn't check right now. Are you online?",
  unavailable: "Updates aren't set up in this build.",
};

/** How the native side begins the error of an install that failed (it then names the cause). */
export const INSTALL_FAILED_LEAD = "Couldn't install the update: ";

/** An "available" record with an error: this copy cannot download and install by itself. */
const byHand = (s: UpdateStatus) => s.state === "available" && s.error !== "";

export function updatesCardView(s: UpdateStatus): UpdatesCardView {
  const installFailed = s.state === "error" && s.error.startsWith(INSTALL_FAILED_LEAD);
  const text = installFailed ? "Couldn't install the update." : (LINES[s.state] ?? LINES.idle);
  const button =
    s.state === "unavailable"
      ? null
      : s.state === "ready"
        ? { action: "install" as const, label: "Restart to update", disabled: false }
        : s.state === "available" && !byHand(s)
          ? { action: "download" as const, label: "Download", disabled: false }
          : s.state === "checking"
            ? { action: "check" as const, label: "Checking…", disabled: true }
            : { action: "check" as const, label: "Check for updates", disabled: false };
  const error = installFailed
    ? s.error.slice(INSTALL_FAILED_LEAD.length)
    : (s.state === "error" || byHand(s)) && s.error !== ""
      ? s.error
      : null;
  return {
    line: text.includes("{version}") ? { text, values: { version: s.version } } : { text },
    button,
    autoSwitch: s.state !== "unavailable",
    progress: s.state === "downloading" ? progressPercent(s.done, s.total) : null,
    notes: (s.state === "ready" || s.state === "available") && s.notes !== "" ? s.notes : null,
    error,
  };
}

export interface UpdatePillView {
  action: Exclude<UpdateAction, "check"> | null;
  icon: "restart" | "download" | "spinner";
  label: string;
  disabled: boolean;
  tooltip: string;
}

/** The header's pill: only while an update is ready, available or on its way. */
export function updatePillView(s: UpdateStatus | null): UpdatePillView | null {
  if (!s) return null;
  const tooltip = `pebblenook ${s.version}${s.notes ? `: ${s.notes}` : ""}`;
  if (s.state === "ready") return { action: "install", icon: "restart", label: "Restart to update", disabled: false, tooltip };
  // A copy that updates by hand has nothing to download: the updates card says why.
  if (s.state === "available" && !byHand(s))
    return { action: "download", icon: "download", label: "Update available", disabled: false, tooltip };
  if (s.state === "downloading") return { action: null, icon: "spinner", label: "Downloading update…", disabled: true, tooltip };
  return null;
}

/**
 * What the card's and the pill's button does; failures are ignored (the status events tell the rest).
 * The restart waits for the window's pending edits, and does not happen when they cannot be written.
 */
export function runUpdateAction(action: UpdateAction): void {
  if (action === "install")
    void flushBeforeExit()
      .then((failed) => (failed ? null : api.installUpdate()))
      .catch(() => {});
  else void api.checkForUpdates().catch(() => {});
}
