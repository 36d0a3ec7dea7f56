import { useState } from "react";
import { t } from "../../lib/i18n";

export function SpaceNameInput({ onSave, onClose }: { onSave: (name: string) => void; onClose: () => void }) {
  const [name, setName] = useState("");
  const finish = () => {
    const trimmed = name.trim();
    if (trimmed) onSave(trimmed);
    else onClose();
  };
  return (
    <input
      autoFocus
      value={name}
      placeholder={t("Name this space…")}
      onChange={(e) => setName(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish();
        else if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
      onBlur={finish}
      className="t-field h-7 w-44 px-3 text-label"
    />
  );
}
