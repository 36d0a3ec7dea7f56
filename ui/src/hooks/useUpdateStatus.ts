import { useEffect, useState } from "react";
import { api } from "../lib/api";
import { listen } from "../lib/transport";
import type { UpdateStatus } from "../lib/types";

/**
 * The update status record: asked once when the component is first drawn, then every
 * "update-status" event. Null until the first answer or event (a failed answer leaves it null).
 * Once an event has arrived the answer is dropped: it may have been made before that event.
 */
export function useUpdateStatus(): UpdateStatus | null {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  useEffect(() => {
    let live = true;
    let heard = false;
    const off = listen("update-status", (payload) => {
      heard = true;
      if (live) setStatus(payload as UpdateStatus);
    });
    api.updateStatus().then(
      (s) => {
        if (live && !heard) setStatus(s);
      },
      () => {},
    );
    return () => {
      live = false;
      off();
    };
  }, []);
  return status;
}
