import { Ellipsis, Folder, Layers, Plus } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { api } from "../../lib/api";
import { marginCrop, pictureSrc } from "../../lib/helpers";
import { t } from "../../lib/i18n";
import { pictureFailures } from "../../lib/pictures";
import { fanSlots, fanTransform, loadSummaries, spaceNameInput, type SpaceSummary } from "../../lib/spaces";
import type { Space } from "../../lib/types";

export interface SpaceCardsProps {
  spaces: Space[];
  renaming: string | null;
  open: (space: Space) => void;
  menu: (space: Space, x: number, y: number) => void;
  rename: (space: Space, name: string | null) => void;
  newSpace: (anchor: HTMLElement) => void;
}

/** Every space as a card with a fan of its pictures; a tile at the front makes a new one. */
export function SpaceCards(p: SpaceCardsProps) {
  const [summaries, setSummaries] = useState<Record<string, SpaceSummary>>({});

  // Every change of the list asks all spaces again; answers for an older list are dropped.
  useEffect(() => {
    let live = true;
    void loadSummaries(api, p.spaces, (item) => !!pictureSrc(item)).then((s) => live && setSummaries(s));
    return () => {
      live = false;
    };
  }, [p.spaces]);

  return (
    <div className="grid gap-4 pt-2" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(13rem, 1fr))" }}>
      <button
        type="button"
        onClick={(e) => p.newSpace(e.currentTarget)}
        className="focus-ring flex min-h-56 flex-col items-center justify-center gap-2 rounded-dialog border-2 border-dashed border-black/15 text-neutral-500 hover:border-indigo-400 hover:text-indigo-600 dark:border-white/15 dark:hover:text-indigo-300"
      >
        <Plus size={28} aria-hidden />
        <span className="font-semibold">{t("New space")}</span>
      </button>
      {p.spaces.map((s, i) => (
        <SpaceCard
          key={s.id}
          space={s}
          index={i}
          summary={summaries[s.id]}
          editing={p.renaming === s.id}
          open={p.open}
          menu={p.menu}
          rename={p.rename}
        />
      ))}
    </div>
  );
}

interface SpaceCardProps extends Pick<SpaceCardsProps, "open" | "menu" | "rename"> {
  space: Space;
  index: number;
  summary?: SpaceSummary;
  editing: boolean;
}

function SpaceCard({ space, index, summary, editing: renaming, open, menu, rename }: SpaceCardProps) {
  const [lifted, setLifted] = useState(false);
  const KindIcon = space.manual ? Folder : Layers;
  // A picture that fails to load leaves the fan; with none left the space shows its icon.
  useSyncExternalStore(pictureFailures.subscribe, pictureFailures.snapshot);
  const pictures = (summary?.pictures ?? []).filter((it) => !pictureFailures.has(pictureSrc(it)));
  const onMenu = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    menu(space, e.clientX, e.clientY);
  };
  return (
    <div
      className="t-card group/space rise relative flex min-h-56 flex-col rounded-dialog bg-white/70 shadow-sm ring-1 ring-black/8 dark:bg-white/6 dark:ring-white/10"
      style={{ animationDelay: `${Math.min(index, 8) * 50}ms` }}
      onContextMenu={onMenu}
      onPointerEnter={() => setLifted(true)}
      onPointerLeave={() => setLifted(false)}
      onFocus={() => setLifted(true)}
      onBlur={() => setLifted(false)}
    >
      {renaming ? (
        <SpaceRename space={space} rename={rename} />
      ) : (
        <button type="button" onClick={() => open(space)} className="focus-ring flex flex-1 flex-col rounded-dialog p-4 text-left">
          <div className="relative flex h-32 items-center justify-center">
            {pictures.length > 0 ? (
              fanSlots(pictures.length).map(({ k, layer }, i) => (
                <img
                  key={pictures[i].id}
                  src={pictureSrc(pictures[i])}
                  alt=""
                  draggable={false}
                  onError={() => pictureFailures.mark(pictureSrc(pictures[i]))}
                  className="absolute h-28 w-20 rounded-lg object-cover shadow-md ring-1 ring-black/10"
                  style={{
                    zIndex: layer * 2,
                    transform: fanTransform(k, lifted),
                    transition: "transform 0.52s var(--ease-spring)",
                    ["objectViewBox" as string]: marginCrop(pictures[i]),
                  }}
                />
              ))
            ) : (
              <span className="grid size-14 place-items-center rounded-2xl bg-black/5 text-neutral-500 dark:bg-white/8">
                <KindIcon size={26} aria-hidden />
              </span>
            )}
          </div>
          <div className="mt-auto flex items-end gap-2 pt-3">
            <div className="min-w-0 flex-1">
              <div className="truncate font-serif text-title">{space.name}</div>
              <div className="truncate text-label text-neutral-500">
                {space.manual ? t("Collection") : t("Saved search")}
                {summary?.count != null && ` · ${t("{n} items", { n: summary.count })}`}
              </div>
            </div>
            <KindIcon size={16} aria-hidden className="shrink-0 text-neutral-400" />
          </div>
        </button>
      )}
      {!renaming && (
        <button
          type="button"
          aria-label={t("{name}: rename or delete", { name: space.name })}
          title={t("Rename or delete")}
          onClick={onMenu}
          className="focus-ring absolute top-2 right-2 grid size-8 place-items-center rounded-full bg-white/80 text-neutral-600 opacity-0 shadow-sm group-hover/space:opacity-100 focus-visible:opacity-100 dark:bg-neutral-800/80 dark:text-neutral-200"
        >
          <Ellipsis size={16} aria-hidden />
        </button>
      )}
    </div>
  );
}

function SpaceRename({ space, rename }: { space: Space; rename: SpaceCardsProps["rename"] }) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (name: string | null) => {
    if (done.current) return;
    done.current = true;
    rename(space, name);
  };
  return (
    <div className="flex flex-1 items-end p-4">
      <input
        ref={input}
        defaultValue={space.name}
        aria-label={t("Rename")}
        onKeyDown={(e) => {
          if (e.key === "Enter") finish(spaceNameInput(e.currentTarget.value));
          else if (e.key === "Escape") {
            e.stopPropagation();
            finish(null);
          }
        }}
        onBlur={(e) => finish(spaceNameInput(e.currentTarget.value))}
        className="focus-ring w-full rounded-lg bg-black/5 px-2 py-1 font-serif text-title dark:bg-white/8"
      />
    </div>
  );
}
