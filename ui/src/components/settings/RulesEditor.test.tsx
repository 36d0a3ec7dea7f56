import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { RulesEditor } from "./RulesEditor";

afterEach(cleanup);

describe("RulesEditor", () => {
  it("opens an empty rule list on one blank row, keeps blank tags out, and saves on close", async () => {
    const fake = installFakeTransport({ get_rules: () => [], set_rules: () => null, apply_rules: () => 4 });
    const close = vi.fn();
    const applied = vi.fn();
    render(<RulesEditor close={close} fail={vi.fn()} applied={applied} />);
    const text = await screen.findByLabelText("Text to look for");
    const apply = screen.getByText("Apply to everything saved").closest("button")!;
    fireEvent.change(text, { target: { value: "github.com" } });
    fireEvent.change(screen.getByLabelText("Tags"), { target: { value: "   " } });
    expect(apply.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Tags"), { target: { value: "dev" } });
    expect(apply.disabled).toBe(false);
    fireEvent.click(apply);
    await waitFor(() => expect(applied).toHaveBeenCalledWith(4));
    expect(fake.calls.map((c) => c.cmd)).toEqual(["get_rules", "set_rules", "apply_rules"]);

    fireEvent.click(screen.getByText("Add rule"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledOnce();
    expect(fake.calls.at(-1)).toEqual({ cmd: "set_rules", args: { rules: [{ field: "site", contains: "github.com", tags: "dev" }] } });
  });

  it("closing untouched saves an empty list", async () => {
    const fake = installFakeTransport({ get_rules: () => [], set_rules: () => null });
    render(<RulesEditor close={vi.fn()} fail={vi.fn()} applied={vi.fn()} />);
    await screen.findByLabelText("Text to look for");
    fireEvent.click(screen.getByText("Done"));
    expect(fake.calls.at(-1)).toEqual({ cmd: "set_rules", args: { rules: [] } });
  });

  it("writes nothing after a failed read, even with rows added meanwhile", async () => {
    const fake = installFakeTransport({
      get_rules: () => {
        throw new Error("rules.json could not be read");
      },
      set_rules: () => null,
    });
    const fail = vi.fn();
    const close = vi.fn();
    render(<RulesEditor close={close} fail={fail} applied={vi.fn()} />);
    await waitFor(() => expect(fail).toHaveBeenCalledOnce());
    expect(screen.queryByLabelText("Text to look for")).toBeNull();
    fireEvent.click(screen.getByText("Add rule"));
    expect(screen.getByText("Apply to everything saved").closest("button")!.disabled).toBe(true);
    fireEvent.click(screen.getByText("Done"));
    expect(close).toHaveBeenCalledOnce();
    expect(fake.calls.map((c) => c.cmd)).toEqual(["get_rules"]);
  });

  it("lets an open dropdown take the first Escape", async () => {
    const fake = installFakeTransport({ get_rules: () => [], set_rules: () => null });
    const close = vi.fn();
    render(<RulesEditor close={close} fail={vi.fn()} applied={vi.fn()} />);
    await screen.findByLabelText("Text to look for");
    const field = screen.getByRole("button", { name: /^Look at/ });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(close).not.toHaveBeenCalled();
    expect(fake.calls.map((c) => c.cmd)).toEqual(["get_rules"]);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(close).toHaveBeenCalledOnce();
  });
});
