import { useEffect } from "react";
import { listen } from "../lib/transport";
import type { AiStatus, ItemsChangedEvent, LinkCheckProgress, LlmStatus } from "../lib/types";
import { useLatest } from "./useLatest";

export interface NativeEventHandlers {
  itemsChanged(e: ItemsChangedEvent): void;
  quickCapture(): void;
  linkCheck(p: LinkCheckProgress): void;
  aiStatus(s: AiStatus): void;
  llmStatus(s: LlmStatus): void;
  siteIcons(): void;
  extensionConnected(): void;
}

/** Subscribes to the native events for the lifetime of the component; handlers always see fresh state. */
export function useNativeEvents(handlers: NativeEventHandlers): void {
  const h = useLatest((name: keyof NativeEventHandlers, payload: unknown) => {
    (handlers[name] as (p: unknown) => void)(payload);
  });
  useEffect(() => {
    const offs = [
      listen("items-changed", (p) => h("itemsChanged", p)),
      listen("quick-capture", (p) => h("quickCapture", p)),
      listen("link-check", (p) => h("linkCheck", p)),
      listen("ai-status", (p) => h("aiStatus", p)),
      listen("llm-status", (p) => h("llmStatus", p)),
      listen("site-icons", (p) => h("siteIcons", p)),
      listen("extension-connected", (p) => h("extensionConnected", p)),
    ];
    return () => offs.forEach((off) => off());
  }, [h]);
}
