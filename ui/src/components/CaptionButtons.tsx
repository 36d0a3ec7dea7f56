import { useEffect, useState } from "react";
import { shell } from "../lib/api";
import { t } from "../lib/i18n";

function Glyph({ d, mirrored }: { d: string; mirrored?: boolean }) {
  return (
    <svg
      width="10"
      height="10"
      viewBox="0 0 10 10"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.25"
      aria-hidden
      style={mirrored ? { transform: "scaleX(-1)" } : undefined}
    >
      <path d={d} />
    </svg>
  );
}

/** Lets open editors save before the shell hides the window. */
export const CLOSE_REQUESTED = "pebblenook:close-requested";

function requestClose() {
  window.dispatchEvent(new Event(CLOSE_REQUESTED));
  void shell.close().catch(() => {});
}

const BTN = "grid h-8 w-[46px] place-items-center text-neutral-700 transition-colors dark:text-neutral-200";

/** Minimize, maximize or restore, and close, drawn by the page because the window has no frame. */
export function CaptionButtons() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () =>
      shell.isMaximized().then(
        (m) => alive && setMaximized(!!m),
        () => {},
      );
    void read();
    window.addEventListener("resize", read);
    return () => {
      alive = false;
      window.removeEventListener("resize", read);
    };
  }, []);
  if (document.documentElement.dataset.platform === "mac") return null;
  return (
    <div data-caption-buttons className="fixed top-0 right-0 z-[350] flex">
      <button
        type="button"
        tabIndex={-1}
        aria-label={t("Minimize")}
        title={t("Minimize")}
        className={`${BTN} hover:bg-black/8 dark:hover:bg-white/10`}
        onClick={() => void shell.minimize().catch(() => {})}
      >
        <Glyph d="M0 5.5h10" />
      </button>
      {maximized ? (
        <button
          type="button"
          tabIndex={-1}
          aria-label={t("Restore (window)")}
          title={t("Restore down")}
          className={`${BTN} hover:bg-black/8 dark:hover:bg-white/10`}
          onClick={() => void shell.toggleMaximize().catch(() => {})}
        >
          <Glyph d="M.6 2.6h6.8v6.8H.6zM2.6 2.6V.6h6.8v6.8H7.4" mirrored />
        </button>
      ) : (
        <button
          type="button"
          tabIndex={-1}
          aria-label={t("Maximize")}
          title={t("Maximize")}
          className={`${BTN} hover:bg-black/8 dark:hover:bg-white/10`}
          onClick={() => void shell.toggleMaximize().catch(() => {})}
        >
          <Glyph d="M.6.6h8.8v8.8H.6z" />
        </button>
      )}
      <button
        type="button"
        tabIndex={-1}
        aria-label={t("Close")}
        title={t("Close")}
        className={`${BTN} hover:bg-[#c42b1c] hover:text-white`}
        onClick={requestClose}
      >
        <Glyph d="M.5.5l9 9M9.5.5l-9 9" />
      </button>
    </div>
  );
}
