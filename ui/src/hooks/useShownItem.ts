import { useSyncExternalStore } from "react";
import { pictureSrc } from "../lib/helpers";
import { pictureFailures, shownItem } from "../lib/pictures";
import type { Item } from "../lib/types";

// Addresses that failed while offline get another try once the computer is back online.
if (typeof window !== "undefined") window.addEventListener("online", () => pictureFailures.clear());

/** Whether this picture address failed to load; the component redraws when that changes. */
export function usePictureFailed(src: string): boolean {
  return useSyncExternalStore(pictureFailures.subscribe, () => pictureFailures.has(src));
}

/** The item as the window draws it: without its picture once that failed to load. */
export function useShownItem<T extends Item | null | undefined>(item: T): T {
  usePictureFailed(item ? pictureSrc(item) : "");
  return shownItem(item);
}

/** An `onError` for a picture element: the address joins the failed ones. */
export const markFailed = (src: string) => () => pictureFailures.mark(src);
