import { Calendar, Folder, Link2Off, Star } from "lucide-react";
import type { ReactNode } from "react";
import { kindOf } from "../../lib/filter";
import { t } from "../../lib/i18n";
import { colorName } from "../../lib/colors";
import { CLEARED_FILTER, HEX_COLOR, whenChipLabel } from "../../lib/search";
import type { Filter, Space } from "../../lib/types";
import { Chip } from "../controls/Chip";
import { SegmentedControl } from "../controls/SegmentedControl";
import { kindLucide } from "../icons";

export function FilterChips({
  filter,
  collection,
  update,
  saveSlot,
}: {
  filter: Filter;
  collection?: Space;
  update: (part: Partial<Filter>) => void;
  saveSlot: ReactNode;
}) {
  const f = filter;
  const k = kindOf(f.kind);
  const when = f.when ? whenChipLabel(f.when) : null;
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      {f.space && <Chip label={collection?.name ?? f.space} icon={Folder} onRemove={() => update({ space: "" })} />}
      {f.status && (
        <SegmentedControl
          label={t("Read later")}
          value={f.status === "read" ? "read" : "unread"}
          onChange={(status) => update({ status })}
          segments={[
            { value: "unread", label: t("To read") },
            { value: "read", label: t("Archive") },
          ]}
        />
      )}
      {f.favorite && <Chip label={t("Favorites")} icon={Star} onRemove={() => update({ favorite: false })} />}
      {f.broken && <Chip label={t("Broken links")} icon={Link2Off} onRemove={() => update({ broken: false })} />}
      {f.kind && <Chip label={t(k.label)} icon={kindLucide(f.kind)} onRemove={() => update({ kind: "" })} />}
      {f.tag && <Chip label={`#${f.tag}`} onRemove={() => update({ tag: "" })} />}
      {when && <Chip label={t(when.text, when.values)} icon={Calendar} onRemove={() => update({ when: "" })} />}
      {f.color &&
        (HEX_COLOR.test(f.color) ? (
          <Chip label={t("{color} tones", { color: t(colorName(f.color)) })} color={f.color} onRemove={() => update({ color: "" })} />
        ) : (
          <Chip label={t("Similar color")} onRemove={() => update({ color: "" })} />
        ))}
      <button
        type="button"
        onClick={() => update(CLEARED_FILTER)}
        className="focus-ring h-7 rounded-full px-2.5 text-label font-semibold text-indigo-600 hover:bg-indigo-500/10 dark:text-indigo-300"
      >
        {t("Clear all")}
      </button>
      <span className="ml-auto">{saveSlot}</span>
    </div>
  );
}
