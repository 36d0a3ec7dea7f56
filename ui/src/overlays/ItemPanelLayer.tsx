// The side panel of the open item, with stepping to the neighbouring cards.
import { deferred } from "../components/deferred";
import { useActions } from "../app/actions/useLibraryActions";
import { useItemFocus, useLib, useStatus } from "../app/AppState";
import { useCollectionMenu } from "../app/useCollectionMenu";
import { pictureSrc } from "../lib/helpers";
import { shownItem } from "../lib/pictures";
import { viewTransitionsOn } from "../lib/viewTransition";

const ItemPanel = deferred(() => import("../components/panel/ItemPanel").then((m) => m.ItemPanel));

export function ItemPanelLayer() {
  const lib = useLib();
  const { openItem, setCursor, setHeld, setOpenId } = useItemFocus();
  const { llm } = useStatus();
  const actions = useActions();
  const collectionMenu = useCollectionMenu();
  if (!openItem) return null;

  const index = lib.items.findIndex((x) => x.id === openItem.id);
  const transitions = viewTransitionsOn();
  return (
    <ItemPanel
      key={openItem.id}
      item={openItem}
      close={() => actions.closeItem(openItem.id)}
      changed={() => void lib.reload(true)}
      favourite={actions.favourite}
      trash={(it) => void actions.moveToTrash(it)}
      setColor={(color) => actions.goToFilter({ color })}
      openOther={(it) => actions.openItem(it)}
      startTrail={actions.startTrail}
      readLater={actions.readLater}
      openAttachment={actions.openAttachment}
      openReader={actions.openReader}
      openUrl={actions.openUrl}
      collect={(el) => {
        const r = el.getBoundingClientRect();
        collectionMenu.openAt([openItem.id], r.left - 120, collectionMenu.above(r.top));
      }}
      step={(delta) => {
        const next = lib.items[index + delta];
        if (index < 0 || !next) return;
        setCursor(next.id);
        setHeld(next);
        setOpenId(next.id);
      }}
      hasPrev={index > 0}
      hasNext={index >= 0 && index < lib.items.length - 1}
      canSummarize={llm?.state === "ready" || llm?.state === "working"}
      zoomed={!!pictureSrc(shownItem(openItem)) && transitions}
      transitions={transitions}
    />
  );
}
