import { Keyboard } from "lucide-react";
import { useEffect, useState } from "react";
import { t } from "../../lib/i18n";
import { closesKeysHint, KEYS_HINT_DELAY_MS, KEYS_HINT_STAY_MS } from "../../lib/setup";
import { KeyCaps } from "../controls/KeyCaps";

/** A one-time pill that teaches the main keys; seen() marks it done for good. */
export function KeysHint({ seen }: { seen: () => void }) {
  const [up, setUp] = useState(false);

  useEffect(() => {
    const id = setTimeout(() => setUp(true), KEYS_HINT_DELAY_MS);
    return () => clearTimeout(id);
  }, []);

  useEffect(() => {
    if (!up) return;
    const id = setTimeout(seen, KEYS_HINT_STAY_MS);
    const onKey = (e: KeyboardEvent) => {
      if (closesKeysHint(e)) seen();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      clearTimeout(id);
      window.removeEventListener("keydown", onKey);
    };
  }, [up, seen]);

  if (!up) return null;
  const part = (text: string, keys: string[]) => {
    const [before, after] = text.split("\u0000");
    return (
      <span className="inline-flex items-center gap-1 whitespace-nowrap">
        {before}
        <KeyCaps keys={keys} />
        {after}
      </span>
    );
  };
  return (
    <div
      role="status"
      className="t-card fixed bottom-6 left-1/2 z-40 flex -translate-x-1/2 items-center gap-3 rounded-full border border-black/10 px-4 py-2 text-label shadow-lg dark:border-white/10"
    >
      <Keyboard size={16} className="text-neutral-500" aria-hidden />
      {part(t("{key} peek", { key: "\u0000" }), ["Space"])}
      {part(t("{key} open", { key: "\u0000" }), ["Enter"])}
      {part(t("{key} everything", { key: "\u0000" }), ["Ctrl", "K"])}
      {part(t("{key} all shortcuts", { key: "\u0000" }), ["?"])}
      <button
        type="button"
        onClick={seen}
        className="focus-ring rounded-full bg-black/6 px-2.5 py-0.5 text-caption font-semibold hover:bg-black/10 dark:bg-white/10 dark:hover:bg-white/15"
      >
        {t("Got it")}
      </button>
    </div>
  );
}
