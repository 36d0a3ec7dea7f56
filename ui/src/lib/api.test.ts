import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { api } from "./api";
import { emptyFilter, isFiltered } from "./filter";
import { emit, listen, nativeTransport, setTransport, unwrapReply } from "./transport";

afterEach(() => setTransport(nativeTransport));

describe("api", () => {
  it("reaches all 75 native commands", async () => {
    const { calls } = installFakeTransport(new Proxy({}, { get: () => () => null }));
    for (const method of Object.values(api)) await (method as (...a: unknown[]) => Promise<unknown>)(emptyFilter, 0);
    const names = new Set(calls.map((c) => c.cmd));
    expect(names.size).toBe(75);
    expect([...names].every((n) => /^[a-z]+(_[a-z]+)*$/.test(n) && n.length >= 7 && n.length <= 19 && n.length !== 18)).toBe(true);
  });

  it("sends the command names and argument keys the native side decodes", async () => {
    const { calls } = installFakeTransport(new Proxy({}, { get: () => () => null }));
    await api.list({ ...emptyFilter, kind: "note" }, 400);
    await api.parseSearch("cats");
    await api.setupStatus();
    await api.saveImageUrl("https://e.com/p.png");
    await api.pebbleHole("a", ["b"]);
    await api.setAppearance("kraft", "light");
    expect(calls.map((c) => [c.cmd, Object.keys(c.args)])).toEqual([
      ["list_items", ["filter", "offset", "limit"]],
      ["parse_search", ["query", "tz"]],
      ["setup_status", ["withOptions"]],
      ["save_item", ["item"]],
      ["pebble_hole", ["id", "skip"]],
      ["set_appearance", ["theme", "mode"]],
    ]);
    expect(calls[0].args).toMatchObject({ offset: 400, limit: 200, filter: { kind: "note", tz: expect.any(Number) } });
    expect(calls[3].args).toEqual({ item: { kind: "image", url: "https://e.com/p.png", image_url: "https://e.com/p.png" } });
  });

  it("sends raw bytes with the file name percent-encoded", async () => {
    const { calls } = installFakeTransport({ save_image: () => ({ id: "x", duplicate: false }) });
    const bytes = new Uint8Array([1, 2, 3]);
    expect(await api.saveImage(bytes, "mein Bild ü.png")).toEqual({ id: "x", duplicate: false });
    expect(calls[0].raw).toEqual({ body: bytes, headers: { "x-name": "mein%20Bild%20%C3%BC.png" } });
  });

  it("rejects with the native error text", async () => {
    installFakeTransport({ trash_item: () => Promise.reject(new Error("No such item")) });
    await expect(api.trash("x")).rejects.toThrow("No such item");
  });
});

describe("transport", () => {
  it.each([
    [{ ok: true, value: [1] }, [1]],
    [{ ok: true }, null],
    [{ ok: true, value: null }, null],
    ['{"ok":true,"value":{"n":[1,"é"]}}', { n: [1, "é"] }],
    ['{"ok":true}', null],
  ])("unwraps %j", (reply, value) => {
    expect(unwrapReply(reply)).toEqual(value);
  });

  it.each([
    [{ ok: false, error: "Query returned no rows" }],
    [null],
    ["text"],
    [{ value: 1 }],
    ['{"ok":false,"error":"Query returned no rows"}'],
    ['"text"'],
    ['{"ok":true'],
  ])("rejects %j", (reply) => {
    expect(() => unwrapReply(reply)).toThrow();
  });

  it("posts commands to the message handler and reads the reply", async () => {
    const postMessage = vi.fn(async () => ({ ok: true, value: 7 }));
    window.webkit = { messageHandlers: { pebblenook: { postMessage } } };
    expect(await nativeTransport.invoke("count_items", { filter: {} })).toBe(7);
    expect(postMessage).toHaveBeenCalledWith({ cmd: "count_items", args: { filter: {} } });
    delete window.webkit;
    await expect(nativeTransport.invoke("count_items", {})).rejects.toThrow();
  });

  it("sends raw commands to the raw scheme", async () => {
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ ok: true, value: "assets/x.png" })));
    vi.stubGlobal("fetch", fetchMock);
    const body = new Uint8Array([9]);
    expect(await nativeTransport.invokeRaw("store_note_image", body, {})).toBe("assets/x.png");
    expect(fetchMock).toHaveBeenCalledWith("pebblenook-raw://localhost/store_note_image", { method: "POST", headers: {}, body });
    vi.unstubAllGlobals();
  });

  it("fans native events out to every listener until they unsubscribe", () => {
    const a = vi.fn();
    const b = vi.fn(() => {
      throw new Error("broken listener");
    });
    const c = vi.fn();
    const offA = listen("items-changed", a);
    const offB = listen("items-changed", b);
    listen("site-icons", c);
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__pebblenookEmit?.("items-changed", { synced: 2 });
    expect(a).toHaveBeenCalledWith({ synced: 2 });
    expect(c).not.toHaveBeenCalled();
    offA();
    offB();
    emit("items-changed", {});
    expect(a).toHaveBeenCalledTimes(1);
  });
});

describe("filters", () => {
  it("sort alone does not count as filtered", () => {
    expect(isFiltered({ ...emptyFilter, sort: "title" })).toBe(false);
    expect(isFiltered({ ...emptyFilter, when: "today" })).toBe(true);
    expect(isFiltered({ ...emptyFilter, favorite: true })).toBe(true);
  });
});
