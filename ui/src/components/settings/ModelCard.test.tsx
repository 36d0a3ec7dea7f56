import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { AiStatus, LlmStatus } from "../../lib/types";
import { installFakeTransport } from "../../test/fakeTransport";
import { AiSection, modelSwitches } from "./AiSection";
import { ModelCard } from "./ModelCard";

afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
});

const status = (state: string, over: Partial<AiStatus> = {}): AiStatus => ({
  state,
  done: 0,
  total: 0,
  error: "",
  size: 217_568_394,
  ...over,
});

function card(s: AiStatus) {
  const toggle = vi.fn();
  const view = render(
    <ModelCard
      name="EmbeddingGemma"
      maker="a small model by Google"
      status={s}
      toggle={toggle}
      busyLabel="Reading your library"
      busyText="{done} of {n} items. Search already uses what's been read."
      readyLabel="On"
      readyText="Understands 5 items. Leaves memory after 5 minutes without a search."
    />,
  );
  return { toggle, ...view };
}

const button = (name: string) => screen.getByRole("button", { name });

describe("ModelCard", () => {
  it("asks before turning a ready model off; Keep leaves it on", () => {
    const { toggle } = card(status("ready", { done: 5, total: 5 }));
    expect(screen.getByText("On")).toBeTruthy();
    expect(screen.getByText(/a small model by Google, 218 MB/)).toBeTruthy();
    expect(screen.getByText("Understands 5 items. Leaves memory after 5 minutes without a search.")).toBeTruthy();
    fireEvent.click(button("Turn off"));
    expect(toggle).not.toHaveBeenCalled();
    expect(screen.getByText("This deletes the model (218 MB). Turning it on again downloads it again.")).toBeTruthy();
    fireEvent.click(button("Keep"));
    expect(toggle).not.toHaveBeenCalled();
    expect(screen.queryByText(/This deletes the model/)).toBeNull();
    fireEvent.click(button("Turn off"));
    fireEvent.click(button("Turn off"));
    expect(toggle).toHaveBeenCalledExactlyOnceWith(false);
  });

  it("cancels a download at once and shows its progress in sizes", () => {
    const { toggle } = card(status("downloading", { done: 108_784_197, total: 217_568_394 }));
    expect(screen.getByText("Downloading")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    expect(screen.getByText("109 MB of 218 MB. You can close Settings, it keeps going.")).toBeTruthy();
    fireEvent.click(button("Cancel"));
    expect(toggle).toHaveBeenCalledExactlyOnceWith(false);
    expect(screen.queryByText(/This deletes the model/)).toBeNull();
  });

  it("shows a pass in items with the busy text", () => {
    card(status("indexing", { done: 1, total: 1 }));
    expect(screen.getByText("Reading your library")).toBeTruthy();
    expect(screen.getByText("1 of 1 item. Search already uses what's been read.")).toBeTruthy();
  });

  it("shows a failed download as Didn't finish with its error and Try again", () => {
    const { toggle } = card(
      status("error", { error: "The downloaded file didn't match its fingerprint, so it was thrown away. Try again." }),
    );
    expect(screen.getByText("Didn't finish")).toBeTruthy();
    expect(screen.getByText("The downloaded file didn't match its fingerprint, so it was thrown away. Try again.")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(button("Try again"));
    expect(toggle).toHaveBeenCalledExactlyOnceWith(true);
  });

  it("drops an open question when the model stops by itself", () => {
    const { toggle, rerender } = card(status("ready"));
    fireEvent.click(button("Turn off"));
    rerender(
      <ModelCard
        name="EmbeddingGemma"
        maker="a small model by Google"
        status={status("error", { error: "gone" })}
        toggle={toggle}
        busyLabel=""
        busyText=""
        readyLabel="On"
        readyText={null}
      />,
    );
    expect(screen.queryByText(/This deletes the model/)).toBeNull();
    expect(button("Try again")).toBeTruthy();
  });
});

describe("the AI section", () => {
  const llm = (state: string, awake: boolean, extra: Partial<LlmStatus> = {}): LlmStatus => ({
    ...status(state),
    size: 1_571_830_430,
    awake,
    ...extra,
  });

  it("draws a card only for a known status", () => {
    render(<AiSection ai={status("off")} llm={null} setMeaning={vi.fn()} setVision={vi.fn()} />);
    expect(screen.getByText("EmbeddingGemma")).toBeTruthy();
    expect(screen.getByText("Image descriptions and summaries")).toBeTruthy();
    expect(screen.queryByText("Qwen3-VL 2B")).toBeNull();
  });

  it.each([
    [true, true, "On, working"],
    [true, false, "On, idle"],
    [false, false, "On, asleep until needed"],
  ])("names a ready engine by whether it is awake (%s) and answering (%s)", (awake, answering, label) => {
    render(<AiSection ai={null} llm={llm("ready", awake, { answering })} setMeaning={vi.fn()} setVision={vi.fn()} />);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByText(/a small vision model by Qwen, 1.6 GB/)).toBeTruthy();
    expect(screen.getByText("Starts by itself when an image is saved or you ask for a summary.")).toBeTruthy();
  });

  it("names the pictures given up on and turns the feature on again with Try again", () => {
    const setVision = vi.fn();
    const given = { given_up: 2, given_up_names: ["Broken scan", "p2.png"] };
    render(<AiSection ai={null} llm={llm("ready", false, given)} setMeaning={vi.fn()} setVision={setVision} />);
    expect(screen.getByText("2 pictures could not be described: Broken scan, p2.png")).toBeTruthy();
    expect(button("Turn off")).toBeTruthy();
    fireEvent.click(button("Try again"));
    expect(setVision).toHaveBeenCalledExactlyOnceWith(true);
  });

  it("switches each model with its own action", () => {
    const setMeaning = vi.fn();
    const setVision = vi.fn();
    render(<AiSection ai={status("off")} llm={llm("error", false)} setMeaning={setMeaning} setVision={setVision} />);
    fireEvent.click(button("Turn on"));
    fireEvent.click(button("Try again"));
    expect(setMeaning).toHaveBeenCalledExactlyOnceWith(true);
    expect(setVision).toHaveBeenCalledExactlyOnceWith(true);
  });

  it("opens the model's terms in the browser", async () => {
    const fake = installFakeTransport({ open_url: () => null });
    render(<AiSection ai={null} llm={null} setMeaning={vi.fn()} setVision={vi.fn()} />);
    await act(async () => fireEvent.click(button("Gemma Terms of Use")));
    expect(fake.calls).toEqual([{ cmd: "open_url", args: { url: "https://ai.google.dev/gemma/terms" } }]);
  });
});

describe("the model switches", () => {
  it("call the commands and hand a failure, such as a command this build lacks, to the error toast", async () => {
    const fake = installFakeTransport({ ai_enable: () => null, ai_disable: () => null });
    const fail = vi.fn();
    const { setMeaning, setVision } = modelSwitches(fail);
    setMeaning(true);
    setMeaning(false);
    setVision(true);
    await waitFor(() => expect(fail).toHaveBeenCalledTimes(1));
    expect(fake.calls.map((c) => c.cmd)).toEqual(["ai_enable", "ai_disable", "llm_enable"]);
    expect((fail.mock.calls[0][0] as Error).message).toBe("Command llm_enable not found");
  });
});
