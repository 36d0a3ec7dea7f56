import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { SettingsView, type SettingsProps } from "./SettingsView";

afterEach(cleanup);

function props(over: Partial<SettingsProps> = {}): SettingsProps {
  return {
    section: "library",
    setSection: vi.fn(),
    theme: "glass",
    setTheme: vi.fn(),
    mode: "system",
    setMode: vi.fn(),
    size: 2,
    setSize: vi.fn(),
    gridWidth: 952,
    version: "1.2.3",
    header: null,
    close: vi.fn(),
    importFile: vi.fn(),
    exportMenu: vi.fn(),
    checkLinks: vi.fn(),
    openTags: vi.fn(),
    openRules: vi.fn(),
    libraryMenu: vi.fn(),
    ai: null,
    llm: null,
    setMeaning: vi.fn(),
    setVision: vi.fn(),
    ...over,
  };
}

const status = { on: true, last: 0, count: 3 };

describe("Settings, Library section", () => {
  it("flips the autostart switch back and shows the error when set_autostart fails", async () => {
    installFakeTransport({
      autostart_enabled: () => false,
      set_autostart: () => {
        throw new Error("No autostart folder");
      },
      get_library_dir: () => "/home/a/pebbles",
      backup_status: () => status,
    });
    render(<SettingsView {...props()} />);
    const sw = await screen.findByRole("switch", { name: "Start at login" });
    await waitFor(() => expect((sw as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(sw);
    expect(await screen.findByText("No autostart folder")).toBeTruthy();
    expect(sw.getAttribute("aria-checked")).toBe("false");
    expect(await screen.findByText("/home/a/pebbles")).toBeTruthy();
  });

  it("hides the blocks whose status command fails", async () => {
    installFakeTransport({ get_library_dir: () => "/x" });
    render(<SettingsView {...props()} />);
    await screen.findByText("/x");
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.queryByText("Backups")).toBeNull();
  });

  it("runs backup actions through the message line", async () => {
    let restored: number | null = null;
    const fake = installFakeTransport({
      autostart_enabled: () => true,
      get_library_dir: () => "/x",
      backup_status: () => status,
      backup_now: () => ({ on: true, last: 0, count: 4 }),
      restore_backup: () => restored,
      set_backups: ({ on }) => ({ ...status, on }),
      open_backups: () => {
        throw new Error("No backups folder");
      },
    });
    render(<SettingsView {...props()} />);
    const daily = await screen.findByRole("switch", { name: "Daily backups" });
    expect(screen.getByText("Last backup . 3 kept.")).toBeTruthy();

    fireEvent.click(screen.getByText("Back up now"));
    expect(await screen.findByText("Backed up.")).toBeTruthy();
    expect(screen.getByText("Last backup . 4 kept.")).toBeTruthy();

    fireEvent.click(screen.getByText("Restore deleted items…"));
    await waitFor(() => expect(screen.queryByText("Backed up.")).toBeNull());
    expect(fake.calls.filter((c) => c.cmd === "restore_backup")).toHaveLength(1);

    restored = 0;
    fireEvent.click(screen.getByText("Restore deleted items…"));
    expect(await screen.findByText("Nothing to bring back: everything in that backup is still here.")).toBeTruthy();
    restored = 1;
    fireEvent.click(screen.getByText("Restore deleted items…"));
    expect(await screen.findByText("Brought back 1 item.")).toBeTruthy();

    fireEvent.click(screen.getByText("Show backups"));
    expect(await screen.findByText("No backups folder")).toBeTruthy();

    fireEvent.click(daily);
    await waitFor(() => expect(daily.getAttribute("aria-checked")).toBe("false"));
    expect(fake.calls.find((c) => c.cmd === "set_backups")?.args).toEqual({ on: false });
  });
});

describe("Settings, other sections", () => {
  it("reads the card size line and closes on Escape", () => {
    installFakeTransport({});
    const p = props({ section: "cards", size: 4 });
    render(<SettingsView {...p} />);
    expect(screen.getByText("Extra large · 2 columns at your current window size")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Card size"), { target: { value: "1" } });
    expect(p.setSize).toHaveBeenCalledWith(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(p.close).toHaveBeenCalledOnce();
  });

  it("disables the mode for a theme with its own look", () => {
    installFakeTransport({});
    const p = props({ section: "appearance", theme: "chalkboard" });
    render(<SettingsView {...p} />);
    expect(screen.getByText("Chalkboard has its own dark look. Mode applies to Glass.")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Dark" }));
    expect(p.setMode).not.toHaveBeenCalled();
  });

  it("opens each section at its top, wherever the one before was scrolled to", () => {
    installFakeTransport({});
    const p = props({ section: "appearance" });
    const { rerender } = render(<SettingsView {...p} />);
    const scroller = screen.getByRole("navigation", { name: "Settings sections" }).parentElement!;
    scroller.scrollTop = 900;
    rerender(<SettingsView {...p} section="keyboard" />);
    expect(scroller.scrollTop).toBe(0);
  });
});
