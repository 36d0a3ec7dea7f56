import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emit } from "../../lib/transport";
import type { SetupStatus } from "../../lib/types";
import { installFakeTransport } from "../../test/fakeTransport";
import { SetupGuide } from "./SetupGuide";

afterEach(cleanup);

const status = (over: Partial<SetupStatus> = {}): SetupStatus => ({
  first_run: true,
  current_dir: "/home/a/Dropbox/pebblenook",
  extension_seen: false,
  options: [
    { kind: "local", label: "Documents", path: "/home/a/pebblenook", items: 0, icon: null },
    { kind: "dropbox", label: "Dropbox", path: "/home/a/Dropbox/pebblenook", items: 4, icon: null },
  ],
  ...over,
});

const primary = (name: string | RegExp) => screen.getByRole("button", { name });

describe("SetupGuide", () => {
  it("walks all four steps, saving the chosen folder on the way", async () => {
    const fake = installFakeTransport({ set_library_dir: () => null, get_library_dir: () => "/home/a/Dropbox/pebblenook" });
    const done = vi.fn();
    render(<SetupGuide status={status()} done={done} importFile={vi.fn()} error={vi.fn()} />);
    fireEvent.click(primary(/Get started/));
    expect(screen.getByText("4 items found")).toBeTruthy();
    const dropbox = screen.getByRole("radio", { name: /Dropbox/ });
    expect(dropbox.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(primary(/Use this folder/));
    await screen.findByRole("button", { name: /I'll do it later/ });
    expect(fake.calls.find((c) => c.cmd === "set_library_dir")?.args).toEqual({ dir: "/home/a/Dropbox/pebblenook" });
    act(() => emit("extension-connected", null));
    expect(screen.getByText("Extension connected")).toBeTruthy();
    fireEvent.click(primary(/Continue/));
    fireEvent.click(primary(/Open my library/));
    expect(done).toHaveBeenCalledTimes(1);
    // Four steps of titles drawn letter by letter: on a busy shared machine this walk outlasts the
    // default five seconds (it takes under one on a quiet one).
  }, 30000);

  it("stays on the folder step with the choice kept when saving fails", async () => {
    installFakeTransport({
      set_library_dir: () => {
        throw new Error("Folder is read-only");
      },
    });
    const error = vi.fn();
    render(<SetupGuide status={status()} done={vi.fn()} importFile={vi.fn()} error={error} />);
    fireEvent.click(primary(/Get started/));
    fireEvent.click(screen.getByRole("radio", { name: /Documents/ }));
    fireEvent.click(primary(/Use this folder/));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(screen.getByRole("radio", { name: /Documents/ }).getAttribute("aria-checked")).toBe("true");
    await waitFor(() => expect((primary(/Use this folder/) as HTMLButtonElement).disabled).toBe(false));
  });

  it("without options, enables the button only after a folder is picked, and adds it once", async () => {
    installFakeTransport({ pick_library_dir: () => "/mnt/books" });
    render(<SetupGuide status={status({ options: [], current_dir: "" })} done={vi.fn()} importFile={vi.fn()} error={vi.fn()} />);
    fireEvent.click(primary(/Get started/));
    expect((primary(/Use this folder/) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(primary(/Choose another folder/));
    await screen.findByRole("radio", { name: /Custom folder/ });
    fireEvent.click(primary(/Choose another folder/));
    await waitFor(() => expect(screen.getAllByRole("radio")).toHaveLength(1));
    expect((primary(/Use this folder/) as HTMLButtonElement).disabled).toBe(false);
  });

  it("goes back from a done step on the path, and leaves the path out in a low window", () => {
    installFakeTransport({});
    render(<SetupGuide status={status()} done={vi.fn()} importFile={vi.fn()} error={vi.fn()} />);
    fireEvent.click(primary(/Get started/));
    fireEvent.click(screen.getByRole("button", { name: "Go back to Welcome" }));
    expect(screen.getByRole("button", { name: /Get started/ })).toBeTruthy();
    cleanup();
    const tall = window.innerHeight;
    Object.defineProperty(window, "innerHeight", { value: 600, configurable: true });
    try {
      render(<SetupGuide status={status()} done={vi.fn()} importFile={vi.fn()} error={vi.fn()} />);
      expect(screen.queryByRole("list", { name: "Setup steps" })).toBeNull();
      fireEvent.click(primary(/Get started/));
      expect(screen.getByRole("button", { name: /Use this folder/ })).toBeTruthy();
    } finally {
      Object.defineProperty(window, "innerHeight", { value: tall, configurable: true });
    }
  });
});
