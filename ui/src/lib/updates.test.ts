import { describe, expect, it } from "vitest";
import type { UpdateStatus } from "./types";
import { updatePillView, updatesCardView } from "./updates";

const record = (state: string, over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  state,
  version: "1.4.0",
  notes: "Faster search.\nNew themes.",
  done: 0,
  total: 0,
  error: "",
  auto: true,
  ...over,
});

describe("the updates card", () => {
  it.each([
    ["idle", "Checks for new versions every few hours.", "check", "Check for updates", false],
    ["checking", "Checking…", "check", "Checking…", true],
    ["latest", "You have the latest version.", "check", "Check for updates", false],
    ["available", "Version {version} is available.", "download", "Download", false],
    ["downloading", "Downloading version {version}…", "check", "Check for updates", false],
    ["ready", "Version {version} is ready. Restart pebblenook to finish.", "install", "Restart to update", false],
    ["error", "Couldn't check right now. Are you online?", "check", "Check for updates", false],
  ])("%s: %s, button %s", (state, line, action, label, disabled) => {
    const view = updatesCardView(record(state));
    expect(view.line.text).toBe(line);
    expect(view.line.values).toEqual(line.includes("{version}") ? { version: "1.4.0" } : undefined);
    expect(view.button).toEqual({ action, label, disabled });
    expect(view.autoSwitch).toBe(true);
    expect(view.notes).toBe(state === "ready" || state === "available" ? "Faster search.\nNew themes." : null);
    expect(view.progress).toBe(state === "downloading" ? 0 : null);
  });

  it("fills the bar while downloading, capped at 100", () => {
    expect(updatesCardView(record("downloading", { done: 262_144, total: 1_048_576 })).progress).toBe(25);
    expect(updatesCardView(record("downloading", { done: 524_288, total: 0 })).progress).toBe(0);
    expect(updatesCardView(record("downloading", { done: 9, total: 4 })).progress).toBe(100);
  });

  it("shows the error text only on error, and no empty notes", () => {
    expect(updatesCardView(record("error", { error: "Download failed: connection reset" })).error).toBe(
      "Download failed: connection reset",
    );
    expect(updatesCardView(record("error")).error).toBeNull();
    // "latest" keeps the error of an earlier manual check; it no longer applies.
    expect(updatesCardView(record("latest", { error: "offline" })).error).toBeNull();
    expect(updatesCardView(record("available", { notes: "" })).notes).toBeNull();
  });
});

describe("what the card says when updating is not the network's fault", () => {
  it("a build without a release address says so, with nothing to press", () => {
    const view = updatesCardView(record("unavailable", { version: "" }));
    expect(view.line).toEqual({ text: "Updates aren't set up in this build." });
    expect(view.button).toBeNull();
    expect(view.autoSwitch).toBe(false);
    expect(updatePillView(record("unavailable"))).toBeNull();
  });

  it("an install that failed has its own line above the cause, not Are you online?", () => {
    const view = updatesCardView(record("error", { error: "Couldn't install the update: No space left on device (os error 28)" }));
    expect(view.line).toEqual({ text: "Couldn't install the update." });
    expect(view.error).toBe("No space left on device (os error 28)");
    expect(view.button).toEqual({ action: "check", label: "Check for updates", disabled: false });
  });

  it("a copy that updates by hand shows the release and why, and offers no download", () => {
    const why = "This copy runs from /usr/bin, not from a versioned install";
    const view = updatesCardView(record("available", { error: why }));
    expect(view.line).toEqual({ text: "Version {version} is available.", values: { version: "1.4.0" } });
    expect(view.error).toBe(why);
    expect(view.button?.action).toBe("check");
    expect(updatePillView(record("available", { error: why }))).toBeNull();
  });
});

describe("the update pill", () => {
  it.each([
    ["ready", { action: "install", icon: "restart", label: "Restart to update", disabled: false }],
    ["available", { action: "download", icon: "download", label: "Update available", disabled: false }],
    ["downloading", { action: null, icon: "spinner", label: "Downloading update…", disabled: true }],
  ])("%s", (state, shown) => {
    expect(updatePillView(record(state))).toEqual({ ...shown, tooltip: "pebblenook 1.4.0: Faster search.\nNew themes." });
  });

  it.each(["idle", "checking", "latest", "error"])("is absent while %s", (state) => {
    expect(updatePillView(record(state))).toBeNull();
  });

  it("is absent while the status is unknown, and its tooltip has no colon without notes", () => {
    expect(updatePillView(null)).toBeNull();
    expect(updatePillView(record("available", { notes: "" }))?.tooltip).toBe("pebblenook 1.4.0");
  });
});
