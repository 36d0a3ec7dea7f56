import { useEffect, useState } from "react";
import { api, shell } from "../lib/api";
import { t } from "../lib/i18n";
import { recoveryLine } from "../lib/recovery";
import type { RecoveryNotice } from "../lib/types";
import { Button } from "./ui/Button";

/** Asked once at the page's start: the window was loaded again, or typing was kept in recovered copies. */
export function RecoveryNoticeBar({ fail }: { fail: (error: unknown) => void }) {
  const [notice, setNotice] = useState<RecoveryNotice | null>(null);
  useEffect(() => {
    api.recoveryNotice().then(setNotice, fail);
  }, [fail]);
  const line = recoveryLine(notice);
  if (!notice || !line) return null;
  const dismiss = () => {
    setNotice(null);
    void api.recoverySeen(notice.copies).catch(fail);
  };
  return (
    <section
      role="status"
      aria-label={t("Recovered typing")}
      className="t-panel rise fixed top-4 left-1/2 z-[450] flex w-[40rem] max-w-[calc(100vw-2rem)] -translate-x-1/2 items-center gap-3 rounded-popover bg-white/95 p-3 text-body shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
    >
      <p className="min-w-0 flex-1 break-words">{t(line.text, line.values)}</p>
      {line.show && (
        <Button variant="secondary" size="sm" onClick={() => void shell.revealItem(line.show!).catch(fail)}>
          {t("Show")}
        </Button>
      )}
      <Button variant="primary" size="sm" onClick={dismiss}>
        {t("Dismiss")}
      </Button>
    </section>
  );
}
