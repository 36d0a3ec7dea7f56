import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emit, nativeTransport, setTransport } from "../../lib/transport";
import type { UpdateStatus } from "../../lib/types";
import { installFakeTransport } from "../../test/fakeTransport";
import { UpdatePill } from "../library/UpdatePill";
import { UpdatesCard } from "./UpdatesCard";

afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
});

const record = (state: string, over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  state,
  version: "",
  notes: "",
  done: 0,
  total: 0,
  error: "",
  auto: true,
  ...over,
});

/** Lets pending answers and the renders they cause run. */
const flush = () => act(async () => {});
const event = (s: UpdateStatus) => act(() => emit("update-status", s));

describe("UpdatesCard", () => {
  it("follows the status events; the automatic switch moves with the next event, not ahead of it", async () => {
    const fake = installFakeTransport({ update_status: () => record("idle"), set_auto_update: () => null, check_for_updates: () => null });
    render(<UpdatesCard />);
    expect(await screen.findByText("Checks for new versions every few hours.")).toBeTruthy();
    const sw = screen.getByRole("switch", { name: "Update automatically" });
    expect(sw.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(sw);
    await flush();
    expect(fake.calls.at(-1)).toEqual({ cmd: "set_auto_update", args: { on: false } });
    expect(sw.getAttribute("aria-checked")).toBe("true");
    await event(record("idle", { auto: false }));
    expect(sw.getAttribute("aria-checked")).toBe("false");

    await event(record("available", { version: "1.4.0", notes: "Faster search.\nNew themes.", auto: false }));
    expect(screen.getByText("Version 1.4.0 is available.")).toBeTruthy();
    expect(screen.getByText(/Faster search\.\s+New themes\./)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await flush();
    expect(fake.calls.at(-1)?.cmd).toBe("check_for_updates");

    await event(record("downloading", { version: "1.4.0", done: 262_144, total: 1_048_576 }));
    expect(screen.getByText("Downloading version 1.4.0…")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
  });

  it("shows a failed download's error, translated and selectable", async () => {
    installFakeTransport({ update_status: () => record("downloading", { version: "1.4.0" }) });
    render(<UpdatesCard />);
    await screen.findByText("Downloading version 1.4.0…");
    await event(record("error", { version: "1.4.0", error: "The download was bigger than expected, so it was thrown away." }));
    expect(screen.getByText("Couldn't check right now. Are you online?")).toBeTruthy();
    expect(screen.getByText("The download was bigger than expected, so it was thrown away.").className).toContain("select-text");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("keeps an event over an older answer that arrives after it", async () => {
    let answer: (s: UpdateStatus) => void = () => {};
    installFakeTransport({ update_status: () => new Promise<UpdateStatus>((resolve) => (answer = resolve)) });
    render(<UpdatesCard />);
    await event(record("ready", { version: "1.4.0" }));
    await act(async () => answer(record("idle")));
    expect(screen.getByText("Version 1.4.0 is ready. Restart pebblenook to finish.")).toBeTruthy();
  });

  it("is absent while this build answers no update status, and a failing install is ignored", async () => {
    const fake = installFakeTransport({});
    const { container } = render(<UpdatesCard />);
    await flush();
    expect(container.textContent).toBe("");
    await event(record("ready", { version: "1.4.0" }));
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    // The install is asked for once the window's pending edits are written, which may take a moment.
    await act(() => vi.waitFor(() => expect(fake.calls.map((c) => c.cmd)).toEqual(["update_status", "install_update"])));
    expect(screen.getByText("Version 1.4.0 is ready. Restart pebblenook to finish.")).toBeTruthy();
  });
});

describe("UpdatePill", () => {
  it("shows while an update is on its way and disappears when none is", async () => {
    const fake = installFakeTransport({ update_status: () => record("latest"), check_for_updates: () => null, install_update: () => null });
    const { container } = render(<UpdatePill />);
    await flush();
    expect(container.textContent).toBe("");

    await event(record("available", { version: "1.4.0", notes: "Faster search." }));
    const pill = screen.getByRole("button", { name: "Update available" });
    expect(pill.getAttribute("title")).toBe("pebblenook 1.4.0: Faster search.");
    fireEvent.click(pill);
    await flush();
    expect(fake.calls.at(-1)?.cmd).toBe("check_for_updates");

    await event(record("downloading", { version: "1.4.0" }));
    expect((screen.getByRole("button", { name: "Downloading update…" }) as HTMLButtonElement).disabled).toBe(true);

    await event(record("ready", { version: "1.4.0" }));
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    await act(() => vi.waitFor(() => expect(fake.calls.at(-1)?.cmd).toBe("install_update")));

    await event(record("error", { error: "offline" }));
    expect(container.textContent).toBe("");
  });
});
